/*
 * Tests the /desktop/health endpoint. It turns the configured server into a GET on its
 * auth-service user-info path and reports reachable and message in a 200 envelope. Scripted
 * answers come from FakeTransport, and cancellation and the deadline are driven by making it hang.
 * Two tests use the real client transport over loopback sockets, run on an io_context thread. make
 * wraps a given transport in a handler, and health checks the envelope and returns its data.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "desktophost/endpoints.hpp"
#include "fakes.hpp"
#include "nethttp/transport.hpp"

namespace desktophost {
namespace {

using testing::envelope;
using testing::FakeService;
using testing::FakeTransport;

struct Health : ::testing::Test {
  nethttp::Handler make(std::shared_ptr<nethttp::Transport> t) {
    Config c;
    c.service = service;
    c.health_client.transport = std::move(t);
    return make_endpoints(c);
  }
  // Every outcome, reachable or not, comes back in a 200 envelope with an empty message; only data
  // differs.
  nlohmann::json health(const nethttp::Handler& h) {
    auto rec = testing::call(h, "GET", "/desktop/health");
    EXPECT_EQ(rec.status, 200u);
    auto env = envelope(rec);
    EXPECT_EQ(env["code"], 200);
    EXPECT_EQ(env["message"], "");
    return env["data"];
  }
  std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
};

// In these cases, reachable needs a 200, 401 or 403 status and a JSON object whose code is present
// and not null, of any type. A 500, a redirect, an array or a body over 16384 bytes is
// unreachable, and the message names the status. Every answered case must leave the body closed.
TEST_F(Health, ResultsFromFakeUpstream) {
  struct Case {
    const char* what;
    std::optional<FakeTransport::Answer> answer;
    bool reachable;
    std::string message;
  } cases[] = {
      {"401 with code", FakeTransport::Answer{401, "application/json", R"({"code":401,"message":"未登录"})"}, true,
       "网关及认证接口可达"},
      {"200 with code", FakeTransport::Answer{200, "application/json", R"({"code":200,"data":{}})"}, true,
       "网关及认证接口可达"},
      {"403 with code", FakeTransport::Answer{403, "application/json", R"({"code":"FORBIDDEN"})"}, true,
       "网关及认证接口可达"},
      {"401 code null", FakeTransport::Answer{401, "application/json", R"({"code":null})"}, false,
       "服务响应异常（HTTP 401）"},
      {"401 without code", FakeTransport::Answer{401, "application/json", R"({"message":"x"})"}, false,
       "服务响应异常（HTTP 401）"},
      {"502 html", FakeTransport::Answer{502, "text/html", "<html><body>Bad Gateway</body></html>"}, false,
       "服务响应异常（HTTP 502）"},
      {"500 with code", FakeTransport::Answer{500, "application/json", R"({"code":500})"}, false,
       "服务响应异常（HTTP 500）"},
      {"302 redirect", FakeTransport::Answer{302, "text/html", ""}, false, "服务响应异常（HTTP 302）"},
      {"200 array", FakeTransport::Answer{200, "application/json", R"([{"code":1}])"}, false,
       "服务响应异常（HTTP 200）"},
      {"200 over 16384 bytes", FakeTransport::Answer{200, "application/json", R"({"code":200,"pad":")" + std::string(16400, 'x') + "\"}"},
       false, "服务响应异常（HTTP 200）"},
      {"no response", std::nullopt, false, "无法连接认证服务"},
  };
  for (auto& c : cases) {
    auto t = std::make_shared<FakeTransport>();
    t->answer = c.answer;
    auto data = health(make(t));
    EXPECT_EQ(data["reachable"], c.reachable) << c.what;
    EXPECT_EQ(data["message"], c.message) << c.what;
    if (c.answer) {
      EXPECT_TRUE(t->body_closed) << c.what;
    }
  }
}

TEST_F(Health, RequestShape) {
  auto t = std::make_shared<FakeTransport>();
  t->answer = FakeTransport::Answer{401, "application/json", R"({"code":401})"};
  // Host case and the port text 0443 are kept as given, and the base path's trailing slash is not
  // doubled when the auth path is appended.
  service->server = "https://Ops.Example.test:0443/api/";
  health(make(t));
  ASSERT_EQ(t->seen.size(), 1u);
  const auto& rq = t->seen[0];
  EXPECT_EQ(rq.method_text, "GET");
  EXPECT_EQ(rq.scheme, "https");
  EXPECT_EQ(rq.host, "Ops.Example.test");
  EXPECT_EQ(rq.port, "0443");
  EXPECT_EQ(rq.target, "/api/auth-service/saas-user-info");
  EXPECT_EQ(rq.headers["X-App-Client"], "BUSINESS");
  EXPECT_EQ(rq.headers.count(nethttp::http::field::authorization), 0u);
  EXPECT_EQ(rq.headers.count(nethttp::http::field::cookie), 0u);
  // Exactly one header, X-App-Client, is sent, with no credentials, and the context carries a
  // deadline.
  EXPECT_EQ(std::distance(rq.headers.begin(), rq.headers.end()), 1);
  EXPECT_TRUE(t->had_deadline.at(0));

  service->info.role = "admin";
  health(make(t));
  EXPECT_EQ(t->seen.back().headers["X-App-Client"], "ADMIN");
}

// Plain http to a non-loopback address is refused by the server normaliser before any request is
// sent, and its message is reported.
TEST_F(Health, UnusableServerGivesNormaliserMessage) {
  auto t = std::make_shared<FakeTransport>();
  service->server = "http://192.0.2.10";
  auto data = health(make(t));
  EXPECT_EQ(data["reachable"], false);
  EXPECT_EQ(data["message"], "远程服务器必须使用 HTTPS；HTTP 仅限本机调试");
  EXPECT_TRUE(t->seen.empty());
}

// The fake hangs, so after 50 ms the handler is still waiting. Cancelling the context must end the
// upstream wait with kContextCanceled and still produce the connection-failure reply. The loop
// gives it up to 2 seconds.
TEST_F(Health, StopsWhenThePageAbandonsTheRequest) {
  auto t = std::make_shared<FakeTransport>();
  t->hang = true;
  auto h = make(t);
  auto req = nethttp::testkit::make_request("GET", "/desktop/health", testing::desktop_headers());
  auto [ctx, cancel] = nethttp::Context::with_cancel(nethttp::Context::background());
  req.context = ctx;
  nethttp::asio::io_context io;
  nethttp::testkit::Recorder rec;
  bool done = false;
  nethttp::asio::co_spawn(io, h(req, rec), [&](std::exception_ptr) { done = true; });
  io.run_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  cancel();
  for (int i = 0; i < 200 && !done; ++i) io.run_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(done);
  EXPECT_EQ(t->context_error.text(), nethttp::kContextCanceled);
  EXPECT_EQ(envelope(rec.result())["data"]["message"], "无法连接认证服务");
}

TEST_F(Health, OverallTimeout) {
  auto t = std::make_shared<FakeTransport>();
  t->hang = true;
  Config c;
  c.service = service;
  c.health_client.transport = t;
  // This timeout becomes the deadline that ends the hanging round trip with kDeadlineExceeded.
  c.health_client.timeout = std::chrono::milliseconds(50);
  auto data = health(make_endpoints(c));
  EXPECT_EQ(data["reachable"], false);
  EXPECT_EQ(t->context_error.text(), nethttp::kDeadlineExceeded);
}

// Over real sockets with the upstream client transport.
TEST_F(Health, RealUpstream) {
  struct Case {
    unsigned status;
    std::string type, body;
    bool reachable;
    std::string message;
  } cases[] = {
      {401, "application/json", R"({"code":401,"message":"unauthorized"})", true, "网关及认证接口可达"},
      {502, "text/html", "<html>bad gateway</html>", false, "服务响应异常（HTTP 502）"},
      {301, "text/html", "", false, "服务响应异常（HTTP 301）"},
  };
  // The upstream lambda captures c, hits and the seen strings by reference. So each case gets its
  // own server and loop thread, and the guard is dropped, the loop stopped and the thread joined
  // before the next case.
  for (auto& c : cases) {
    std::atomic<int> hits{0};
    std::string seen_path, seen_client;
    nethttp::testkit::LiveServer upstream([&](nethttp::Request& r, nethttp::ResponseWriter& w) -> nethttp::Task<void> {
      ++hits;
      seen_path = r.target;
      seen_client = std::string(r.headers["X-App-Client"]);
      // A 301 with a Location header shows that redirects are not followed, since hits stays at 1.
      if (c.status == 301) w.headers().set(nethttp::http::field::location, "/elsewhere");
      co_await nethttp::reply(w, c.status, c.type, c.body);
    });
    nethttp::asio::io_context io;
    auto work = nethttp::asio::make_work_guard(io);
    std::thread runner([&] { io.run(); });
    {
      nethttp::TransportOptions opts = nethttp::default_transport_options();
      opts.executor = io.get_executor();
      auto transport = nethttp::ClientTransport::create(opts);
      ASSERT_TRUE(transport.ok());
      service->server = "http://127.0.0.1:" + std::to_string(upstream.port());
      auto data = health(make(*transport));
      EXPECT_EQ(data["reachable"], c.reachable) << c.status;
      EXPECT_EQ(data["message"], c.message) << c.status;
      EXPECT_EQ(hits.load(), 1) << "redirects are not followed";
      EXPECT_EQ(seen_path, "/api/auth-service/saas-user-info");
      EXPECT_EQ(seen_client, "BUSINESS");
    }
    work.reset();
    io.stop();
    runner.join();
  }
}

// A refused connection gives the same message as a round trip with no response.
TEST_F(Health, UnreachableHost) {
  nethttp::asio::io_context io;
  auto work = nethttp::asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  {
    nethttp::TransportOptions opts = nethttp::default_transport_options();
    opts.executor = io.get_executor();
    auto transport = nethttp::ClientTransport::create(opts);
    ASSERT_TRUE(transport.ok());
    // Nothing listens on port 1 of the loopback address.
    service->server = "http://127.0.0.1:1";
    auto data = health(make(*transport));
    EXPECT_EQ(data["reachable"], false);
    EXPECT_EQ(data["message"], "无法连接认证服务");
  }
  work.reset();
  io.stop();
  runner.join();
}

}  // namespace
}  // namespace desktophost
