#include "nethttp/transport.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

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
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>

namespace nethttp {

namespace {

using tcp = asio::ip::tcp;
namespace ssl = asio::ssl;
using SteadyClock = std::chrono::steady_clock;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kCopyBuffer = 32 * 1024;
constexpr int kMaxInterim = 5;
// Each read from the upstream asks for the room left in the connection's
// buffer (at least 512 bytes); reserving it makes body reads large.
constexpr std::size_t kReadBuffer = 64 * 1024;
// A body no larger than this that came in with its header is handed over
// at once, and the connection goes back to the pool before the answer.
constexpr std::uint64_t kBufferedBody = 16 * 1024;

// The executor under a strand (its I/O context's own); any other as it is.
asio::any_io_executor unwrap_strand(const asio::any_io_executor& ex) {
  if (auto* s = ex.target<asio::strand<asio::io_context::executor_type>>()) return s->get_inner_executor();
  if (auto* s = ex.target<asio::strand<asio::any_io_executor>>()) return s->get_inner_executor();
  return ex;
}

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

bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

struct Head {
  unsigned status = 0;
  int version = 11;
  http::fields fields;
  std::optional<std::uint64_t> content_length;
  bool complete = false;  // the whole body (if any) is in `body`; the connection is already released
  std::string body;
};

struct BodyChunk {
  std::size_t n = 0;
  bool eof = false;
};

// What a strand operation hands back (co_spawn needs a default-constructible result).
template <class T>
struct Maybe {
  Maybe() = default;
  Maybe(errs::Error e) : error(std::move(e)) {}
  Maybe(T v) : value(std::move(v)) {}
  errs::Error error;
  T value{};
};

// The request on its way out: message and serializer, owned by the round trip.
struct Outgoing {
  http::request<http::buffer_body> message;
  std::optional<http::request_serializer<http::buffer_body>> serializer;
};

}  // namespace

struct ClientTransport::Shared : std::enable_shared_from_this<ClientTransport::Shared> {
  struct Conn;
  using ConnPtr = std::shared_ptr<Conn>;

  TransportOptions options;
  std::unique_ptr<ssl::context> tls;

  mutable std::mutex mu;
  // Where sockets are made: the configured executor, else the first caller's I/O context.
  asio::any_io_executor base;
  std::once_flag base_once;
  std::map<std::string, std::deque<ConnPtr>> idle;
  std::size_t idle_total = 0;
  std::size_t dialed = 0;
  std::size_t reused = 0;
  bool closed = false;

  // A connection serves one exchange at a time. Everything done with it
  // during an exchange runs on that exchange's strand (`home`, normally the
  // server connection's own), so the proxied request never changes threads;
  // closes and time-outs from elsewhere are posted there.
  struct Conn : std::enable_shared_from_this<Conn> {
    Conn(std::weak_ptr<Shared> owner, const asio::any_io_executor& io, std::string key, std::string address)
        : owner(std::move(owner)), socket(io), timer(io), key(std::move(key)), address(std::move(address)) {
      buffer.reserve(kReadBuffer);
    }

    std::weak_ptr<Shared> owner;
    // Set at checkout, before any operation of the exchange starts.
    asio::any_io_executor home;
    tcp::socket socket;
    std::unique_ptr<ssl::stream<tcp::socket&>> tls;
    std::optional<tcp::resolver> resolver;
    asio::steady_timer timer;
    // Read by timer handlers of earlier exchanges, which run on their own strand.
    std::atomic<std::uint64_t> timer_generation{0};
    const std::string key;
    const std::string address;  // host:port, for error texts

    beast::flat_buffer buffer;
    std::optional<http::response_parser<http::buffer_body>> parser;
    // Every checkout and every release moves the lease on, so a close or a
    // cancellation aimed at an earlier exchange never touches a later one.
    std::atomic<std::uint64_t> lease{0};
    Registration cancel_registration;
    bool dead = false;
    bool closed_before_response = false;  // the peer hung up before answering (strand)
    std::string abort_reason;  // why the exchange was cut off (strand)
    const char* timeout = nullptr;
    SteadyClock::time_point idle_since{};

    // --- strand-only helpers ---

    void kill(std::string_view reason) {
      if (abort_reason.empty()) abort_reason = std::string(reason);
      dead = true;
      boost::system::error_code ignored;
      if (resolver) resolver->cancel();
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
      disarm();
    }

    void arm(std::chrono::milliseconds after, const char* what) {
      const auto generation = ++timer_generation;
      timer.expires_after(after);
      timer.async_wait(asio::bind_executor(home, [weak = weak_from_this(), generation, what](boost::system::error_code ec) {
        auto self = weak.lock();
        if (ec || !self || self->timer_generation.load() != generation) return;
        self->timeout = what;
        self->kill(what);
      }));
    }

    void disarm() {
      ++timer_generation;
      timer.cancel();
    }

    errs::Error failure(std::string_view what, const boost::system::error_code& ec) {
      dead = true;
      if (timeout) return errs::Error("nethttp: " + std::string(what) + " " + address + ": " + timeout);
      if (!abort_reason.empty()) return errs::Error("nethttp: " + std::string(what) + " " + address + ": " + abort_reason);
      return errs::Error("nethttp: " + std::string(what) + " " + address + ": " + ec.message());
    }

    // Ends the exchange on this connection: back to the pool when it can
    // carry another request, closed otherwise.
    void release(bool reusable) {
      disarm();
      cancel_registration.reset();
      lease.fetch_add(1);
      parser.reset();
      // A pooled connection must not keep the caller's strand: its I/O
      // context may end before the pool does.
      home = {};
      auto shared = owner.lock();
      if (!reusable || dead || buffer.size() != 0 || !shared || !shared->put(shared_from_this())) kill("released");
    }

    // --- operations run on the strand ---

    Task<errs::Error> dial(std::string host, std::string port, bool use_tls, std::chrono::milliseconds connect_timeout,
                           std::chrono::milliseconds handshake_timeout, std::chrono::seconds keepalive,
                           ssl::context* tls_context) {
      auto self = shared_from_this();
      arm(connect_timeout, "i/o timeout");
      resolver.emplace(socket.get_executor());
      auto [rec, endpoints] = co_await resolver->async_resolve(host, port, kTuple);
      resolver.reset();
      if (rec || dead) co_return failure("dial tcp", rec ? rec : asio::error::operation_aborted);
      boost::system::error_code cec = asio::error::host_not_found;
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
      if (keepalive.count() > 0) {
        socket.set_option(asio::socket_base::keep_alive(true), ignored);
        const int secs = static_cast<int>(keepalive.count());
        ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
        ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
      }
      if (!use_tls) co_return errs::Error{};

      tls = std::make_unique<ssl::stream<tcp::socket&>>(socket, *tls_context);
      SSL* ssl_handle = tls->native_handle();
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

    Task<errs::Error> write_header(Outgoing* out) {
      auto self = shared_from_this();
      if (dead) co_return failure("write request", asio::error::operation_aborted);
      boost::system::error_code ec;
      if (tls) {
        std::tie(ec, std::ignore) = co_await http::async_write_header(*tls, *out->serializer, kTuple);
      } else {
        std::tie(ec, std::ignore) = co_await http::async_write_header(socket, *out->serializer, kTuple);
      }
      if (ec == http::error::need_buffer) ec = {};
      if (ec || dead) {
        closed_before_response = !dead && (ec == asio::error::broken_pipe || ec == asio::error::connection_reset);
        co_return failure("write request", ec ? ec : asio::error::operation_aborted);
      }
      co_return errs::Error{};
    }

    // Writes one piece of the body; an empty piece ends it.
    Task<errs::Error> write_body(Outgoing* out, asio::const_buffer data) {
      auto self = shared_from_this();
      if (dead) co_return failure("write request body", asio::error::operation_aborted);
      out->message.body().data = const_cast<void*>(data.data());
      out->message.body().size = data.size();
      out->message.body().more = data.size() != 0;
      boost::system::error_code ec;
      if (tls) {
        std::tie(ec, std::ignore) = co_await http::async_write(*tls, *out->serializer, kTuple);
      } else {
        std::tie(ec, std::ignore) = co_await http::async_write(socket, *out->serializer, kTuple);
      }
      if (ec == http::error::need_buffer) ec = {};
      if (ec || dead) co_return failure("write request body", ec ? ec : asio::error::operation_aborted);
      co_return errs::Error{};
    }

    // Reads one response header. The header timer is armed on the first one
    // and runs until a final (non-1xx) header arrived.
    Task<Maybe<Head>> read_head(bool head_request, std::size_t header_limit, std::chrono::milliseconds timeout_after,
                                       bool arm_timer, Outgoing* write_first) {
      auto self = shared_from_this();
      if (write_first) {
        auto e = co_await write_header(write_first);
        if (e) co_return e;
      }
      if (dead) co_return failure("read response", asio::error::operation_aborted);
      if (arm_timer) arm(timeout_after, "timeout awaiting response headers");
      parser.emplace();
      parser->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(header_limit, UINT32_MAX)));
      parser->body_limit(boost::none);
      if (head_request) parser->skip(true);
      boost::system::error_code ec;
      if (tls) {
        std::tie(ec, std::ignore) = co_await http::async_read_header(*tls, buffer, *parser, kTuple);
      } else {
        std::tie(ec, std::ignore) = co_await http::async_read_header(socket, buffer, *parser, kTuple);
      }
      if (ec || dead) {
        closed_before_response = !dead && (ec == http::error::end_of_stream || ec == asio::error::connection_reset ||
                                           ec == asio::error::eof || ec == ssl::error::stream_truncated);
        co_return failure("read response", ec ? ec : asio::error::operation_aborted);
      }
      Head h;
      auto& m = parser->get();
      h.status = m.result_int();
      h.version = m.version();
      h.fields = m.base();
      if (auto cl = parser->content_length()) h.content_length = *cl;
      const bool interim = h.status >= 100 && h.status < 200 && h.status != 101;
      if (!interim) {
        disarm();
        if (!parser->is_done() && h.content_length && *h.content_length <= kBufferedBody &&
            buffer.size() >= *h.content_length) {
          if (auto e = take_buffered_body(h.body); e) co_return e;
        }
        if (parser->is_done()) {
          h.complete = true;
          release(m.keep_alive());
        }
      }
      co_return h;
    }

    // Parses a body that is already whole in the read buffer into `out`.
    errs::Error take_buffered_body(std::string& out) {
      out.resize(static_cast<std::size_t>(*parser->content_length()));
      parser->get().body().data = out.data();
      parser->get().body().size = out.size();
      boost::system::error_code ec;
      while (!parser->is_done() && buffer.size() > 0) {
        const auto used = parser->put(buffer.data(), ec);
        buffer.consume(used);
        if (ec == http::error::need_buffer) ec = {};
        if (ec || used == 0) break;
      }
      if (ec || !parser->is_done()) return failure("read response body", ec ? ec : http::error::partial_message);
      return {};
    }

    Task<Maybe<BodyChunk>> read_body(asio::mutable_buffer out, std::uint64_t expected_lease) {
      auto self = shared_from_this();
      if (lease.load() != expected_lease || !parser)
        co_return errs::Error(abort_reason.empty() ? std::string("nethttp: response body closed")
                                                   : "nethttp: read response body: " + abort_reason);
      if (dead) co_return failure("read response body", asio::error::operation_aborted);
      for (;;) {
        if (parser->is_done()) {
          release(parser->get().keep_alive());
          co_return BodyChunk{0, true};
        }
        parser->get().body().data = out.data();
        parser->get().body().size = out.size();
        boost::system::error_code ec;
        if (tls) {
          std::tie(ec, std::ignore) = co_await http::async_read_some(*tls, buffer, *parser, kTuple);
        } else {
          std::tie(ec, std::ignore) = co_await http::async_read_some(socket, buffer, *parser, kTuple);
        }
        if (ec == http::error::need_buffer) ec = {};
        if (ec || dead) co_return failure("read response body", ec ? ec : asio::error::operation_aborted);
        const auto got = out.size() - parser->get().body().size;
        if (got > 0) {
          if (parser->is_done()) {
            release(parser->get().keep_alive());
            co_return BodyChunk{got, true};
          }
          co_return BodyChunk{got, false};
        }
      }
    }
  };

  // Takes a live pooled connection, or null. `probe` first looks at the
  // socket for a close by the server: for requests that cannot be retried.
  ConnPtr take(const std::string& key, bool probe) {
    std::vector<ConnPtr> stale;
    ConnPtr found;
    {
      std::lock_guard lock(mu);
      auto it = idle.find(key);
      const auto now = SteadyClock::now();
      while (it != idle.end() && !it->second.empty()) {
        auto c = std::move(it->second.back());
        it->second.pop_back();
        --idle_total;
        if (now - c->idle_since >= options.idle_timeout || !c->socket.is_open() || (probe && !alive(*c))) {
          stale.push_back(std::move(c));
          continue;
        }
        found = std::move(c);
        ++reused;
        break;
      }
      if (it != idle.end() && it->second.empty()) idle.erase(it);
    }
    for (auto& c : stale) close_idle_conn(c);
    return found;
  }

  // A pooled connection must have nothing to read: data or EOF there means
  // the server closed it or broke the protocol.
  static bool alive(Conn& c) {
    if (!c.socket.is_open()) return false;
    char probe;
    const auto got = ::recv(c.socket.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

  // Closes a connection whose exchange failed, unless a later one has it.
  // `home` is that exchange's strand.
  static void discard(const ConnPtr& c, std::uint64_t lease, const asio::any_io_executor& home, const char* reason) {
    asio::post(home, [c, lease, reason] {
      if (c->lease.load() == lease) c->kill(reason);
    });
  }

  // An idle connection has no operation pending and, once out of the pool,
  // belongs to the caller alone: it is closed on the spot, which also works
  // after its I/O context has gone.
  static void close_idle_conn(const ConnPtr& c) {
    boost::system::error_code ignored;
    c->socket.close(ignored);
  }

  // Called on the connection's strand; false when the pool has no room.
  bool put(const ConnPtr& c) {
    std::vector<ConnPtr> expired;
    bool kept = false;
    {
      std::lock_guard lock(mu);
      const auto now = SteadyClock::now();
      for (auto it = idle.begin(); it != idle.end();) {
        auto& q = it->second;
        while (!q.empty() && now - q.front()->idle_since >= options.idle_timeout) {
          expired.push_back(std::move(q.front()));
          q.pop_front();
          --idle_total;
        }
        it = q.empty() ? idle.erase(it) : std::next(it);
      }
      if (!closed && idle_total < options.max_idle_total) {
        auto& q = idle[c->key];
        if (q.size() < options.max_idle_per_host) {
          c->idle_since = now;
          q.push_back(c);
          ++idle_total;
          kept = true;
        }
      }
    }
    for (auto& e : expired) close_idle_conn(e);
    return kept;
  }

  void close_idle() {
    std::vector<ConnPtr> all;
    {
      std::lock_guard lock(mu);
      for (auto& [k, q] : idle)
        for (auto& c : q) all.push_back(c);
      idle.clear();
      idle_total = 0;
    }
    for (auto& c : all) close_idle_conn(c);
  }
};

namespace {

using Shared = ClientTransport::Shared;
using ConnPtr = Shared::ConnPtr;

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
    if (!eof_.load()) Shared::discard(conn_, lease_, home_, "response body closed");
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
  auto shared = std::make_shared<Shared>();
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
  }
  shared_->close_idle();
}

void ClientTransport::close_idle() { shared_->close_idle(); }

TransportStats ClientTransport::stats() const {
  std::lock_guard lock(shared_->mu);
  return TransportStats{shared_->idle_total, shared_->dialed, shared_->reused};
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
  std::string host_lower = rq.host;
  for (auto& c : host_lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string key = rq.scheme + "|" + host_lower + "|" + port;
  const std::string address = (host_lower.find(':') != std::string::npos ? "[" + host_lower + "]" : host_lower) + ":" + port;
  if (rq.context && rq.context->done()) co_return errs::wrap("nethttp: ", rq.context->err());

  auto caller = co_await asio::this_coro::executor;
  const auto caller_io = unwrap_strand(caller);
  // The exchange runs on the caller's strand; a caller without one gets a
  // strand of its own, so closes from other threads stay serialised.
  const asio::any_io_executor home = caller_io != caller ? caller : asio::any_io_executor(asio::make_strand(caller));
  std::call_once(shared->base_once, [&] {
    if (!shared->base) shared->base = caller_io;
  });

  // The request message. Framing headers are ours to set.
  Outgoing out;
  auto& m = out.message;
  m.version(11);
  if (rq.method == http::verb::unknown)
    m.method_string(rq.method_text);
  else
    m.method(rq.method);
  m.target(rq.target.empty() ? "/" : rq.target);
  if (auto h = rq.headers.find(http::field::host); h != rq.headers.end()) {
    m.set(http::field::host, h->value());
  } else {
    const std::string bracketed = rq.host.find(':') != std::string::npos ? "[" + rq.host + "]" : rq.host;
    const std::string host_header = rq.port.empty() ? bracketed : bracketed + ":" + rq.port;
    m.set(http::field::host, host_header);
  }
  for (const auto& f : rq.headers) {
    const auto name = f.name();
    if (name == http::field::host || name == http::field::content_length || name == http::field::transfer_encoding)
      continue;
    m.insert(f.name_string(), f.value());
  }
  const bool has_body = rq.body && rq.content_length.value_or(1) != 0;
  if (!has_body) {
    if (rq.content_length || method_expects_body(rq.method)) m.content_length(0);
  } else if (rq.content_length) {
    m.content_length(*rq.content_length);
  } else {
    m.chunked(true);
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
    // A request without a body is retried on a fresh connection when a
    // pooled one turns out closed, so only one with a body needs the probe.
    conn = attempt == 0 ? shared->take(key, has_body) : nullptr;
    const bool reused = static_cast<bool>(conn);
    if (!conn) {
      conn = std::make_shared<Shared::Conn>(shared, shared->base, key, address);
      std::lock_guard lock(shared->mu);
      ++shared->dialed;
    }
    lease = conn->lease.fetch_add(1) + 1;
    conn->home = home;
    if (rq.context) {
      std::weak_ptr<Shared::Conn> weak = conn;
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
    out.serializer.emplace(m);

    Maybe<Head> head(errs::Error("nethttp: no response"));
    if (!has_body) {
      // Header out and response header in, in one operation.
      auto op = conn->read_head(head_request, opt.max_response_header_bytes, opt.response_header_timeout, true, &out);
      head = co_await on(home, caller, std::move(op));
      // A pooled connection the server closed meanwhile: try once more on a new one.
      if (head.error && reused && conn->closed_before_response && !(rq.context && rq.context->done())) {
        last_error = head.error;
        Shared::discard(conn, lease, home, "closed");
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
        Shared::discard(conn, lease, home, "request failed");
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
      Shared::discard(conn, lease, home, "request failed");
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
