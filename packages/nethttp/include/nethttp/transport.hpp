// The upstream client transport: HTTP/1.1 over TCP or TLS with a keep-alive
// connection pool. Connections always go direct (no outbound proxy, whatever
// the environment says). An exchange runs on the caller's strand, so a
// proxied request never changes threads; a response body can still be closed
// from any thread to cut a transfer off (the close is posted to that strand).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errs/errs.hpp"
#include "nethttp/client.hpp"

namespace nethttp {

namespace detail {
struct Pool;
}

struct TransportOptions {
  // Name resolution and TCP connect together.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds tls_handshake_timeout{std::chrono::seconds(10)};
  // From the request being written to the final response header.
  std::chrono::milliseconds response_header_timeout{std::chrono::seconds(30)};
  // Each read of a response body must bring data within this; zero disables it.
  std::chrono::milliseconds response_body_timeout{std::chrono::seconds(60)};
  // TCP keep-alive probe period (idle time and interval); zero disables it.
  std::chrono::seconds tcp_keepalive{30};
  // How long an unused connection stays in the pool.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(90)};
  // Room for every connection the loopback server lets the page have at
  // once (ServerOptions::max_connections): a burst then reuses connections
  // instead of closing and dialing them, which would leave the machine's
  // ephemeral ports in TIME-WAIT.
  std::size_t max_idle_per_host = 128;
  std::size_t max_idle_total = 256;
  std::size_t max_response_header_bytes = 1 << 20;
  // Trust: the system store, plus extra PEM certificates (tests add their CA).
  bool system_roots = true;
  std::vector<std::string> extra_ca_pem;
  // Executor whose execution context runs the connections; when empty each
  // caller's own context is used, with a pool of its own.
  boost::asio::any_io_executor executor;
};

// The defaults above.
TransportOptions default_transport_options();

struct TransportStats {
  std::size_t idle = 0;         // connections waiting in the pool
  std::size_t dialed = 0;       // connections opened so far
  std::size_t reused = 0;       // requests served on a pooled connection
};

// Closes the idle upstream connections that any transport keeps on `ctx`:
// each keeps a read armed there, so a context run until it has no more work
// would otherwise never end.
void close_idle_connections(boost::asio::execution_context& ctx);

class ClientTransport final : public Transport {
 public:
  static errs::Result<std::shared_ptr<ClientTransport>> create(TransportOptions options = default_transport_options());
  ~ClientTransport() override;

  Task<errs::Result<IncomingResponse>> round_trip(OutgoingRequest& request, InterimHook interim = {}) override;

  // Closes every pooled connection.
  void close_idle();
  TransportStats stats() const;

 private:
  explicit ClientTransport(std::shared_ptr<detail::Pool> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<detail::Pool> shared_;
};

}  // namespace nethttp
