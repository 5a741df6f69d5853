// The API proxy as the benchmark sees it: the desktopproxy handler mounted
// on nethttp::Server with the real upstream transport, pointed at a local
// upstream. Prints "ready PORT" once listening; stops on SIGINT/SIGTERM.
//
//   proxy_bench --upstream http://127.0.0.1:PORT [--listen PORT] [--threads N]
//               [--serve-json TEXT]   (answer locally: the server alone)

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "desktopproxy/proxy.hpp"
#include "nethttp/server.hpp"

int main(int argc, char** argv) {
  std::string upstream;
  std::string serve_json;  // answer locally instead (measures the server alone)
  unsigned short listen_port = 0;
  int threads = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--upstream")
      upstream = argv[i + 1];
    else if (flag == "--listen")
      listen_port = static_cast<unsigned short>(std::atoi(argv[i + 1]));
    else if (flag == "--serve-json")
      serve_json = argv[i + 1];
    else if (flag == "--threads")
      threads = std::max(1, std::atoi(argv[i + 1]));
  }
  if (upstream.empty()) {
    std::fprintf(stderr, "usage: proxy_bench --upstream URL [--listen PORT] [--threads N]\n");
    return 2;
  }

  boost::asio::io_context io(threads);
  desktopproxy::Config c;
  c.realm = "BUSINESS";
  c.version = "bench";
  c.resolve_server = [upstream]() -> errs::Result<std::string> { return upstream; };
  auto handler = desktopproxy::make_proxy(c);
  if (!handler) {
    std::fprintf(stderr, "proxy_bench: %s\n", handler.error().text().c_str());
    return 1;
  }
  nethttp::Handler h = (*handler)->http();
  if (!serve_json.empty()) {
    h = [serve_json](nethttp::Request&, nethttp::ResponseWriter& w) -> nethttp::Task<void> {
      co_await nethttp::reply(w, 200, "application/json", serve_json);
    };
  }
  {
    nethttp::Server server(io, h);
    auto ep = server.listen("127.0.0.1", listen_port);
    if (!ep) {
      std::fprintf(stderr, "proxy_bench: %s\n", ep.error().text().c_str());
      return 1;
    }
    server.start();
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) {
      server.stop();
      io.stop();
    });
    std::printf("ready %u\n", static_cast<unsigned>(ep->port()));
    std::fflush(stdout);
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
    io.run();
    for (auto& t : pool) t.join();
    // The handler (and its transport) goes before the I/O context.
    handler = errs::Error("stopped");
  }
  return 0;
}
