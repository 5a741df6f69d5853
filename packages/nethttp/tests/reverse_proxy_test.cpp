#include "nethttp/reverse_proxy.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <future>
#include <mutex>

#include "nethttp/fake_upstream.hpp"
#include "nethttp/testing.hpp"
#include "nethttp/transport.hpp"

using namespace nethttp;
using namespace std::chrono_literals;
using testkit::FakeUpstream;
using testkit::SeenRequest;

namespace {

// Sends raw request text and returns every byte received until the server
// closes the connection (or `limit` bytes arrived).
std::string raw_exchange(unsigned short port, const std::string& request, std::size_t limit = 1 << 20) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  asio::write(s, asio::buffer(request));
  std::string out;
  char buf[4096];
  boost::system::error_code ec;
  while (out.size() < limit) {
    auto n = s.read_some(asio::buffer(buf), ec);
    if (ec) break;
    out.append(buf, n);
  }
  return out;
}

// The transport makes its sockets on the server's I/O context, as in the
// program: one context holds every pending operation, so tearing it down
// cannot leave a handler that refers to a context already gone.
struct ProxyFixture {
  std::shared_ptr<ClientTransport> transport;
  std::unique_ptr<testkit::LiveServer> server;

  ProxyFixture(unsigned short upstream_port, std::function<void(ReverseProxy&)> configure = {},
               TransportOptions o = {}) {
    auto t = ClientTransport::create(o);
    if (!t) throw std::runtime_error(t.error().text());
    transport = *t;
    auto tr = transport;
    server = std::make_unique<testkit::LiveServer>(
        [tr, upstream_port, configure](Request& in, ResponseWriter& w) -> Task<void> {
          ReverseProxy p;
          p.transport = tr;
          p.rewrite = [upstream_port](ProxyRequest& pr) {
            pr.out.scheme = "http";
            pr.out.host = "127.0.0.1";
            pr.out.port = std::to_string(upstream_port);
            return errs::Error{};
          };
          if (configure) configure(p);
          co_await p.serve(in, w);
        },
        ServerOptions{}, 2);
  }
  // The server's handler holds the last reference: the transport and its
  // idle connections go with the server, before its I/O context does.
  ~ProxyFixture() {
    transport.reset();
    server.reset();
  }
  unsigned short port() const { return server->port(); }
};

}  // namespace

TEST(CleanQuery, RebuildsOnlyBrokenQueries) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a=1&b=2", "a=1&b=2"},                      // untouched, order kept
      {"b=2&a=%41", "b=2&a=%41"},                  // valid escapes untouched
      {"b=2;c=3&a=1", "a=1"},                      // the pair with ";" is dropped
      {"z=%zz&y=1&x=a+b", "x=a+b&y=1"},            // bad escape dropped, rest sorted
      {"q=a%20b&x=%", "q=a+b"},                    // re-encoded
      {"b=1&a=2&b=0;", "a=2&b=1"},                 // repeated names keep their order
      {"k&&=v&m=%2", "=v&k="},                     // bare name, empty name, bad tail
      {"%E4%B8%AD=1;", ""},                        // everything dropped
      {"%E4%B8%AD=%E6%96%87&x=%", "%E4%B8%AD=%E6%96%87"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_query(c.in), c.out) << c.in;
}

TEST(HopByHop, RemovesFixedAndConnectionNamedHeaders) {
  http::fields h;
  h.insert("Connection", "keep-alive, X-Secret");
  h.insert("Connection", "X-Other");
  h.insert("X-Secret", "1");
  h.insert("X-Other", "1");
  h.insert("Keep-Alive", "timeout=5");
  h.insert("Proxy-Authorization", "Basic x");
  h.insert("Proxy-Connection", "keep-alive");
  h.insert("TE", "trailers");
  h.insert("Trailer", "X-T");
  h.insert("Transfer-Encoding", "chunked");
  h.insert("Upgrade", "websocket");
  h.insert("Accept", "*/*");
  h.insert("Proxy", "httpoxy");  // not hop-by-hop by name; left to callers' allow-lists
  remove_hop_by_hop(h);
  std::vector<std::string> left;
  for (const auto& f : h) left.emplace_back(f.name_string());
  EXPECT_EQ(left, (std::vector<std::string>{"Accept", "Proxy"}));
}

TEST(ReverseProxy, ForwardsAndStripsHopByHopBothWays) {
  FakeUpstream up([](FakeUpstream::Conn& c, const SeenRequest&) {
    return c.write(
        "HTTP/1.1 200 OK\r\nConnection: X-Up\r\nX-Up: 1\r\nKeep-Alive: timeout=5\r\nProxy-Authenticate: Basic\r\n"
        "Trailer: X-T\r\nX-Kept: yes\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX-T: t\r\n\r\n");
  });
  ProxyFixture proxy(up.port());
  auto res = testkit::fetch(proxy.port(), "GET", "/p/a%20b?b=2;c=1&a=1",
                            {{"Connection", "X-Secret"}, {"X-Secret", "1"}, {"Keep-Alive", "1"},
                             {"Proxy-Authorization", "x"}, {"Upgrade", "websocket"}, {"X-Plain", "v"}});
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->status, 200u);
  EXPECT_EQ(res->body, "hello");
  EXPECT_EQ(res->headers["X-Kept"], "yes");
  for (const char* gone : {"X-Up", "Proxy-Authenticate", "Trailer", "X-T"})
    EXPECT_EQ(res->headers.count(gone), 0u) << gone;
  auto seen = up.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/p/a%20b?a=1");
  EXPECT_EQ(seen[0].headers["X-Plain"], "v");
  for (const char* gone : {"X-Secret", "Keep-Alive", "Proxy-Authorization", "Upgrade"})
    EXPECT_EQ(seen[0].headers.count(gone), 0u) << gone;
}

TEST(ReverseProxy, FlushesEveryChunkAtOnce) {
  std::promise<void> first_seen;
  auto seen_future = first_seen.get_future().share();
  FakeUpstream up([seen_future](FakeUpstream::Conn& c, const SeenRequest&) {
    c.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
    c.write("b\r\ndata: one\n\n\r\n");
    // The second event only goes out once the page has the first one.
    if (seen_future.wait_for(10s) != std::future_status::ready) return false;
    c.write("b\r\ndata: two\n\n\r\n0\r\n\r\n");
    return true;
  });
  ProxyFixture proxy(up.port());
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), proxy.port()});
  const std::string req = "GET /events HTTP/1.1\r\nHost: corvane.localhost\r\nConnection: close\r\n\r\n";
  asio::write(s, asio::buffer(req));
  std::string got;
  char buf[1024];
  while (got.find("data: one") == std::string::npos) {
    boost::system::error_code ec;
    auto n = s.read_some(asio::buffer(buf), ec);
    ASSERT_FALSE(ec) << ec.message();
    got.append(buf, n);
  }
  EXPECT_EQ(got.find("data: two"), std::string::npos);
  first_seen.set_value();
  boost::system::error_code ec;
  for (;;) {
    auto n = s.read_some(asio::buffer(buf), ec);
    if (ec) break;
    got.append(buf, n);
  }
  EXPECT_NE(got.find("data: two"), std::string::npos);
  EXPECT_TRUE(got.ends_with("0\r\n\r\n"));
}

TEST(ReverseProxy, InterimResponsesPassThrough) {
  FakeUpstream up([](FakeUpstream::Conn& c, const SeenRequest&) {
    c.write("HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\nX-Drop: 1\r\n\r\n");
    return c.respond(200, {}, "body");
  });
  ProxyFixture proxy(up.port(), [](ReverseProxy& p) {
    p.modify_interim = [](unsigned, http::fields& f) { f.erase("X-Drop"); };
  });
  const auto text =
      raw_exchange(proxy.port(), "GET / HTTP/1.1\r\nHost: corvane.localhost\r\nConnection: close\r\n\r\n");
  const auto early = text.find("HTTP/1.1 103");
  const auto final_ = text.find("HTTP/1.1 200");
  ASSERT_NE(early, std::string::npos) << text;
  ASSERT_NE(final_, std::string::npos) << text;
  EXPECT_LT(early, final_);
  EXPECT_NE(text.find("Link: </a.css>"), std::string::npos);
  EXPECT_EQ(text.find("X-Drop"), std::string::npos);
}

TEST(ReverseProxy, UpstreamFailureMidBodyBreaksTheTransfer) {
  FakeUpstream up([](FakeUpstream::Conn& c, const SeenRequest& r) {
    if (r.target == "/sized") {
      c.write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n0123456789");
    } else {
      c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n");
    }
    return false;  // hang up mid-body
  });
  ProxyFixture proxy(up.port());
  const auto chunked =
      raw_exchange(proxy.port(), "GET /chunked HTTP/1.1\r\nHost: corvane.localhost\r\n\r\n");
  EXPECT_NE(chunked.find("0123456789"), std::string::npos) << chunked;
  EXPECT_FALSE(chunked.ends_with("0\r\n\r\n")) << chunked;  // no clean end of body
  auto sized = testkit::fetch(proxy.port(), "GET", "/sized");
  EXPECT_FALSE(sized.ok());
}

TEST(ReverseProxy, TransportFailureUsesTheErrorHook) {
  FakeUpstream up([](FakeUpstream::Conn&, const SeenRequest&) { return false; });
  const auto dead_port = up.port();
  up.stop();
  ProxyFixture plain(dead_port);
  auto res = testkit::fetch(plain.port(), "GET", "/x");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 502u);

  ProxyFixture hooked(dead_port, [](ReverseProxy& p) {
    p.error_handler = [](Request&, ResponseWriter& w, const errs::Error& e) -> Task<void> {
      const std::string text = "failed: " + e.text();
      co_await reply(w, 599, "text/plain", text);
    };
  });
  res = testkit::fetch(hooked.port(), "GET", "/x");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 599u);
  EXPECT_TRUE(res->body.starts_with("failed: nethttp: dial tcp")) << res->body;
}

TEST(ReverseProxy, ModifyResponseFailureUsesTheErrorHook) {
  FakeUpstream up([](FakeUpstream::Conn& c, const SeenRequest&) {
    return c.respond(302, {{"Location", "https://elsewhere/"}}, "");
  });
  ProxyFixture proxy(up.port(), [](ReverseProxy& p) {
    p.modify_response = [](IncomingResponse& r) {
      return r.status == 302 ? errs::Error("no redirects") : errs::Error{};
    };
  });
  auto res = testkit::fetch(proxy.port(), "GET", "/x");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 502u);
  EXPECT_EQ(res->headers.count(http::field::location), 0u);
}

TEST(ReverseProxy, StreamsChunkedUploads) {
  FakeUpstream up([](FakeUpstream::Conn& c, const SeenRequest& r) {
    return c.respond(200, {}, std::to_string(r.body.size()));
  });
  ProxyFixture proxy(up.port());
  std::string body;
  for (int i = 0; i < 3000; ++i) body += "chunk-" + std::to_string(i) + ";";
  std::string req = "POST /up HTTP/1.1\r\nHost: corvane.localhost\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  for (std::size_t off = 0; off < body.size(); off += 1000) {
    const auto piece = body.substr(off, 1000);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", piece.size());
    req += std::string(size) + "\r\n" + piece + "\r\n";
  }
  req += "0\r\n\r\n";
  const auto text = raw_exchange(proxy.port(), req);
  EXPECT_TRUE(text.ends_with("\r\n\r\n" + std::to_string(body.size()))) << text;
  auto seen = up.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].chunked);
  EXPECT_EQ(seen[0].body, body);
}

TEST(ReverseProxy, PageAbortClosesTheUpstreamConnection) {
  std::atomic<bool> stop{false};
  FakeUpstream up([&stop](FakeUpstream::Conn& c, const SeenRequest&) {
    c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk = "4000\r\n" + std::string(0x4000, 'z') + "\r\n";
    while (!stop && c.write(chunk)) {
    }
    return false;
  });
  ProxyFixture proxy(up.port());
  {
    const auto text =
        raw_exchange(proxy.port(), "GET /download HTTP/1.1\r\nHost: corvane.localhost\r\n\r\n", 256 * 1024);
    EXPECT_GE(text.size(), 256u * 1024);
  }  // the page goes away here
  EXPECT_TRUE(up.wait_idle());
  stop = true;
  EXPECT_EQ(proxy.transport->stats().idle, 0u);
}

// A page that gives up while the server is still working: the proxy notices
// the closed socket and drops the upstream connection long before the
// response header time-out.
TEST(ReverseProxy, PageLeavingBeforeTheAnswerClosesTheUpstreamConnection) {
  FakeUpstream up([](FakeUpstream::Conn& c, const SeenRequest&) {
    c.wait_closed();  // never answers
    return false;
  });
  ProxyFixture proxy(up.port());
  {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), proxy.port()});
    asio::write(s, asio::buffer(std::string("GET /slow HTTP/1.1\r\nHost: corvane.localhost\r\n\r\n")));
    ASSERT_TRUE(up.wait_requests(1));
  }  // the page goes away here
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(up.wait_idle(std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Faults of the upstream or of the page's request that used to drop the
// page's connection without a status.
TEST(ReverseProxy, OversizedHeaderFieldsGiveAStatus) {
  FakeUpstream up([](FakeUpstream::Conn& c, const SeenRequest& r) {
    if (r.target == "/big-header") return c.respond(200, {{"X-Big", std::string(70 * 1024, 'h')}}, "ok");
    return c.respond(200, {}, std::to_string(r.body.size()));
  });
  ProxyFixture proxy(up.port());
  // An upstream header field of 64 KiB or more is an invalid answer: 502.
  auto res = testkit::fetch(proxy.port(), "GET", "/big-header");
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->status, 502u);

  // A request trailer past the limits: 400, although the upstream exchange had begun.
  for (std::size_t size : {std::size_t{70 * 1024}, std::size_t{200 * 1024}}) {
    const std::string req =
        "POST /up HTTP/1.1\r\nHost: corvane.localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
        "3\r\nabc\r\n0\r\nX-Trailer: " +
        std::string(size, 't') + "\r\n\r\n";
    const auto text = raw_exchange(proxy.port(), req);
    EXPECT_TRUE(text.starts_with("HTTP/1.1 400")) << size << ": " << text.substr(0, 200);
  }
}

// An upstream that sends a header and a little of the body, then nothing,
// does not hold the page's request beyond the body time-out.
TEST(ReverseProxy, StalledUpstreamBodyTimesOut) {
  std::promise<void> done;
  auto finished = done.get_future().share();
  FakeUpstream up([finished](FakeUpstream::Conn& c, const SeenRequest&) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
    finished.wait_for(10s);
    return false;
  });
  TransportOptions o;
  o.response_body_timeout = 300ms;
  ProxyFixture proxy(up.port(), {}, o);
  const auto start = std::chrono::steady_clock::now();
  const auto text = raw_exchange(proxy.port(), "GET /slow HTTP/1.1\r\nHost: corvane.localhost\r\n\r\n");
  const auto waited = std::chrono::steady_clock::now() - start;
  done.set_value();
  EXPECT_TRUE(text.starts_with("HTTP/1.1 200 OK")) << text;
  EXPECT_TRUE(text.ends_with("0123456789")) << text;  // cut off: no more than what came
  EXPECT_LT(waited, 5s);
}

// Many page clients at once through the default server and transport: the
// upstream connections opened stay near the number of clients served at once,
// rather than growing with every request of a burst.
TEST(ReverseProxy, ABurstReusesUpstreamConnections) {
  constexpr int kClients = 160, kRounds = 4, kInFlight = 100;
  // The upstream holds each round's answers until many requests are in
  // flight at once (or a moment has passed): a real burst.
  std::mutex mu;
  std::condition_variable cv;
  int seen = 0;
  FakeUpstream up([&](FakeUpstream::Conn& c, const SeenRequest& r) {
    const int round = std::stoi(r.target.substr(r.target.rfind('-') + 1));
    {
      std::unique_lock lock(mu);
      ++seen;
      cv.notify_all();
      cv.wait_for(lock, 2s, [&] { return seen >= (round + 1) * kInFlight; });
    }
    return c.respond(200, {}, r.target);
  });
  ProxyFixture proxy(up.port());
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&, i] {
      asio::io_context io;
      asio::ip::tcp::socket s(io);
      boost::system::error_code ec;
      s.connect({asio::ip::make_address("127.0.0.1"), proxy.port()}, ec);
      if (ec) return;
      beast::flat_buffer buffer;
      for (int k = 0; k < kRounds; ++k) {
        const std::string target = "/c" + std::to_string(i) + "-" + std::to_string(k);
        const std::string req = "GET " + target + " HTTP/1.1\r\nHost: corvane.localhost\r\n\r\n";
        asio::write(s, asio::buffer(req), ec);
        http::response<http::string_body> res;
        if (!ec) http::read(s, buffer, res, ec);
        if (ec) return;
        if (res.result_int() == 200 && res.body() == target) ++answered;
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered.load(), kClients * kRounds);
  EXPECT_LE(up.connections(), 130u);
}
