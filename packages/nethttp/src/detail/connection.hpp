// One upstream connection of the client transport: its socket (plain or
// TLS), its read buffer and parser, the time-outs of an exchange, and the
// lease that keeps a late close from touching the next exchange.
#pragma once

#include <array>
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "detail/bounded_parser.hpp"
#include "detail/lazy_deadline.hpp"
#include "errs/log.hpp"
#include "nethttp/context.hpp"
#include "nethttp/http.hpp"
#include "nethttp/threads.hpp"

namespace nethttp::detail {

using tcp = asio::ip::tcp;
namespace ssl = asio::ssl;
using SteadyClock = std::chrono::steady_clock;
inline constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Each read from the upstream asks for the room left in the connection's
// buffer (at least 512 bytes); reserving it makes body reads large.
inline constexpr std::size_t kReadBuffer = 64 * 1024;
// A body no larger than this that came in with its header is handed over
// at once, and the connection goes back to the pool before the answer.
inline constexpr std::uint64_t kBufferedBody = 16 * 1024;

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

// The request on its way out, owned by the round trip: its header as
// built and as rendered for the wire, and whether its body goes in chunks.
struct Outgoing {
  http::request<http::empty_body> message;  // its target is `target`
  std::string_view target;            // the round trip's request's
  std::string* head_text = nullptr;  // the connection's (see render)
  std::size_t head_sent = 0;         // how much of *head_text is out
  bool chunked = false;  // set with the message's Transfer-Encoding (no lookup later)

  // Renders the header into `into`: the buffer of the connection that
  // sends it, reused by each of its exchanges.
  void render(std::string& into);
};

struct Pool;

// A connection serves one exchange at a time. Everything done with it
// during an exchange runs on that exchange's strand (`home`, normally the
// server connection's own), so the proxied request never changes threads;
// closes and time-outs from elsewhere are posted there.
struct Conn : std::enable_shared_from_this<Conn> {
  Conn(std::weak_ptr<Pool> owner, const asio::any_io_executor& io, std::string key, std::string address)
      : owner(std::move(owner)),
        socket(io),
        timer(io),
        context(&asio::query(io, asio::execution::context)),
        key(std::move(key)),
        address(std::move(address)) {
    buffer.reserve(kReadBuffer);
    if (is_single_threaded(asio::query(io, asio::execution::context)))
      lazy_deadline.emplace(io, [this] {
        timeout = deadline_what;
        errs::log::debug("nethttp: upstream " + this->address + ": " + deadline_what);
        kill(deadline_what);
      });
  }

  std::weak_ptr<Pool> owner;
  // Set at checkout, before any operation of the exchange starts.
  asio::any_io_executor home;
  tcp::socket socket;
  std::unique_ptr<ssl::stream<tcp::socket&>> tls;
  std::optional<tcp::resolver> resolver;
  asio::steady_timer timer;
  // Read by timer handlers of earlier exchanges, which run on their own strand.
  std::atomic<std::uint64_t> timer_generation{0};
  const void* const context;  // the execution context of the socket: its pool
  // When one thread runs that context, the time-outs keep one wait and move
  // its deadline (see arm()); `deadline_what` names the one set last.
  std::optional<LazyDeadline> lazy_deadline;
  const char* deadline_what = nullptr;
  const std::string key;
  const std::string address;  // host:port, for error texts

  beast::flat_buffer buffer;
  std::optional<response_parser> parser;
  std::string head_text;  // the request header of the exchange (see Outgoing::render)
  // Every checkout and every release moves the lease on, so a close or a
  // cancellation aimed at an earlier exchange never touches a later one.
  std::atomic<std::uint64_t> lease{0};
  Registration cancel_registration;
  bool dead = false;
  bool closed_before_response = false;  // the peer hung up before answering (strand)
  // The exchange cannot be followed by another on this connection: a HEAD
  // (some servers send a body anyway), an interim response, a body read to
  // EOF. Bytes the server sends later would be taken for the next answer.
  bool no_reuse = false;
  std::string abort_reason;  // why the exchange was cut off (strand)
  const char* timeout = nullptr;
  SteadyClock::time_point idle_since{};
  char peek_byte = 0;  // where the pool's watch peeks (see Pool::watch_idle)
  bool watched = false;  // the pool's watch is armed (under the shard's lock)
  std::chrono::milliseconds body_timeout{0};  // per read of the response body

  // --- strand-only helpers ---

  void kill(std::string_view reason);

  void arm(std::chrono::milliseconds after, const char* what);

  void disarm();

  errs::Error failure(std::string_view what, const boost::system::error_code& ec);

  // Ends the exchange on this connection: back to the pool when it can
  // carry another request, closed otherwise.
  void release(bool reusable);

  // --- operations run on the strand ---

  Task<errs::Error> dial(std::string host, std::string port, bool use_tls, std::chrono::milliseconds connect_timeout,
                         std::chrono::milliseconds handshake_timeout, std::chrono::seconds keepalive,
                         ssl::context* tls_context);

  Task<errs::Error> write_header(Outgoing* out);
  // The fast part of write_header: sends what the socket takes at once.
  // True when done with the header (sent whole, or failed: see `e`); false
  // when send_header_rest must finish it (a full socket, or TLS).
  bool send_header_now(Outgoing* out, errs::Error& e);
  Task<errs::Error> send_header_rest(Outgoing* out);
  errs::Error header_written(const boost::system::error_code& ec);

  // Writes one piece of the body; an empty piece ends it.
  Task<errs::Error> write_body(Outgoing* out, asio::const_buffer data);

  // Writes the pieces in one write: on a plain socket straight away when it
  // takes them all, through the reactor otherwise.
  template <std::size_t N>
  Task<boost::system::error_code> send(const std::array<asio::const_buffer, N>& pieces);

  // Reads one response header. The header timer is armed on the first one
  // and runs until a final (non-1xx) header arrived.
  Task<Maybe<Head>> read_head(bool head_request, std::size_t header_limit, std::chrono::milliseconds timeout_after,
                              bool arm_timer, Outgoing* write_first);

  // Parses a body that is already whole in the read buffer into `out`.
  errs::Error take_buffered_body(std::string& out);

  Task<Maybe<BodyChunk>> read_body(asio::mutable_buffer out, std::uint64_t expected_lease);
};

using ConnPtr = std::shared_ptr<Conn>;

}  // namespace nethttp::detail
