// The server against hostile or broken clients, over real sockets: framing it
// cannot trust, buffers that must stay bounded, bodies that stall, and more
// clients than it serves at once.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nethttp/testing.hpp"

using namespace nethttp;
using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

namespace {

// A blocking client socket whose reads give up after `timeout`.
struct Client {
  asio::io_context io;
  tcp::socket socket{io};
  explicit Client(unsigned short port, std::chrono::milliseconds timeout = 5s) {
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  // Sends what it can; a server that refuses early may close mid-way.
  void send(std::string_view bytes) {
    boost::system::error_code ec;
    asio::write(socket, asio::buffer(bytes.data(), bytes.size()), ec);
  }
  // Everything until the server closes (or the read time-out): "" when nothing came.
  std::string read_all() {
    std::string out;
    char buf[4096];
    for (;;) {
      const auto n = ::recv(socket.native_handle(), buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Whether the server closed the connection (EOF or reset) before the read time-out.
  bool closed_by_server() {
    char buf[4096];
    for (;;) {
      const auto n = ::recv(socket.native_handle(), buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
    }
  }
};

// Records the paths it serves and echoes what it read of the body.
struct Recorder {
  std::mutex mu;
  std::vector<std::string> paths;
  std::vector<std::string> body_errors;
  Handler handler() {
    return [this](Request& r, ResponseWriter& w) -> Task<void> {
      {
        std::lock_guard lock(mu);
        paths.push_back(r.path);
      }
      auto body = co_await r.read_body(16 << 20);
      if (!body) {
        {
          std::lock_guard lock(mu);
          body_errors.push_back(body.error().text());
        }
        // Like the proxy on a failed upstream exchange: an answer of its own.
        co_await reply(w, 502, "text/plain", "upstream failed");
        co_return;
      }
      co_await reply(w, 200, "text/plain", "got " + std::to_string(body->size()));
    };
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return paths;
  }
};

}  // namespace

// A Transfer-Encoding whose last coding is not chunked leaves the body's end
// unknown; read as no body, that body would be served as a second request.
TEST(ServerLimits, TransferEncodingNotEndingInChunkedIsRefused) {
  const char* codings[] = {"gzip", "identity", "chunked, identity", "gzip, chunked, gzip"};
  for (const char* coding : codings) {
    SCOPED_TRACE(coding);
    Recorder rec;
    testkit::LiveServer srv(rec.handler());
    Client c(srv.port());
    c.send(std::string("POST /first HTTP/1.1\r\nHost: corvane.localhost\r\nTransfer-Encoding: ") + coding +
           "\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: corvane.localhost\r\n\r\n");
    const auto answer = c.read_all();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer;
    EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
    for (const auto& p : rec.seen()) EXPECT_NE(p, "/smuggled");
  }
  // Chunked as the last coding is still a body.
  Recorder rec;
  testkit::LiveServer srv(rec.handler());
  Client c(srv.port());
  c.send("POST /ok HTTP/1.1\r\nHost: corvane.localhost\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
         "3\r\nabc\r\n0\r\n\r\n");
  EXPECT_TRUE(c.read_all().starts_with("HTTP/1.1 200 OK")) ;
}

// Chunk-size lines and trailers are bounded by the header limit (plus a
// little): past it the request is answered 400 and the connection closed,
// whatever the handler meant to answer, and memory does not grow with it.
TEST(ServerLimits, OversizedChunkLinesAndTrailersGive400) {
  const std::string head = "POST /upload HTTP/1.1\r\nHost: corvane.localhost\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    std::string request;
  };
  const Case cases[] = {
      {"chunk extension", head + "3;ext=" + std::string(4 << 20, 'a') + "\r\nabc\r\n0\r\n\r\n"},
      {"trailer", head + "3\r\nabc\r\n0\r\nX-Trailer: " + std::string(200 * 1024, 'b') + "\r\n\r\n"},
      {"many trailers", head + "3\r\nabc\r\n0\r\n" + [] {
         std::string t;
         for (int i = 0; i < 20000; ++i) t += "X-T" + std::to_string(i) + ": v\r\n";
         return t;
       }() + "\r\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Recorder rec;
    testkit::LiveServer srv(rec.handler());
    Client c(srv.port());
    std::thread sender([&] { c.send(tc.request); });
    const auto answer = c.read_all();
    ::shutdown(c.socket.native_handle(), SHUT_RDWR);
    sender.join();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer.substr(0, 200);
  }
}

// A request body that stops arriving ends the connection after the body
// time-out, each read restarting it; a slow but steady body is not cut off.
TEST(ServerLimits, StalledRequestBodyTimesOut) {
  ServerOptions o;
  o.body_timeout = 1s;
  Recorder rec;
  testkit::LiveServer srv(rec.handler(), o);

  Client stalled(srv.port());
  stalled.send("POST /save HTTP/1.1\r\nHost: corvane.localhost\r\nContent-Length: 10\r\n\r\nabc");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(stalled.closed_by_server());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The handler's read fails as the connection closes (it may record it a moment later).
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard lock(rec.mu);
      if (!rec.body_errors.empty()) break;
    }
    std::this_thread::sleep_for(20ms);
  }
  {
    std::lock_guard lock(rec.mu);
    EXPECT_EQ(rec.body_errors.size(), 1u);
  }

  Client steady(srv.port());
  steady.send("POST /save HTTP/1.1\r\nHost: corvane.localhost\r\nContent-Length: 8\r\nConnection: close\r\n\r\n");
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(250ms);  // each piece well within the time-out, all of them beyond it
    steady.send("x");
  }
  EXPECT_TRUE(steady.read_all().starts_with("HTTP/1.1 200 OK"));
}

// Beyond max_connections the next client waits in the backlog, unserved,
// until one of the open connections goes.
TEST(ServerLimits, ConnectionCapHoldsFurtherClientsBack) {
  ServerOptions o;
  o.max_connections = 2;
  Recorder rec;
  testkit::LiveServer srv(rec.handler(), o);
  auto idle1 = std::make_unique<Client>(srv.port());
  Client idle2(srv.port());
  std::this_thread::sleep_for(100ms);  // both accepted

  Client waiting(srv.port(), 400ms);
  waiting.send("GET /late HTTP/1.1\r\nHost: corvane.localhost\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(waiting.read_all(), "");  // not served while two are open
  idle1.reset();
  timeval tv{5, 0};
  ::setsockopt(waiting.socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  EXPECT_TRUE(waiting.read_all().starts_with("HTTP/1.1 200 OK"));
}

namespace {
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

// Out of descriptors, accepting pauses instead of spinning on EMFILE, and
// serving resumes once descriptors are free again.
TEST(ServerLimits, DescriptorExhaustionDoesNotSpinTheAcceptLoop) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers probe memory through a pipe; with no descriptor left their
  // type checks report false errors. The plain build runs this test.
  GTEST_SKIP() << "needs a process that can run with no free descriptor";
#endif
  Recorder rec;
  testkit::LiveServer srv(rec.handler());
  // The client's socket exists before the limit drops; its connection then
  // waits in the backlog for an accept that has no descriptor to give.
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(lowest_free);  // no new descriptor can be made
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(srv.port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  std::this_thread::sleep_for(200ms);
  const double before = cpu_seconds();
  std::this_thread::sleep_for(1s);
  const double used = cpu_seconds() - before;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  ASSERT_EQ(connected, 0);
  EXPECT_LT(used, 0.3) << "the accept loop spins while descriptors are exhausted";

  // With descriptors back, the waiting client is served.
  const std::string req = "GET /after HTTP/1.1\r\nHost: corvane.localhost\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(client, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
  timeval tv{5, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string answer;
  char buf[1024];
  for (ssize_t n; (n = ::recv(client, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(client);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
}
