// The loopback HTTP/1.1 server: one coroutine per connection on its own
// strand (or, over single-threaded contexts, on its context alone), keep-alive, request bodies streamed to the handler, responses
// streamed with Content-Length or chunked encoding. A request's context ends
// when the client goes away or the exchange is over.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "errs/errs.hpp"
#include "nethttp/http.hpp"

namespace nethttp {

struct ServerOptions {
  std::chrono::seconds header_timeout{30};     // to receive a request header
  std::chrono::seconds idle_timeout{120};      // between requests on a kept-alive connection
  // Each read of a request body must bring data within this; zero disables it.
  std::chrono::milliseconds body_timeout{std::chrono::seconds(60)};
  // The request line and header fields together; a chunk-size line or a
  // trailer may not go past it either.
  std::size_t header_limit = 64 * 1024;
  std::size_t drain_limit = 256 * 1024;        // unread request body drained before reuse
  // Client connections served at once; more wait in the listen backlog.
  std::size_t max_connections = 128;
};

class Server {
 public:
  Server(asio::io_context& io, Handler handler, ServerOptions options = {});
  // New connections go to the contexts in turn; each context must be run by
  // one thread only (see threads.hpp), and a connection's exchanges and
  // their upstream work stay on its context.
  Server(const std::vector<asio::io_context*>& contexts, Handler handler, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; "127.0.0.1", 0 picks an ephemeral port.
  errs::Result<asio::ip::tcp::endpoint> listen(const std::string& address, unsigned short port);
  // Starts accepting (call once after listen).
  void start();
  // Stops accepting and closes every connection.
  void stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace nethttp
