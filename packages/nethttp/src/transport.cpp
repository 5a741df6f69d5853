#include "nethttp/transport.hpp"

#include "detail/connection.hpp"
#include "detail/pool.hpp"
#include "nethttp/threads.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/container/small_vector.hpp>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>

namespace nethttp {

namespace {

namespace ssl = asio::ssl;
using detail::Conn;
using detail::ConnPtr;
using detail::Maybe;
using detail::Head;
using detail::Outgoing;
using detail::Pool;
constexpr std::size_t kCopyBuffer = 32 * 1024;
constexpr int kMaxInterim = 5;

// Runs op on the exchange's strand and resumes the caller on its own
// executor; on that strand already, it is simply awaited (no post, no
// change of thread).
// Takes the operation by reference: no by-value temporary in the awaiting
// expression (GCC 12 coroutine bug).
// The caller's cancellation is not passed on: asio 1.81 may then emit on a
// signal that died with the finished operation. Exchanges are cut off
// through the request's context instead (see kill()).
template <class T>
Task<T> on(const asio::any_io_executor& home, const asio::any_io_executor& caller, Task<T>&& op) {
  if (home == caller) return std::move(op);
  return asio::co_spawn(home, std::move(op),
                        asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
}


// The response body as it arrives on the connection. close() may come from
// any thread: it is posted to the exchange's strand, where it cuts off a
// read in progress.
class UpstreamBody final : public BodyReader {
 public:
  UpstreamBody(ConnPtr conn, std::uint64_t lease, asio::any_io_executor home)
      : conn_(std::move(conn)), lease_(lease), home_(std::move(home)) {}
  ~UpstreamBody() override { close(); }

  Task<errs::Result<std::size_t>> read_some(asio::mutable_buffer out) override {
    if (closed_.load()) co_return errs::Error("nethttp: read on closed body");
    if (failed_) co_return failed_;
    if (eof_.load() || out.size() == 0) co_return std::size_t{0};
    auto caller = co_await asio::this_coro::executor;
    auto op = conn_->read_body(out, lease_);
    auto got = co_await on(home_, caller, std::move(op));
    if (got.error) {
      failed_ = got.error;
      co_return failed_;
    }
    if (got.value.eof) eof_.store(true);
    co_return got.value.n;
  }

  errs::Error close() override {
    if (closed_.exchange(true)) return {};
    // Past its end the connection is already back in the pool (or closed).
    if (!eof_.load()) Pool::discard(conn_, lease_, home_, "response body closed");
    return {};
  }

 private:
  ConnPtr conn_;
  const std::uint64_t lease_;
  const asio::any_io_executor home_;  // a copy: the connection's changes with its next exchange
  std::atomic<bool> closed_{false};
  std::atomic<bool> eof_{false};
  errs::Error failed_;
};

bool valid_port(const std::string& port, unsigned& value) {
  if (port.empty() || port.size() > 5) return false;
  value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool method_expects_body(http::verb v) {
  return v == http::verb::post || v == http::verb::put || v == http::verb::patch;
}

}  // namespace

TransportOptions default_transport_options() { return TransportOptions{}; }

errs::Result<std::shared_ptr<ClientTransport>> ClientTransport::create(TransportOptions options) {
  auto shared = std::make_shared<Pool>();
  boost::system::error_code ec;
  auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                   ec);
  if (ec) return errs::Error("nethttp: tls options: " + ec.message());
  if (options.system_roots) {
    ctx->set_default_verify_paths(ec);
    if (ec) return errs::Error("nethttp: system trust store: " + ec.message());
  }
  for (const auto& pem : options.extra_ca_pem) {
    ctx->add_certificate_authority(asio::buffer(pem), ec);
    if (ec) return errs::Error("nethttp: extra certificate authority: " + ec.message());
  }
  ctx->set_verify_mode(ssl::verify_peer);
  shared->tls = std::move(ctx);
  shared->base = options.executor;
  shared->options = std::move(options);
  return std::shared_ptr<ClientTransport>(new ClientTransport(std::move(shared)));
}

ClientTransport::~ClientTransport() {
  {
    std::lock_guard lock(shared_->mu);
    shared_->closed = true;
    shared_->shards_changed.fetch_add(1, std::memory_order_release);
  }
  shared_->close_idle();
}

void ClientTransport::close_idle() { shared_->close_idle(); }

TransportStats ClientTransport::stats() const {
  return TransportStats{shared_->idle_total.load(), shared_->dialed.load(), shared_->reused.load()};
}

Task<errs::Result<IncomingResponse>> ClientTransport::round_trip(OutgoingRequest& rq, InterimHook interim) {
  auto shared = shared_;
  const auto& opt = shared->options;
  if (rq.scheme != "http" && rq.scheme != "https") co_return errs::Error("nethttp: unsupported protocol scheme \"" + rq.scheme + "\"");
  if (rq.host.empty()) co_return errs::Error("nethttp: no host in request");
  const bool use_tls = rq.scheme == "https";
  unsigned port_value = use_tls ? 443 : 80;
  if (!rq.port.empty() && !valid_port(rq.port, port_value)) co_return errs::Error("nethttp: invalid port \"" + rq.port + "\"");
  const std::string port = std::to_string(port_value);
  // The pool's key, scheme|host|port with the host in lower case. Built in
  // the frame: the strings a new connection keeps are made only on a dial.
  boost::container::small_vector<char, 96> key_text;
  key_text.insert(key_text.end(), rq.scheme.begin(), rq.scheme.end());
  key_text.push_back('|');
  // ASCII only: the C library's tolower asks the locale for every byte.
  for (char c : rq.host) key_text.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
  key_text.push_back('|');
  key_text.insert(key_text.end(), port.begin(), port.end());
  const std::string_view key(key_text.data(), key_text.size());
  const std::string_view host_lower = key.substr(rq.scheme.size() + 1, rq.host.size());
  if (rq.context && rq.context->done()) co_return errs::wrap("nethttp: ", rq.context->err());

  auto caller = co_await asio::this_coro::executor;
  const auto caller_io = unwrap_strand(caller);
  // The exchange runs on the caller's strand, or on the caller's context
  // when one thread runs it; any other caller gets a strand of its own, so
  // closes from other threads stay serialised.
  const bool on_strand = caller_io != caller;
  const asio::any_io_executor home =
      on_strand || is_single_threaded(asio::query(caller_io, asio::execution::context))
          ? caller
          : asio::any_io_executor(asio::make_strand(caller));
  // Sockets live on the caller's context (and go back to its pool) unless
  // the transport was given a context of its own.
  const asio::any_io_executor& socket_io = shared->base ? shared->base : caller_io;

  // The request message. Framing headers are ours to set.
  // The fields are moved in, not copied; they also hold the start line, so
  // it is set after them.
  Outgoing out;
  auto& m = out.message;
  static_cast<http::fields&>(m) = std::move(rq.headers);
  rq.headers = {};
  // One walk over the fields, not a lookup per name: the framing fields go,
  // and only the first Host stays.
  std::size_t hosts = 0;
  for (auto it = m.begin(); it != m.end();) {
    const auto name = it->name();
    if (name == http::field::content_length || name == http::field::transfer_encoding ||
        (name == http::field::host && hosts++ > 0))
      it = m.erase(it);
    else
      ++it;
  }
  if (hosts == 0) {
    const std::string bracketed = rq.host.find(':') != std::string::npos ? "[" + rq.host + "]" : rq.host;
    const std::string host_header = rq.port.empty() ? bracketed : bracketed + ":" + rq.port;
    m.set(http::field::host, host_header);
  }
  m.version(11);
  if (rq.method == http::verb::unknown)
    m.method_string(rq.method_text);
  else
    m.method(rq.method);
  out.target = rq.target.empty() ? std::string_view("/") : std::string_view(rq.target);
  const bool has_body = rq.body && rq.content_length.value_or(1) != 0;
  if (!has_body) {
    if (rq.content_length || method_expects_body(rq.method)) m.content_length(0);
  } else if (rq.content_length) {
    m.content_length(*rq.content_length);
  } else {
    m.chunked(true);
    out.chunked = true;
  }
  const bool head_request = rq.method == http::verb::head;
  auto close_request_body = [&rq] {
    if (rq.body) rq.body->close();
  };

  ConnPtr conn;
  std::uint64_t lease = 0;
  errs::Error last_error;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The retry dials: idle connections are often dropped together (a server's
    // keep-alive time-out), so the next pooled one is likely dead as well.
    conn = attempt == 0 ? shared->take(&asio::query(socket_io, asio::execution::context), key) : nullptr;
    const bool reused = static_cast<bool>(conn);
    if (!conn) {
      std::string address = host_lower.find(':') != std::string_view::npos
                                ? "[" + std::string(host_lower) + "]:" + port
                                : std::string(host_lower) + ":" + port;
      conn = std::make_shared<Conn>(shared, socket_io, std::string(key), std::move(address));
      detail::drop_idle_at_shutdown(asio::query(socket_io, asio::execution::context), shared);
      ++shared->dialed;
    }
    lease = conn->lease.fetch_add(1) + 1;
    conn->home = home;
    conn->body_timeout = opt.response_body_timeout;
    if (rq.context) {
      std::weak_ptr<Conn> weak = conn;
      std::weak_ptr<Context> weak_ctx = rq.context;
      conn->cancel_registration = rq.context->on_done(home, [weak, weak_ctx, lease] {
        auto c = weak.lock();
        if (!c || c->lease.load() != lease) return;
        auto ctx = weak_ctx.lock();
        c->kill(ctx ? ctx->err().text() : kContextCanceled);
      });
    }
    if (!reused) {
      auto dial = conn->dial(rq.host, port, use_tls, opt.connect_timeout, opt.tls_handshake_timeout, opt.tcp_keepalive,
                             shared->tls.get());
      auto e = co_await on(home, caller, std::move(dial));
      if (e) {
        close_request_body();
        co_return e;
      }
    }
    out.render(conn->head_text);

    Maybe<Head> head;  // set by both paths below
    if (!has_body) {
      // Header out and response header in, in one operation.
      auto op = conn->read_head(head_request, opt.max_response_header_bytes, opt.response_header_timeout, true, &out);
      head = co_await on(home, caller, std::move(op));
      // A pooled connection the server closed meanwhile: try once more on a new one.
      if (head.error && reused && conn->closed_before_response && !(rq.context && rq.context->done())) {
        last_error = head.error;
        Pool::discard(conn, lease, home, "closed");
        continue;
      }
    } else {
      auto hop = conn->write_header(&out);
      if (auto e = co_await on(home, caller, std::move(hop)); e) {
        close_request_body();
        co_return e;
      }
      // On the heap: a buffer in the coroutine frame would make every
      // round trip allocate it, body or not.
      auto chunk_buffer = std::make_unique<char[]>(kCopyBuffer);
      const auto chunk = asio::buffer(chunk_buffer.get(), kCopyBuffer);
      std::uint64_t sent = 0;
      errs::Error failed;
      for (;;) {
        auto got = co_await rq.body->read_some(chunk);
        if (!got) {
          failed = errs::wrap("nethttp: read request body: ", got.error());
          break;
        }
        if (*got == 0) break;
        sent += *got;
        if (rq.content_length && sent > *rq.content_length) {
          failed = errs::Error("nethttp: request body longer than its Content-Length");
          break;
        }
        auto w = conn->write_body(&out, asio::const_buffer(chunk_buffer.get(), *got));
        if (auto e = co_await on(home, caller, std::move(w)); e) {
          failed = e;
          break;
        }
      }
      if (!failed && rq.content_length && sent < *rq.content_length)
        failed = errs::Error("nethttp: request body shorter than its Content-Length");
      if (!failed && !rq.content_length) {
        auto w = conn->write_body(&out, asio::const_buffer());
        failed = co_await on(home, caller, std::move(w));
      }
      close_request_body();
      if (failed) {
        Pool::discard(conn, lease, home, "request failed");
        co_return failed;
      }
      auto op = conn->read_head(head_request, opt.max_response_header_bytes, opt.response_header_timeout, true, nullptr);
      head = co_await on(home, caller, std::move(op));
    }

    int interims = 0;
    while (!head.error && head.value.status >= 100 && head.value.status < 200 && head.value.status != 101) {
      if (++interims > kMaxInterim) {
        head = errs::Error("nethttp: too many 1xx informational responses");
        break;
      }
      if (interim) {
        if (auto e = co_await interim(head.value.status, head.value.fields); e) {
          head = e;
          break;
        }
      }
      auto op = conn->read_head(head_request, opt.max_response_header_bytes, opt.response_header_timeout, false, nullptr);
      head = co_await on(home, caller, std::move(op));
    }
    if (head.error) {
      close_request_body();
      Pool::discard(conn, lease, home, "request failed");
      co_return head.error;
    }
    close_request_body();

    IncomingResponse res;
    res.status = head.value.status;
    res.version = head.value.version;
    res.headers = std::move(head.value.fields);
    res.content_length = head.value.content_length;
    if (head.value.complete)
      res.body = std::make_shared<StringBody>(std::move(head.value.body));
    else
      res.body = std::make_shared<UpstreamBody>(conn, lease, home);
    co_return res;
  }
  close_request_body();
  co_return last_error;
}

}  // namespace nethttp
