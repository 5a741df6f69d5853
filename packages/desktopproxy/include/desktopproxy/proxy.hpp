// The API proxy: every console request under /api/, /files/ and
// /uploads/avatars/ goes through here to the configured platform server.
// It re-checks path and method, binds credentials to the server the page was
// loaded for (the server stamp), forwards only allow-listed headers, names
// the client itself, rewrites login bodies, runs document previews through
// their own path and strips cookies and redirects from the answers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "desktoppreview/coordinator.hpp"
#include "errs/errs.hpp"
#include "nethttp/client.hpp"
#include "nethttp/http.hpp"

namespace desktopproxy {

// The paths the proxy answers (decoded, compared case-sensitively): "/api/",
// "/files/" and "/uploads/avatars/" and everything below them.
bool handles(std::string_view path);

struct Config {
  std::string realm;    // "ADMIN" or "BUSINESS"
  std::string version;  // client version, sent in the User-Agent and login bodies
  // Returns the server address or an error; read for every request.
  std::function<errs::Result<std::string>()> resolve_server;
  // Round-tripper to the server; the proxy builds its own when absent.
  std::shared_ptr<nethttp::Transport> transport;
  // Preview coordinator; without it preview requests are forwarded like any other.
  std::shared_ptr<desktoppreview::Coordinator> preview;
};

class Handler {
 public:
  // Handles one request; safe to call concurrently.
  nethttp::Task<void> serve_http(nethttp::Request& r, nethttp::ResponseWriter& w) const;

  // The handler as a nethttp::Handler (keeps this object alive).
  nethttp::Handler http() const;

  const Config& config() const { return c_; }
  const std::shared_ptr<nethttp::Transport>& transport() const { return transport_; }

  struct Private;
  Handler(Private, Config c, std::shared_ptr<nethttp::Transport> transport);

 private:
  Config c_;
  std::string user_agent_;  // "CorVaneDesktop/" and the version, sent with every request
  std::shared_ptr<nethttp::Transport> transport_;
  std::weak_ptr<const Handler> self_;
  friend errs::Result<std::shared_ptr<Handler>> make_proxy(Config c);
};

// Validates the configuration and builds the handler. Errors:
// "desktopproxy: invalid application realm", "desktopproxy: missing server
// resolver", "desktopproxy: invalid client version", or the transport's own.
errs::Result<std::shared_ptr<Handler>> make_proxy(Config c);

// The proxy's own transport: direct connections, connect and TLS handshake
// time-outs of 10 s, TCP keep-alive every 30 s, 30 s for the response
// header, no overall limit.
errs::Result<std::shared_ptr<nethttp::Transport>> make_transport();

// The error envelope: {"code":N,"message":"...","success":false} and a line feed.
nethttp::Task<void> write_error(nethttp::ResponseWriter& w, unsigned code, std::string_view message);

}  // namespace desktopproxy
