// Upload speed into the loopback server: a client streams SIZE_MB of body
// to a handler that reads it in 64 KiB pieces and discards it. Prints the
// throughput and the number of body reads the handler made.
// Build and run: bash bench/upload-bench.sh
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "nethttp/server.hpp"

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 256;
  const std::size_t total = mb << 20;
  boost::asio::io_context io;
  std::atomic<std::size_t> reads{0}, bytes{0};
  nethttp::Server server(io, [&](nethttp::Request& r, nethttp::ResponseWriter& w) -> nethttp::Task<void> {
    std::vector<char> sink(64 * 1024);
    for (;;) {
      auto got = co_await r.body->read_some(boost::asio::buffer(sink));
      if (!got || *got == 0) break;
      ++reads;
      bytes += *got;
    }
    co_await nethttp::reply(w, 200, "text/plain", "ok");
  });
  auto ep = server.listen("127.0.0.1", 0);
  if (!ep) return 1;
  server.start();
  std::thread t([&] { io.run(); });

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(ep->port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
  const std::string head = "POST /save HTTP/1.1\r\nHost: corvane.localhost\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(total) + "\r\n\r\n";
  const auto start = std::chrono::steady_clock::now();
  ::send(fd, head.data(), head.size(), 0);
  std::vector<char> block(1 << 20, 'x');
  for (std::size_t sent = 0; sent < total;) {
    const auto n = ::send(fd, block.data(), std::min(block.size(), total - sent), 0);
    if (n <= 0) return 1;
    sent += static_cast<std::size_t>(n);
  }
  char buf[512];
  while (::recv(fd, buf, sizeof buf, 0) > 0) {
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  std::printf("upload: %zu MiB in %.2f s = %.0f MB/s; %zu body reads (%.0f bytes each)\n", mb, secs,
              static_cast<double>(total) / secs / 1e6, reads.load(),
              reads ? static_cast<double>(bytes.load()) / static_cast<double>(reads.load()) : 0.0);
  server.stop();
  io.stop();
  t.join();
  return 0;
}
