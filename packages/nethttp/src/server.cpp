#include "nethttp/server.hpp"

#include <sys/resource.h>

#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "detail/bounded_parser.hpp"
#include "detail/lazy_deadline.hpp"
#include "detail/response_writer.hpp"
#include "detail/wire.hpp"
#include "errs/log.hpp"
#include "nethttp/threads.hpp"

namespace nethttp {

namespace {

using tcp = asio::ip::tcp;
using detail::ConnectionWriter;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Reads of a request body ask for at least this much at a time.
constexpr std::size_t kBodyReadBuffer = 64 * 1024;
// Room in a connection's read buffer beyond the header limit: one chunk-size
// line or trailer piece more, never an unbounded amount.
constexpr std::size_t kBufferSlack = 16 * 1024;
// Between requests a buffer grown past this is given back.
constexpr std::size_t kKeptBuffer = 16 * 1024;
// How long and how much a connection the server ends is still read away (see linger()).
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 1024 * 1024;
constexpr std::size_t kLingerRead = 16 * 1024;
// How long accepting pauses when the process is out of descriptors.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

// A request the parser refused (bad framing, a chunk line or trailer past
// the limits): the client is answered 400, not cut off.
bool is_protocol_error(const boost::system::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_version).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message && ec != http::error::need_buffer;
}

// Transfer-Encoding is present and its last coding is not "chunked": the
// body's end cannot be told, so the request must be refused.
bool unframed_transfer_encoding(const http::fields& fields) {
  std::string last;
  bool present = false;
  for (auto it = fields.find(http::field::transfer_encoding);
       it != fields.end() && it->name() == http::field::transfer_encoding; ++it) {
    present = true;
    std::string_view v = it->value();
    while (!v.empty()) {
      auto comma = v.find(',');
      auto token = v.substr(0, comma);
      while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
      while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
      if (!token.empty()) last = std::string(token);
      if (comma == std::string_view::npos) break;
      v.remove_prefix(comma + 1);
    }
  }
  return present && !beast::iequals(last, "chunked");
}

// The first Host field. A request has few fields: one walk comparing codes
// costs less than the look-up by name, which compares text.
std::string_view first_host(const http::fields& fields) {
  for (const auto& f : fields)
    if (f.name() == http::field::host) return f.value();
  return {};
}

errs::Error net_error(std::string_view what, const boost::system::error_code& ec) {
  return errs::Error("nethttp: " + std::string(what) + ": " + ec.message());
}

struct Connection;

// The request body as it arrives on the connection. Each read must make
// progress within the body time-out, or the connection is closed.
class ConnectionBody final : public BodyReader {
 public:
  ConnectionBody(Connection& conn, beast::flat_buffer& buffer, http::request_parser<http::buffer_body>& parser,
                 bool expect_continue, int version, std::chrono::milliseconds timeout, bool& broken);

  Task<errs::Result<std::size_t>> read_some(asio::mutable_buffer out) override {
    if (closed_) co_return errs::Error("nethttp: read on closed body");
    if (failed_) co_return failed_;
    if (out.size() == 0) co_return std::size_t{0};
    if (expect_continue_) {
      expect_continue_ = false;
      http::response<http::empty_body> cont{http::status::continue_, version_};
      auto [ec, n] = co_await http::async_write(stream_, cont, kTuple);
      if (ec) co_return failed_ = net_error("write 100-continue", ec);
    }
    while (!parser_.is_done()) {
      parser_.get().body().data = out.data();
      parser_.get().body().size = out.size();
      // Large reads: the buffer's free room is what one read asks for.
      if (buffer_.capacity() - buffer_.size() < kBodyReadBuffer)
        buffer_.reserve(std::min(buffer_.size() + kBodyReadBuffer, buffer_.max_size()));
      expires_after_timeout();
      auto [ec, n] = co_await http::async_read_some(stream_, buffer_, parser_, kTuple);
      expires_never();
      if (ec == http::error::need_buffer) ec = {};
      if (ec) {
        if (is_protocol_error(ec)) broken_ = true;
        co_return failed_ = net_error("read request body", ec);
      }
      const auto got = out.size() - parser_.get().body().size;
      if (got > 0) co_return got;
    }
    if (on_complete_) std::exchange(on_complete_, nullptr)();
    co_return std::size_t{0};
  }

  errs::Error close() override {
    closed_ = true;
    return {};
  }

  bool complete() const { return parser_.is_done(); }
  bool exhausted() const override { return !closed_ && !failed_ && parser_.is_done() && !on_complete_; }
  void on_complete(std::function<void()> fn) { on_complete_ = std::move(fn); }

 private:
  void expires_after_timeout();
  void expires_never();

  Connection& conn_;
  tcp::socket& stream_;
  const std::chrono::milliseconds timeout_;
  bool& broken_;
  beast::flat_buffer& buffer_;
  http::request_parser<http::buffer_body>& parser_;
  bool expect_continue_;
  int version_;
  bool closed_ = false;
  errs::Error failed_;
  std::function<void()> on_complete_;
};

using SteadyClock = std::chrono::steady_clock;

// An exchange that has run this long gets a watch on its client (see
// Connection::watch_client); shorter ones never pay for it.
constexpr auto kWatchAfter = std::chrono::milliseconds(50);

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}

// A client connection: its socket and a deadline that closes it (while a
// request header is awaited, a body read makes no progress, or the server
// lingers). Used on the connection's strand only.
struct Connection : std::enable_shared_from_this<Connection> {
  explicit Connection(tcp::socket s)
      : socket(std::move(s)), deadline(socket.get_executor(), [this] {
          timed_out = true;
          errs::log::debug("nethttp: client connection closed: no progress within its time-out");
          close();
        }) {}

  tcp::socket socket;
  detail::LazyDeadline deadline;

  // The exchange in progress, once its request is read: when it began
  // (0: none; read by the server's sweep) and how to end its context.
  std::atomic<std::int64_t> exchange_since{0};
  std::atomic<bool> watch_requested{false};
  std::weak_ptr<Context> watched_exchange;  // ended when the client goes away
  bool watching = false;
  asio::cancellation_signal watch_stop;

  // Once the request is read, a readable socket with nothing to read means
  // the client went away: the exchange's context ends, so upstream work stops.
  void watch_client() {
    if (watched_exchange.expired() || watching) return;
    watching = true;
    socket.async_wait(tcp::socket::wait_read,
                      asio::bind_cancellation_slot(watch_stop.slot(), [self = shared_from_this()](boost::system::error_code ec) {
                        if (ec == asio::error::operation_aborted) return;
                        self->watching = false;
                        char c;
                        const auto got = ::recv(self->socket.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
                        const bool gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || ec;
                        if (auto ctx = self->watched_exchange.lock(); gone && ctx) ctx->cancel_with(kContextCanceled);
                      }));
  }

  void end_exchange() {
    exchange_since.store(0);
    watch_requested.store(false);
    watched_exchange.reset();
    if (watching) watch_stop.emit(asio::cancellation_type::terminal);
    watching = false;
  }

  void expires_after(SteadyClock::duration d) { deadline.expires_after(d, *this); }
  void expires_never() { deadline.clear(); }

  void close() {
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    deadline.cancel();
  }

  bool timed_out = false;
  std::string head_text;  // each answer's header, rendered here (see ConnectionWriter)

  // The body of a request that has none (nearly every one): kept here, so
  // such a request allocates no reader. Each exchange opens it again.
  struct NoBody final : BodyReader {
    bool closed = false;
    Task<errs::Result<std::size_t>> read_some(asio::mutable_buffer) override {
      if (closed) co_return errs::Error("nethttp: read on closed body");
      co_return std::size_t{0};
    }
    errs::Error close() override {
      closed = true;
      return {};
    }
    bool exhausted() const override { return !closed; }
  } no_body;
  // The slot the connection's coroutine runs with: emitted when an
  // exchange's context ends while its handler runs (see exchange()).
  asio::cancellation_signal cancel_handler;
  std::uint64_t exchanges = 0;
  bool handler_running = false;
};

ConnectionBody::ConnectionBody(Connection& conn, beast::flat_buffer& buffer,
                               http::request_parser<http::buffer_body>& parser, bool expect_continue, int version,
                               std::chrono::milliseconds timeout, bool& broken)
    : conn_(conn),
      stream_(conn.socket),
      timeout_(timeout),
      broken_(broken),
      buffer_(buffer),
      parser_(parser),
      expect_continue_(expect_continue),
      version_(version) {}

void ConnectionBody::expires_after_timeout() {
  if (timeout_.count() > 0) conn_.expires_after(timeout_);
}
void ConnectionBody::expires_never() { conn_.expires_never(); }

}  // namespace

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Impl(std::vector<asio::io_context*> ios, Handler h, ServerOptions o)
      : ios(std::move(ios)),
        per_thread(this->ios.size() > 1 || is_single_threaded(*this->ios.front())),
        handler(std::move(h)),
        options(o),
        acceptor(executor_for(0)) {}

  // Each context run by one thread (per_thread), or one context shared by
  // several threads, where each connection gets a strand.
  const std::vector<asio::io_context*> ios;
  const bool per_thread;
  std::size_t next_context = 0;  // on the acceptor's executor only
  Handler handler;
  ServerOptions options;
  tcp::acceptor acceptor;
  // Starts the client watches of long exchanges; runs only while some are in flight.
  asio::steady_timer sweeper{executor_for(0)};

  asio::any_io_executor executor_for(std::size_t i) const {
    auto& io = *ios[i % ios.size()];
    if (per_thread) return io.get_executor();
    return asio::make_strand(io);
  }
  std::atomic<bool> sweeping{false};
  std::atomic<int> in_flight{0};
  std::mutex mu;
  // Open client connections; at max_connections accepting waits on
  // `slot_free`, which a closing connection cancels (both on the acceptor's strand).
  std::atomic<std::size_t> open_connections{0};
  asio::steady_timer slot_free{acceptor.get_executor()};
  bool stopped = false;
  std::uint64_t next_id = 1;
  std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> connections;

  void ensure_sweeping() {
    if (sweeping.exchange(true)) return;
    sweeper.expires_after(kWatchAfter);
    sweeper.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
      if (auto self = weak.lock(); self && !ec) self->sweep();
    });
  }

  void sweep() {
    const auto due_before = steady_ns() - std::chrono::nanoseconds(kWatchAfter).count();
    std::vector<std::shared_ptr<Connection>> due;
    {
      std::lock_guard lock(mu);
      if (stopped) return;
      for (auto& [id, weak] : connections) {
        auto c = weak.lock();
        if (!c) continue;
        const auto since = c->exchange_since.load();
        if (since != 0 && since <= due_before && !c->watch_requested.exchange(true)) due.push_back(std::move(c));
      }
    }
    for (auto& c : due) asio::post(c->socket.get_executor(), [c] { c->watch_client(); });
    sweeping.store(false);
    // An exchange that began meanwhile may have seen the sweep still running.
    if (in_flight.load() > 0) ensure_sweeping();
  }

  Task<void> accept_loop() {
    SteadyClock::time_point last_warning{};
    for (;;) {
      // At the cap, the next client waits in the backlog until one leaves.
      while (open_connections.load() >= std::max<std::size_t>(options.max_connections, 1)) {
        slot_free.expires_at(SteadyClock::time_point::max());
        co_await slot_free.async_wait(kTuple);
        if (!acceptor.is_open()) co_return;
      }
      auto [ec, socket] = co_await acceptor.async_accept(executor_for(next_context++), kTuple);
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        if (ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
            ec == asio::error::no_memory) {
          // Out of descriptors: retrying at once would spin; the pending
          // client stays in the backlog until some descriptor is free.
          const auto now = SteadyClock::now();
          if (now - last_warning >= std::chrono::seconds(10)) {
            last_warning = now;
            errs::log::warn("nethttp: accept paused: " + ec.message());
          }
          asio::steady_timer pause(acceptor.get_executor(), kAcceptBackoff);
          co_await pause.async_wait(kTuple);
        }
        continue;  // transient (ECONNABORTED and the like): keep serving
      }
      // Header and body go out in separate writes; without this, Nagle's
      // algorithm holds the body back until the peer's delayed ACK.
      boost::system::error_code nodelay_ec;
      socket.set_option(tcp::no_delay(true), nodelay_ec);
      // Answers are sent straight from the handler when the socket takes
      // them (see detail/wire.hpp); a send must never block the thread.
      if (boost::system::error_code nb_ec; socket.non_blocking(true, nb_ec), nb_ec) {
        errs::log::warn("nethttp: client connection dropped: " + nb_ec.message());
        continue;
      }
      auto conn = std::make_shared<Connection>(std::move(socket));
      std::uint64_t id;
      {
        std::lock_guard lock(mu);
        if (stopped) co_return;
        id = next_id++;
        connections.emplace(id, conn);
      }
      ++open_connections;
      auto ex = conn->socket.get_executor();
      auto slot = conn->cancel_handler.slot();
      asio::co_spawn(ex, session(shared_from_this(), conn, id), asio::bind_cancellation_slot(slot, asio::detached));
    }
  }

  static Task<void> session(std::shared_ptr<Impl> self, std::shared_ptr<Connection> conn, std::uint64_t id) {
    try {
      co_await self->serve_connection(conn);
    } catch (const std::exception& e) {
      errs::log::error(std::string("nethttp: connection ended by an exception: ") + e.what());
    } catch (...) {
      errs::log::error("nethttp: connection ended by an unknown exception");
    }
    conn->close();
    {
      std::lock_guard lock(self->mu);
      self->connections.erase(id);
    }
    --self->open_connections;
    asio::post(self->acceptor.get_executor(), [self] { self->slot_free.cancel(); });
  }

  Task<void> serve_connection(const std::shared_ptr<Connection>& owner) {
    Connection& conn = *owner;
    tcp::socket& stream = conn.socket;
    // Bounded: a header, a chunk-size line with its extensions or a trailer
    // that does not fit is refused, never buffered without end.
    beast::flat_buffer buffer(options.header_limit + kBufferSlack);
    std::string remote;
    {
      boost::system::error_code ec;
      auto ep = stream.remote_endpoint(ec);
      if (!ec) remote = ep.address().to_string() + ":" + std::to_string(ep.port());
    }
    bool first = true;
    for (;;) {
      detail::request_parser parser;
      parser.header_limit(static_cast<std::uint32_t>(options.header_limit));
      parser.body_limit(boost::none);
      conn.expires_after(first ? options.header_timeout : options.idle_timeout);
      if (!first && buffer.size() == 0) co_await detail::let_others_run();
      first = false;
      detail::HeaderReader reader(stream, buffer, parser);
      for (bool done = reader.run(); !done;) {
        auto [rec, n] = co_await stream.async_read_some(reader.room(), kTuple);
        done = reader.received(rec, n);
      }
      const auto ec = reader.error();
      if (ec) {
        if (ec != http::error::end_of_stream && ec != asio::error::eof &&
            ec != asio::error::operation_aborted && ec != asio::error::connection_reset && !conn.timed_out) {
          errs::log::debug("nethttp: bad request header from " + remote + ": " + ec.message());
          co_await bad_request(conn, 11);
          co_await linger(conn);
        }
        co_return;
      }
      conn.expires_never();
      if (unframed_transfer_encoding(parser.get().base())) {
        // Read as bodiless, its body would be taken for the next request.
        co_await bad_request(conn, parser.get().version());
        co_await linger(conn);
        co_return;
      }
      if (!co_await exchange(owner, buffer, parser, remote)) {
        co_await linger(conn);
        co_return;
      }
      // A large body or header grew the buffer: give the memory back while idle.
      if (buffer.size() == 0 && buffer.capacity() > kKeptBuffer) buffer.shrink_to_fit();
    }
  }

  // The server ends the connection while the client may still be sending
  // (a body it did not read, a request it refused): closing at once would
  // answer those bytes with a reset, which can destroy the answer before the
  // client reads it. The sending side closes first; what still comes is read
  // away for a bounded time and amount, or until the client closes.
  static Task<void> linger(Connection& conn) {
    boost::system::error_code ec;
    conn.socket.shutdown(tcp::socket::shutdown_send, ec);
    if (ec || !conn.socket.is_open()) co_return;
    conn.expires_after(kLingerTime);  // the deadline closes the socket, which ends the read
    auto scratch = std::make_unique<char[]>(kLingerRead);
    std::size_t drained = 0;
    for (;;) {
      auto [rec, n] = co_await conn.socket.async_read_some(asio::buffer(scratch.get(), kLingerRead), kTuple);
      if (rec || (drained += n) > kLingerBytes) co_return;
    }
  }

  static Task<void> bad_request(Connection& conn, int version) {
    http::response<http::string_body> bad{http::status::bad_request, version};
    bad.set(http::field::content_type, "text/plain; charset=utf-8");
    bad.body() = "400 Bad Request";
    bad.keep_alive(false);
    bad.prepare_payload();
    conn.expires_after(std::chrono::seconds(5));
    co_await http::async_write(conn.socket, bad, kTuple);
  }

  // One request and its response. Returns whether the connection may be reused.
  Task<bool> exchange(std::shared_ptr<Connection> owner, beast::flat_buffer& buffer,
                      http::request_parser<http::buffer_body>& parser, const std::string& remote) {
    tcp::socket& stream = owner->socket;
    auto& head = parser.get();
    auto executor = co_await asio::this_coro::executor;

    Request req;
    req.method = head.method();
    req.method_text = std::string(head.method_string());
    req.version = head.version();
    req.remote_address = remote;
    // The header's answer implies the parser's: most requests are not
    // chunked, and the parser's flag costs no lookup.
    req.chunked = parser.chunked() && head.chunked();
    if (auto cl = parser.content_length()) req.content_length = *cl;
    // The fields move into the request below; Host is read from the parser's.
    if (auto e = parse_target(req, head.target(), first_host(head)); e) {
      http::response<http::string_body> bad{http::status::bad_request, head.version()};
      bad.keep_alive(false);
      bad.prepare_payload();
      co_await http::async_write(stream, bad, kTuple);
      co_return false;
    }
    // Only a body still to come can be waiting for a 100-continue.
    const bool expect_continue = !parser.is_done() && beast::iequals(head[http::field::expect], "100-continue");
    const bool keep_alive = parser.keep_alive();
    // The fields are taken, not copied; from here on only the parser's own
    // state (length, chunked, keep-alive) and the values above are read.
    req.headers = std::move(static_cast<http::fields&>(head));
    bool broken = false;  // the body broke the protocol (see ConnectionWriter)
    std::shared_ptr<ConnectionBody> body;
    if (parser.is_done()) {
      owner->no_body.closed = false;
      req.body = std::shared_ptr<BodyReader>(owner, &owner->no_body);
    } else {
      body = std::make_shared<ConnectionBody>(*owner, buffer, parser, expect_continue, head.version(),
                                              options.body_timeout, broken);
      req.body = body;
    }

    // A root context: nothing above the exchange ends it. It is ended
    // through cancel_with, not a cancel function: each copy of one would
    // cost an allocation, and every request makes several.
    const auto ctx = Context::background();
    const auto cancel = [c = ctx.get()] { c->cancel_with(kContextCanceled); };  // ctx outlives every use
    req.context = ctx;

    // Once the request is read, the client is watched if the exchange runs long.
    auto watch = [owner, weak_ctx = std::weak_ptr<Context>(ctx), this] {
      owner->watched_exchange = weak_ctx;
      owner->exchange_since.store(steady_ns());
      ++in_flight;
      ensure_sweeping();
    };
    if (parser.is_done())
      watch();
    else
      body->on_complete(watch);
    // Stops the watch once the handler is done (or on an early return).
    struct WatchScope {
      Impl* impl;
      Connection* conn;
      ConnectionBody* body;
      bool ended = false;
      void end() {
        if (std::exchange(ended, true)) return;
        if (body) body->on_complete(nullptr);
        if (conn->exchange_since.load() != 0) --impl->in_flight;
        conn->end_exchange();
      }
      ~WatchScope() { end(); }
    } watch_scope{this, owner.get(), body.get()};

    ConnectionWriter writer(stream, owner->head_text, req.version, keep_alive, req.method == http::verb::head, &broken);
    writer.on_failure(cancel);

    bool handler_failed = false;
    {
      // The handler runs on this coroutine, not one of its own: the end of
      // the exchange's context cancels what it awaits through the
      // connection's cancellation slot, and only while it runs.
      const auto exchange_id = ++owner->exchanges;
      owner->handler_running = true;
      Registration cancel_handler =
          ctx->on_done(executor, [weak = std::weak_ptr<Connection>(owner), exchange_id] {
            auto c = weak.lock();
            if (c && c->handler_running && c->exchanges == exchange_id)
              c->cancel_handler.emit(asio::cancellation_type::terminal);
          });
      try {
        auto task = handler(req, writer);
        co_await std::move(task);
      } catch (const std::exception& e) {
        handler_failed = true;
        errs::log::debug(std::string("nethttp: handler failed: ") + e.what());
      } catch (...) {
        handler_failed = true;
        errs::log::debug("nethttp: handler failed");
      }
      owner->handler_running = false;
      cancel_handler.reset();
      // What the handler changed of this coroutine's cancellation is undone
      // before the server goes on with the connection.
      co_await asio::this_coro::reset_cancellation_state();
      co_await asio::this_coro::throw_if_cancelled(true);
    }
    watch_scope.end();
    // A handler that fails after the header went out leaves the body
    // unfinished: drop the connection so the client sees a broken transfer.
    if (handler_failed && writer.header_sent()) {
      cancel();
      co_return false;
    }
    if (handler_failed && !writer.header_sent()) {
      writer.headers().clear();
      co_await reply(writer, 500, "text/plain; charset=utf-8", "Internal Server Error");
    }
    errs::Error finish_error;
    if (!writer.finish_now(finish_error)) finish_error = co_await writer.finish();
    cancel();
    if (finish_error || handler_failed || broken || !writer.keep_alive()) co_return false;

    // Drain what the handler left unread so the next request starts clean.
    if (!parser.is_done()) {
      if (req.content_length && *req.content_length > options.drain_limit) co_return false;
      // On the heap: in the coroutine frame it would cost every exchange.
      auto sink = std::make_unique<char[]>(8192);
      std::size_t drained = 0;
      auto drain_body = std::make_shared<ConnectionBody>(*owner, buffer, parser, false, head.version(),
                                                         options.body_timeout, broken);
      while (!parser.is_done()) {
        auto got = co_await drain_body->read_some(asio::buffer(sink.get(), 8192));
        if (!got || (drained += *got) > options.drain_limit) co_return false;
      }
    }
    co_return true;
  }
};

Server::Server(asio::io_context& io, Handler handler, ServerOptions options)
    : impl_(std::make_shared<Impl>(std::vector<asio::io_context*>{&io}, std::move(handler), options)) {}

Server::Server(const std::vector<asio::io_context*>& contexts, Handler handler, ServerOptions options)
    : impl_(contexts.empty() ? throw std::invalid_argument("nethttp: a server needs an I/O context")
                             : std::make_shared<Impl>(contexts, std::move(handler), options)) {}

Server::~Server() { stop(); }

errs::Result<asio::ip::tcp::endpoint> Server::listen(const std::string& address, unsigned short port) {
  boost::system::error_code ec;
  auto addr = asio::ip::make_address(address, ec);
  if (ec) return net_error("listen address " + address, ec);
  tcp::endpoint ep(addr, port);
  auto& a = impl_->acceptor;
  a.open(ep.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return net_error("listen " + address + ":" + std::to_string(port), ec);
  return a.local_endpoint();
}

void Server::start() {
  auto impl = impl_;
  asio::co_spawn(impl->acceptor.get_executor(), [impl]() { return impl->accept_loop(); }, asio::detached);
}

void Server::stop() {
  auto impl = impl_;
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard lock(impl->mu);
    if (impl->stopped) return;
    impl->stopped = true;
    for (auto& [id, weak] : impl->connections)
      if (auto s = weak.lock()) open.push_back(s);
  }
  asio::post(impl->acceptor.get_executor(), [impl] {
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
    impl->slot_free.cancel();
  });
  for (auto& c : open) asio::post(c->socket.get_executor(), [c] { c->close(); });
}

}  // namespace nethttp
