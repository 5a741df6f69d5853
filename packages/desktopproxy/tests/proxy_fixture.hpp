// A proxy on a real loopback server in front of a fake platform server.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "desktopproxy/proxy.hpp"
#include "nethttp/fake_upstream.hpp"
#include "nethttp/testing.hpp"
#include "nethttp/transport.hpp"

namespace proxytest {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using nethttp::testkit::FakeUpstream;
using nethttp::testkit::SeenRequest;

inline constexpr const char* kVersion = "1.2.3";

struct Options {
  bool tls = false;
  std::shared_ptr<desktoppreview::Coordinator> preview;
  // Builds the coordinator once the fake server's address is known.
  std::function<std::shared_ptr<desktoppreview::Coordinator>(const std::string& server)> make_preview;
  std::function<errs::Result<std::string>()> resolve;  // default: the fake's address
  nethttp::TransportOptions transport;
};

struct Env {
  std::unique_ptr<FakeUpstream> up;
  std::string server;  // the stored address the proxy reads
  std::shared_ptr<desktopproxy::Handler> handler;
  std::shared_ptr<nethttp::ClientTransport> transport;
  std::unique_ptr<nethttp::testkit::LiveServer> live;

  explicit Env(FakeUpstream::Handler h, Options o = {}) {
    std::optional<nethttp::testkit::TestPki> pki;
    if (o.tls) pki = nethttp::testkit::make_test_pki();
    up = std::make_unique<FakeUpstream>(std::move(h), pki);
    server = (o.tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(up->port());
    if (pki) o.transport.extra_ca_pem = {pki->ca_pem};
    auto t = nethttp::ClientTransport::create(o.transport);
    if (!t) throw std::runtime_error(t.error().text());
    transport = *t;
    desktopproxy::Config c;
    c.realm = "BUSINESS";
    c.version = kVersion;
    if (o.resolve) {
      c.resolve_server = o.resolve;
    } else {
      const std::string s = server;
      c.resolve_server = [s]() -> errs::Result<std::string> { return s; };
    }
    c.transport = transport;
    c.preview = o.make_preview ? o.make_preview(server) : o.preview;
    auto made = desktopproxy::make_proxy(std::move(c));
    if (!made) throw std::runtime_error(made.error().text());
    handler = *made;
    live = std::make_unique<nethttp::testkit::LiveServer>(handler->http(), nethttp::ServerOptions{}, 2);
  }

  // Connections run on the server's I/O context, as in the program: the pool
  // is emptied while that context still exists, then the server goes.
  ~Env() {
    handler.reset();
    transport.reset();
    live.reset();
  }

  unsigned short port() const { return live->port(); }

  errs::Result<nethttp::testkit::Response> fetch(const std::string& method, const std::string& target,
                                                 std::map<std::string, std::string> headers = {},
                                                 const std::string& body = {}) const {
    return nethttp::testkit::fetch(port(), method, target, std::move(headers), body);
  }

  // Raw request text in, every byte until the server closes out.
  std::string raw(const std::string& request, std::size_t limit = 1 << 24) const {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), port()});
    asio::write(s, asio::buffer(request));
    std::string out;
    char buf[8192];
    boost::system::error_code ec;
    while (out.size() < limit) {
      auto n = s.read_some(asio::buffer(buf), ec);
      if (ec) break;
      out.append(buf, n);
    }
    return out;
  }
};

// The proxy's own error envelope, byte for byte.
inline std::string envelope(unsigned code, const std::string& message) {
  return "{\"code\":" + std::to_string(code) + ",\"message\":" + nlohmann::json(message).dump() +
         ",\"success\":false}\n";
}

inline bool ok200(FakeUpstream::Conn& c, const SeenRequest& r) {
  return c.respond(200, {{"Content-Type", "application/json"}}, "{\"code\":200,\"path\":\"" + r.target + "\"}");
}

}  // namespace proxytest
