/*
 * Carries out the steps of one upstream exchange: dialing (resolve, connect, socket options, then
 * an optional TLS handshake), writing the request header and body pieces, and reading the response
 * header and body through the bounded parser. Each waiting step arms a time-out through arm();
 * when it fires, kill() closes the socket, so the pending operation completes with an error.
 * failure() turns that error into text, naming the time-out first, then the abort reason, then the
 * system error. An exchange ends in release(), which moves the lease on and hands the connection
 * to the pool or closes it.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include "detail/connection.hpp"
#include "detail/pool.hpp"
#include "detail/wire.hpp"
#include "errs/log.hpp"

namespace nethttp::detail {

namespace {

// True when the host parses as an IPv4 or IPv6 address; dial() then checks the certificate against
// that address and sends no server name.
bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

// Only the first reason is kept, so the "released" of a later kill never hides why the exchange
// was cut off. Closing the socket makes any pending read or write complete with an error, and
// cancelling the resolver ends a dial still resolving.
void Conn::kill(std::string_view reason) {
  if (abort_reason.empty()) abort_reason = std::string(reason);
  dead = true;
  boost::system::error_code ignored;
  if (resolver) resolver->cancel();
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  disarm();
}

void Conn::arm(std::chrono::milliseconds after, const char* what) {
  if (lazy_deadline) {
    // Everything of this connection runs on one thread: the wait stays
    // across exchanges and only the deadline moves, where each request would
    // otherwise cancel one wait and start another.
    deadline_what = what;
    lazy_deadline->expires_after(after, *this);
    return;
  }
  // Each arm moves the generation on. A handler whose cancel came too late sees another value and
  // does nothing: arm at 5, disarm makes it 6, and the old handler's 5 != 6 returns at once.
  const auto generation = ++timer_generation;
  timer.expires_after(after);
  // The handler holds only a weak pointer, so a pending wait never keeps the connection alive, and
  // it runs on `home` so kill() happens on the exchange's strand.
  timer.async_wait(asio::bind_executor(home, [weak = weak_from_this(), generation, what](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self || self->timer_generation.load() != generation) return;
    self->timeout = what;
    errs::log::debug("nethttp: upstream " + self->address + ": " + what);
    self->kill(what);
  }));
}

void Conn::disarm() {
  if (lazy_deadline) {
    lazy_deadline->clear();
    return;
  }
  // Moving the generation covers a handler that is already queued, which cancel() alone cannot
  // stop.
  ++timer_generation;
  timer.cancel();
}

errs::Error Conn::failure(std::string_view what, const boost::system::error_code& ec) {
  // Marked dead so release() never pools a connection whose exchange failed.
  dead = true;
  if (timeout) return errs::Error("nethttp: " + std::string(what) + " " + address + ": " + timeout);
  if (!abort_reason.empty()) return errs::Error("nethttp: " + std::string(what) + " " + address + ": " + abort_reason);
  return errs::Error("nethttp: " + std::string(what) + " " + address + ": " + ec.message());
}

// Ends the exchange on this connection: back to the pool when it can
// carry another request, closed otherwise.
void Conn::release(bool reusable) {
  disarm();
  cancel_registration.reset();
  // Any read_body still holding the old lease now fails instead of reading the next exchange's
  // response.
  lease.fetch_add(1);
  parser.reset();
  // A pooled connection must not keep the caller's strand: its I/O
  // context may end before the pool does.
  home = {};
  auto shared = owner.lock();
  // Bytes left in the buffer would be taken for the next response, so such a connection is closed;
  // so is one the pool refuses or that outlived its pool.
  if (!reusable || no_reuse || dead || buffer.size() != 0 || !shared || !shared->put(shared_from_this()))
    kill("released");
}

Task<errs::Error> Conn::dial(std::string host, std::string port, bool use_tls,
                             std::chrono::milliseconds connect_timeout, std::chrono::milliseconds handshake_timeout,
                             std::chrono::seconds keepalive, ssl::context* tls_context) {
  // Holds the connection alive across every co_await of the coroutine.
  auto self = shared_from_this();
  // One time-out covers name resolution and every connect attempt together.
  arm(connect_timeout, "i/o timeout");
  resolver.emplace(socket.get_executor());
  auto [rec, endpoints] = co_await resolver->async_resolve(host, port, kTuple);
  resolver.reset();
  // `dead` with no error means the time-out killed the connection while resolution finished.
  if (rec || dead) co_return failure("dial tcp", rec ? rec : asio::error::operation_aborted);
  // Starts as host_not_found, so an empty endpoint list fails with that error.
  boost::system::error_code cec = asio::error::host_not_found;
  // Tries each resolved endpoint in order, reopening the socket for its protocol; the first
  // connect that succeeds ends the loop.
  for (const auto& entry : endpoints) {
    if (dead) break;
    boost::system::error_code ignored;
    socket.close(ignored);
    socket.open(entry.endpoint().protocol(), cec);
    if (cec) continue;
    auto [ec] = co_await socket.async_connect(entry.endpoint(), kTuple);
    cec = ec;
    if (!cec || dead) break;
  }
  if (cec || dead) co_return failure("dial tcp", cec ? cec : asio::error::operation_aborted);
  disarm();
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  // Requests are sent straight away when the socket takes them (see send()).
  if (socket.non_blocking(true, cec), cec) co_return failure("dial tcp", cec);
  if (keepalive.count() > 0) {
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    // The same period serves as idle time and probe interval: 30 s waits 30 s, then probes every
    // 30 s.
    const int secs = static_cast<int>(keepalive.count());
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
  }
  if (!use_tls) co_return errs::Error{};

  // The TLS stream wraps the socket by reference, so kill() closing the socket also ends TLS
  // operations.
  tls = std::make_unique<ssl::stream<tcp::socket&>>(socket, *tls_context);
  SSL* ssl_handle = tls->native_handle();
  // An IP literal is verified against the certificate's IP entries; a name is sent as SNI and
  // checked against the certificate's names.
  if (is_ip_literal(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_handle), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_handle, host.c_str());
    SSL_set1_host(ssl_handle, host.c_str());
  }
  tls->set_verify_mode(ssl::verify_peer);
  arm(handshake_timeout, "TLS handshake timeout");
  auto [hec] = co_await tls->async_handshake(ssl::stream_base::client, kTuple);
  if (hec || dead) co_return failure("tls handshake", hec ? hec : asio::error::operation_aborted);
  disarm();
  co_return errs::Error{};
}

void Outgoing::render(std::string& into) {
  head_sent = 0;
  head_text = &into;
  // A large header of an earlier exchange is not kept for the connection's life.
  if (into.capacity() > 16 * 1024) std::string().swap(into);
  render_head(message, target, into);
}

template <std::size_t N>
Task<boost::system::error_code> Conn::send(const std::array<asio::const_buffer, N>& pieces) {
  // TLS always writes through async_write; a plain socket first tries send_whole_now and leaves
  // only the unsent remainder, counted by `sent`, to send_rest.
  if (tls) {
    auto [ec, n] = co_await asio::async_write(*tls, pieces, kTuple);
    co_return ec;
  }
  std::size_t sent;
  boost::system::error_code ec;
  if (!send_whole_now(socket, pieces, sent, ec)) ec = co_await send_rest(socket, pieces, sent);
  co_return ec;
}

errs::Error Conn::header_written(const boost::system::error_code& ec) {
  if (ec || dead) {
    // Set only when the peer closed or reset the connection, not when it was killed here.
    closed_before_response = !dead && (ec == asio::error::broken_pipe || ec == asio::error::connection_reset);
    return failure("write request", ec ? ec : asio::error::operation_aborted);
  }
  return {};
}

bool Conn::send_header_now(Outgoing* out, errs::Error& e) {
  if (dead) {
    e = failure("write request", asio::error::operation_aborted);
    return true;
  }
  // TLS data must pass through the stream, so it is left to send_header_rest.
  if (tls) return false;
  boost::system::error_code ec;
  out->head_sent = send_now(socket, asio::buffer(*out->head_text), ec);
  // A partial write returns false with head_sent recording the progress, so send_header_rest sends
  // only the rest.
  if (!ec && out->head_sent < out->head_text->size()) return false;
  e = header_written(ec);
  return true;
}

Task<errs::Error> Conn::send_header_rest(Outgoing* out) {
  auto self = shared_from_this();
  const auto rest = asio::buffer(*out->head_text) + out->head_sent;
  boost::system::error_code ec;
  if (tls) {
    std::tie(ec, std::ignore) = co_await asio::async_write(*tls, rest, kTuple);
  } else {
    std::tie(ec, std::ignore) = co_await asio::async_write(socket, rest, kTuple);
  }
  co_return header_written(ec);
}

Task<errs::Error> Conn::write_header(Outgoing* out) {
  errs::Error e;
  if (send_header_now(out, e)) co_return e;
  co_return co_await send_header_rest(out);
}

// Writes one piece of the body; an empty piece ends it.
Task<errs::Error> Conn::write_body(Outgoing* out, asio::const_buffer data) {
  auto self = shared_from_this();
  if (dead) co_return failure("write request body", asio::error::operation_aborted);
  boost::system::error_code ec;
  // Chunked: an empty piece sends the last chunk; any other piece goes as size line, data and CRLF
  // in one write. Not chunked: an empty piece writes nothing.
  if (out->chunked && data.size() == 0) {
    const std::array<asio::const_buffer, 1> last{asio::buffer(kLastChunk.data(), kLastChunk.size())};
    ec = co_await send(last);
  } else if (out->chunked) {
    std::array<char, 24> size_line;
    const std::array<asio::const_buffer, 3> chunk{chunk_size_line(data.size(), size_line), data,
                                                  asio::buffer(kCrlf.data(), kCrlf.size())};
    ec = co_await send(chunk);
  } else if (data.size() != 0) {
    const std::array<asio::const_buffer, 1> piece{data};
    ec = co_await send(piece);
  }
  if (ec || dead) co_return failure("write request body", ec ? ec : asio::error::operation_aborted);
  co_return errs::Error{};
}

// Reads one response header. The header timer is armed on the first one
// and runs until a final (non-1xx) header arrived.
Task<Maybe<Head>> Conn::read_head(bool head_request, std::size_t header_limit,
                                  std::chrono::milliseconds timeout_after, bool arm_timer, Outgoing* write_first) {
  auto self = shared_from_this();
  // With write_first the header goes out here, so writing and reading are one strand operation.
  if (write_first) {
    errs::Error e;
    if (!send_header_now(write_first, e)) e = co_await send_header_rest(write_first);
    if (e) co_return e;
    if (buffer.size() == 0) co_await let_others_run();
  }
  if (dead) co_return failure("read response", asio::error::operation_aborted);
  // After an interim response the caller passes false, so one timer spans every interim header
  // until the final one.
  if (arm_timer) arm(timeout_after, "timeout awaiting response headers");
  parser.emplace();
  // The parser takes a 32-bit limit; larger limits are clamped to UINT32_MAX.
  parser->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(header_limit, UINT32_MAX)));
  parser->body_limit(boost::none);
  // A HEAD response has no body even when it states a Content-Length.
  if (head_request) parser->skip(true);
  boost::system::error_code ec;
  if (tls) {
    std::tie(ec, std::ignore) = co_await http::async_read_header(*tls, buffer, *parser, kTuple);
  } else {
    HeaderReader reader(socket, buffer, *parser);
    for (bool done = reader.run(); !done;) {
      auto [rec, n] = co_await socket.async_read_some(reader.room(), kTuple);
      done = reader.received(rec, n);
    }
    ec = reader.error();
  }
  if (ec || dead) {
    // Recorded when the peer ended or reset the stream before any response header, as distinct
    // from a local kill.
    closed_before_response = !dead && (ec == http::error::end_of_stream || ec == asio::error::connection_reset ||
                                       ec == asio::error::eof || ec == ssl::error::stream_truncated);
    co_return failure("read response", ec ? ec : asio::error::operation_aborted);
  }
  Head h;
  auto& m = parser->get();
  h.status = m.result_int();
  h.version = m.version();
  // Taken from the parser, not copied: what follows reads the parser's own
  // state (keep-alive, length), never these fields. The status line is the
  // server's to write, so no reason phrase goes along.
  m.reason({});
  h.fields = std::move(static_cast<http::fields&>(m));
  if (auto cl = parser->content_length()) h.content_length = *cl;
  // 1xx responses other than 101 are interim; 101 counts as final.
  const bool interim = h.status >= 100 && h.status < 200 && h.status != 101;
  // After need_eof the body runs until the peer closes, so the connection cannot carry another
  // request.
  if (interim || head_request || parser->need_eof()) no_reuse = true;
  if (!interim) {
    disarm();
    // A body that is small and already buffered is taken now: Content-Length 300 with 500 bytes
    // buffered is taken, while 20000 is streamed through read_body.
    if (!parser->is_done() && h.content_length && *h.content_length <= kBufferedBody &&
        buffer.size() >= *h.content_length) {
      if (auto e = take_buffered_body(h.body); e) co_return e;
    }
    // No body, or a body already taken: the exchange is complete and the connection is released at
    // once.
    if (parser->is_done()) {
      h.complete = true;
      release(parser->keep_alive());
    }
  }
  co_return h;
}

// Parses a body that is already whole in the read buffer into `out`.
errs::Error Conn::take_buffered_body(std::string& out) {
  // The parser writes the body straight into `out`, sized from Content-Length.
  out.resize(static_cast<std::size_t>(*parser->content_length()));
  parser->get().body().data = out.data();
  parser->get().body().size = out.size();
  boost::system::error_code ec;
  while (!parser->is_done() && buffer.size() > 0) {
    const auto used = parser->put(buffer.data(), ec);
    buffer.consume(used);
    if (ec == http::error::need_buffer) ec = {};
    // Zero bytes consumed with no error would loop for ever, so the loop stops and the check below
    // reports partial_message.
    if (ec || used == 0) break;
  }
  if (ec || !parser->is_done()) return failure("read response body", ec ? ec : http::error::partial_message);
  return {};
}

Task<Maybe<BodyChunk>> Conn::read_body(asio::mutable_buffer out, std::uint64_t expected_lease) {
  auto self = shared_from_this();
  // A different lease means this exchange was already released or closed; the abort reason tells
  // which when there is one.
  if (lease.load() != expected_lease || !parser)
    co_return errs::Error(abort_reason.empty() ? std::string("nethttp: response body closed")
                                               : "nethttp: read response body: " + abort_reason);
  if (dead) co_return failure("read response body", asio::error::operation_aborted);
  for (;;) {
    // A message already finished releases the connection and reports EOF with zero bytes.
    if (parser->is_done()) {
      release(parser->keep_alive());
      co_return BodyChunk{0, true};
    }
    // The parser fills the caller's buffer and lowers `size` by what it wrote.
    parser->get().body().data = out.data();
    parser->get().body().size = out.size();
    boost::system::error_code ec;
    // A server that stops sending mid-body must not hold the page's request for ever.
    if (body_timeout.count() > 0) arm(body_timeout, "timeout awaiting response body");
    if (tls) {
      std::tie(ec, std::ignore) = co_await http::async_read_some(*tls, buffer, *parser, kTuple);
    } else {
      std::tie(ec, std::ignore) = co_await http::async_read_some(socket, buffer, *parser, kTuple);
    }
    // A dead connection's deadline is left as it is, since kill() has already disarmed it.
    if (body_timeout.count() > 0 && !dead) disarm();
    if (ec == http::error::need_buffer) ec = {};
    if (ec || dead) co_return failure("read response body", ec ? ec : asio::error::operation_aborted);
    // For an 8192-byte buffer with 5192 left, 3000 bytes were read.
    const auto got = out.size() - parser->get().body().size;
    // A read that produced only framing, such as a chunk-size line, gives zero bytes and loops for
    // more.
    if (got > 0) {
      if (parser->is_done()) {
        release(parser->keep_alive());
        co_return BodyChunk{got, true};
      }
      co_return BodyChunk{got, false};
    }
  }
}

}  // namespace nethttp::detail
