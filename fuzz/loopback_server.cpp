// The loopback server's request handling as a whole: the input is sent as
// the bytes of one client connection to a real server in this process,
// whose handler reads the body and answers in pieces.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "nethttp/server.hpp"

namespace {

struct Harness {
  boost::asio::io_context io;
  std::unique_ptr<nethttp::Server> server;
  unsigned short port = 0;
  std::thread thread;

  Harness() {
    nethttp::ServerOptions o;
    o.header_timeout = std::chrono::seconds(2);
    o.idle_timeout = std::chrono::seconds(2);
    o.body_timeout = std::chrono::milliseconds(500);
    server = std::make_unique<nethttp::Server>(
        io,
        [](nethttp::Request& r, nethttp::ResponseWriter& w) -> nethttp::Task<void> {
          auto body = co_await r.read_body(1 << 20);
          const std::string summary = r.method_text + " " + r.path + " " + std::to_string(body ? body->size() : 0);
          w.headers().set(nethttp::http::field::content_type, "text/plain");
          co_await w.write(summary);
          co_await w.flush();
          co_await w.write(std::string_view("\n"));
        },
        o);
    auto ep = server->listen("127.0.0.1", 0);
    if (!ep) std::abort();
    port = ep->port();
    server->start();
    thread = std::thread([this] { io.run(); });
    thread.detach();  // lives as long as the process
  }
};

Harness& harness() {
  static Harness* h = new Harness();
  return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& h = harness();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(h.port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::size_t sent = 0;
    while (sent < size) {
      const auto n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char buf[4096];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }
  ::close(fd);
  return 0;
}
