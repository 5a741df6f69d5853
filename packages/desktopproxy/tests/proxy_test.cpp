/*
 * Exercises the desktop proxy end to end: most tests build an Env, which puts the proxy behind a
 * live loopback server and a FakeUpstream behind the proxy. Requests go in three ways: through the
 * testkit fetch, as raw socket text when repeated headers or chunking must be exact, or straight
 * into handler->http() when the target cannot be sent over the wire. Assertions read the status,
 * the proxy's own JSON envelope as built by envelope(), and what the fake recorded in requests().
 * The MakeProxy tests call make_proxy directly and look only at the text of the first failed
 * check.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "internal.hpp"
#include "proxy_fixture.hpp"

using namespace proxytest;
using desktopproxy::Config;

namespace {

// Yields a default-constructed Error on success, so callers treat a false Error as "accepted" and
// compare text() otherwise; the Config is taken by value and moved into make_proxy.
errs::Error make_error(Config c) {
  auto h = desktopproxy::make_proxy(std::move(c));
  return h ? errs::Error{} : h.error();
}

// Baseline Config that make_proxy accepts; each case copies it and breaks exactly one field, so
// the error text names that field.
Config valid() {
  Config c;
  c.realm = "BUSINESS";
  c.version = "1.0.0";
  c.resolve_server = []() -> errs::Result<std::string> { return std::string("https://localhost"); };
  return c;
}

}  // namespace

TEST(MakeProxy, ValidatesRealmResolverAndVersion) {
  EXPECT_FALSE(make_error(valid()));
  auto admin = valid();
  admin.realm = "ADMIN";
  EXPECT_FALSE(make_error(admin));

  auto realm = valid();
  // Realm matching is case-sensitive: lower-case "business" is refused while "BUSINESS" and
  // "ADMIN" pass.
  realm.realm = "business";
  EXPECT_EQ(make_error(realm).text(), "desktopproxy: invalid application realm");

  auto resolver = valid();
  // A null std::function counts as a missing resolver.
  resolver.resolve_server = nullptr;
  EXPECT_EQ(make_error(resolver).text(), "desktopproxy: missing server resolver");
  resolver.resolve_server = []() -> errs::Result<std::string> { return std::string("https://x"); };
  EXPECT_FALSE(make_error(resolver));

  // Realm is checked before the resolver, the resolver before the version.
  auto order = valid();
  // All three fields are invalid at once, so the message returned shows which check runs first.
  order.realm = "";
  order.resolve_server = nullptr;
  order.version = "";
  EXPECT_EQ(make_error(order).text(), "desktopproxy: invalid application realm");

  // 64 characters pass and 65 fail, so the length limit is 64 inclusive. Empty text, white space
  // only, and a newline or DEL are refused. " 1.0 " passes although "  \t " fails, so surrounding
  // spaces are tolerated only when something else remains.
  struct Case {
    std::string version;
    bool ok;
  } cases[] = {
      {std::string(64, 'v'), true}, {std::string(65, 'v'), false}, {"", false},     {"  \t ", false},
      {"1.0\n", false},             {"1.0\x7f", false},            {" 1.0 ", true}, {"1.0-beta+7", true},
  };
  for (const auto& c : cases) {
    auto cfg = valid();
    cfg.version = c.version;
    const auto e = make_error(cfg);
    // The version goes into the failure message so a broken case can be identified; for accepted
    // cases e.text() is the empty Error's text.
    if (c.ok)
      EXPECT_FALSE(e) << "[" << c.version << "] " << e.text();
    else
      EXPECT_EQ(e.text(), "desktopproxy: invalid client version") << "[" << c.version << "]";
  }
}

// "/api" without a slash and "/apix/y" both get 404, so a prefix matches only when followed by a
// slash. The answer is the plain-text 404, not the JSON envelope.
TEST(Proxy, OutsideThePrefixesIs404PlainText) {
  Env env(ok200);
  for (const char* target : {"/api", "/assets/app.js", "/uploads/x", "/apix/y"}) {
    auto res = env.fetch("GET", target);
    ASSERT_TRUE(res.ok());
    EXPECT_EQ(res->status, 404u) << target;
    EXPECT_EQ(res->body, "404 page not found\n");
    EXPECT_EQ(res->headers[http::field::content_type], "text/plain; charset=utf-8");
    EXPECT_EQ(res->headers["X-Content-Type-Options"], "nosniff");
  }
  // Zero upstream requests proves these were answered by the proxy itself.
  EXPECT_EQ(env.up->requests().size(), 0u);
}

TEST(Proxy, PathSanity) {
  Env env(ok200);
  // Refused before forwarding: empty segments, dot segments literal or percent-encoded, encoded
  // slash, percent, backslash or NUL, a trailing "..", and any byte outside ASCII in path or
  // query.
  for (const char* target : {"/api/a//b", "/api/%2e%2e/x", "/api/a/./b", "/api/a/../b", "/api/a%2Fb", "/api/a%2fb",
                             "/api/a%25b", "/api/a%5Cb", "/files/%00x", "/api/x/..",
                             // raw bytes outside ASCII, in the path or the query
                             "/api/\xe4\xb8\xad\xe6\x96\x87", "/api/a\xff", "/api/a?q=\xc3\xa9"}) {
    auto res = env.fetch("GET", target);
    ASSERT_TRUE(res.ok()) << target;
    EXPECT_EQ(res->status, 400u) << target;
    EXPECT_EQ(res->body, envelope(400, "请求路径无效")) << target;
    EXPECT_EQ(res->headers[http::field::content_type], "application/json;charset=UTF-8");
    EXPECT_EQ(res->headers[http::field::cache_control], "no-store");
  }
  // A raw backslash, and a target that is not in origin form, straight to the handler.
  for (const char* target : {"/api/a\\b", "http://corvane.localhost/api/x"}) {
    auto req = nethttp::testkit::make_request("GET", target);
    auto rec = nethttp::testkit::serve(env.handler->http(), std::move(req));
    EXPECT_EQ(rec.status, 400u) << target;
    EXPECT_EQ(rec.body, envelope(400, "请求路径无效"));
  }
  // Still zero: no refused target reached upstream.
  EXPECT_EQ(env.up->requests().size(), 0u);

  // An encoded space is allowed, and the target reaches upstream byte for byte, neither decoded
  // nor re-encoded.
  auto res = env.fetch("GET", "/api/a%20b?q=1");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 200u);
  auto seen = env.up->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/api/a%20b?q=1");
}

TEST(Proxy, Methods) {
  Env env(ok200);
  // Method names compare exactly: lower-case "get" is refused like TRACE and PROPFIND.
  for (const char* m : {"TRACE", "get", "PROPFIND"}) {
    auto res = env.fetch(m, "/api/x");
    ASSERT_TRUE(res.ok());
    EXPECT_EQ(res->status, 405u) << m;
    EXPECT_EQ(res->body, envelope(405, "请求方法不支持"));
  }
  // CONNECT is injected into the handler with a path target, which a normal client would not send;
  // it also gets 405.
  auto connect = nethttp::testkit::make_request("GET", "/api/x");
  connect.method = http::verb::connect;
  connect.method_text = "CONNECT";
  auto rec = nethttp::testkit::serve(env.handler->http(), std::move(connect));
  EXPECT_EQ(rec.status, 405u);
  for (const char* m : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    auto res = env.fetch(m, "/api/x");
    ASSERT_TRUE(res.ok());
    EXPECT_EQ(res->status, 200u) << m;
  }
  // Seven allowed methods forwarded once each; none of the refused ones reached upstream.
  EXPECT_EQ(env.up->requests().size(), 7u);
}

TEST(Proxy, ServerIsReadForEveryRequest) {
  // reads is atomic and current/fail sit under mu because the resolver runs on the server's I/O
  // thread while this thread changes them.
  std::atomic<int> reads{0};
  std::mutex mu;
  std::string current;
  bool fail = false;
  Options o;
  o.resolve = [&]() -> errs::Result<std::string> {
    ++reads;
    std::lock_guard lock(mu);
    if (fail) return errs::Error("appcore: read server: disk gone");
    return current;
  };
  // The resolver is called per request, so changing current between requests redirects traffic
  // without rebuilding the proxy.
  Env env(ok200, o);
  FakeUpstream second(ok200);
  {
    std::lock_guard lock(mu);
    current = env.server;
  }
  const std::string first_stamp = env.server;
  ASSERT_EQ(env.fetch("GET", "/api/a")->status, 200u);
  {
    std::lock_guard lock(mu);
    // The new address has a trailing slash, which the resolver path accepts.
    current = "http://127.0.0.1:" + std::to_string(second.port()) + "/";
  }
  ASSERT_EQ(env.fetch("GET", "/api/b")->status, 200u);
  // One request on each fake shows the switch took effect between /api/a and /api/b.
  EXPECT_EQ(env.up->requests().size(), 1u);
  EXPECT_EQ(second.requests().size(), 1u);
  // A page still stamped for the old server is refused.
  auto stale = env.fetch("GET", "/api/c", {{"X-Desktop-Server", first_stamp}});
  EXPECT_EQ(stale->status, 409u);
  // Three reads: /api/a, /api/b and the refused /api/c, so the resolver runs even for a request
  // that is then refused.
  EXPECT_EQ(reads.load(), 3);

  {
    std::lock_guard lock(mu);
    // An http address that is not loopback resolves but fails origin validation: 502 with the
    // configuration envelope, not the upstream-unavailable one.
    current = "http://192.0.2.10";
  }
  auto bad = env.fetch("GET", "/api/d");
  EXPECT_EQ(bad->status, 502u);
  EXPECT_EQ(bad->body, envelope(502, "服务器地址配置无效"));
  {
    std::lock_guard lock(mu);
    // A resolver error gives 503 rather than 502.
    fail = true;
  }
  auto unreadable = env.fetch("GET", "/api/e");
  EXPECT_EQ(unreadable->status, 503u);
  EXPECT_EQ(unreadable->body, envelope(503, "无法读取本地服务器配置，请重启客户端后重试"));
}

// No transport is set in Config, so make_proxy supplies its own; the forwarded Host is the
// resolved hostname and port as written, not an IP.
TEST(Proxy, OwnTransportReachesTheResolvedServer) {
  FakeUpstream up(ok200);
  const std::string server = "http://localhost:" + std::to_string(up.port());
  Config c;
  c.realm = "BUSINESS";
  c.version = kVersion;
  c.resolve_server = [server]() -> errs::Result<std::string> { return server; };
  auto h = desktopproxy::make_proxy(c);
  ASSERT_TRUE(h.ok());
  nethttp::testkit::LiveServer live((*h)->http());
  auto res = nethttp::testkit::fetch(live.port(), "GET", "/files/a.png");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 200u);
  ASSERT_EQ(up.requests().size(), 1u);
  EXPECT_EQ(up.requests()[0].headers[http::field::host], "localhost:" + std::to_string(up.port()));
  // The proxy's own transport runs on the server's loop; release its
  // connections while that loop still exists.
  std::static_pointer_cast<nethttp::ClientTransport>((*h)->transport())->close_idle();
}

// A GET to the three session endpoints gets 405 even with a bearer token and no stamp; without the
// method check first it would be a stamp 409.
TEST(Proxy, AuthEndpointsArePostOnlyBeforeTheStampCheck) {
  Env env(ok200);
  for (const char* path : {"/api/auth-service/login", "/api/auth-service/saas-refresh", "/api/auth-service/service-login"}) {
    auto res = env.fetch("GET", path, {{"Authorization", "Bearer t"}});
    ASSERT_TRUE(res.ok());
    EXPECT_EQ(res->status, 405u) << path;
    EXPECT_EQ(res->body, envelope(405, "认证接口仅支持POST"));
  }
  // Other auth-service paths are ordinary.
  EXPECT_EQ(env.fetch("GET", "/api/auth-service/saas-user-info")->status, 200u);
}

TEST(Proxy, ServerStampMatrix) {
  // Same table over plain HTTP and TLS. Authorization requires a right stamp; any stamp present
  // must be right; duplicate, empty or path-carrying stamps are refused; scheme and host compare
  // case-insensitively and a trailing slash is tolerated. The login POST needs a stamp even
  // without a token.
  for (bool tls : {false, true}) {
    Options o;
    o.tls = tls;
    Env env(ok200, o);
    const std::string port = std::to_string(env.up->port());
    const std::string right = env.server;
    const std::string right_other_case = tls ? "https://LOCALHOST:" + port : "HTTP://127.0.0.1:" + port;
    const std::string wrong = tls ? "https://localhost:1" : "http://127.0.0.1:1";
    struct Case {
      std::string name;
      std::string method, path;
      std::vector<std::pair<std::string, std::string>> headers;
      unsigned status;
    } cases[] = {
        {"token without stamp", "GET", "/api/x", {{"Authorization", "Bearer t"}}, 409},
        {"token with stamp", "GET", "/api/x", {{"Authorization", "Bearer t"}, {"X-Desktop-Server", right}}, 200},
        {"stamp in other case", "GET", "/api/x", {{"Authorization", "Bearer t"}, {"X-Desktop-Server", right_other_case}}, 200},
        {"stamp with trailing slash", "GET", "/api/x", {{"Authorization", "Bearer t"}, {"X-Desktop-Server", right + "/"}}, 200},
        {"plain without stamp", "GET", "/api/x", {}, 200},
        {"plain with stamp", "GET", "/api/x", {{"X-Desktop-Server", right}}, 200},
        {"plain with wrong stamp", "GET", "/api/x", {{"X-Desktop-Server", wrong}}, 409},
        {"token with wrong stamp", "GET", "/api/x", {{"Authorization", "Bearer t"}, {"X-Desktop-Server", wrong}}, 409},
        {"two stamps", "GET", "/api/x", {{"X-Desktop-Server", right}, {"X-Desktop-Server", right}}, 409},
        {"empty stamp", "GET", "/api/x", {{"X-Desktop-Server", ""}}, 409},
        {"stamp with a path", "GET", "/api/x", {{"Authorization", "Bearer t"}, {"X-Desktop-Server", right + "/api"}}, 409},
        {"two tokens, stamp", "GET", "/api/x", {{"Authorization", "a"}, {"Authorization", "b"}, {"X-Desktop-Server", right}}, 200},
        {"login without stamp", "POST", "/api/auth-service/login", {{"Content-Type", "application/json"}}, 409},
        {"login with stamp", "POST", "/api/auth-service/login", {{"X-Desktop-Server", right}}, 200},
    };
    for (const auto& c : cases) {
      // Repeated header names need the raw client.
      std::string req = c.method + " " + c.path + " HTTP/1.1\r\nHost: corvane.localhost\r\nConnection: close\r\n";
      for (const auto& [k, v] : c.headers) req += k + ": " + v + "\r\n";
      // POST cases carry a two-byte {} body so the login case forwards a valid JSON object.
      if (c.method == "POST") req += "Content-Length: 2\r\n\r\n{}";
      else req += "\r\n";
      const auto text = env.raw(req);
      const std::string want = "HTTP/1.1 " + std::to_string(c.status);
      EXPECT_TRUE(text.starts_with(want)) << (tls ? "tls: " : "plain: ") << c.name << "\n" << text.substr(0, 200);
      // The envelope is the last bytes of the stream, so ends_with checks it exactly.
      if (c.status == 409) {
        EXPECT_TRUE(text.ends_with(envelope(409, "桌面服务器已变更或页面会话无效，请重新打开登录页面"))) << c.name;
      }
    }
  }
}

// One raw request carries every allowed header and every refused one; the test then compares the
// exact ordered list upstream saw, and the page's X-App-Client and User-Agent are replaced, not
// forwarded.
TEST(Proxy, AllowListAndClientHeaders) {
  Env env(ok200);
  const std::vector<std::pair<std::string, std::string>> allowed = {
      {"Authorization", "Bearer t"},      {"X-Platform-Code", "P1"},        {"X-Request-ID", "r-1"},
      {"Idempotency-Key", "k1"},          {"X-Idempotency-Key", "k2"},      {"X-Treatment-Entry-Version", "3"},
      {"Accept", "application/json"},     {"Accept", "text/plain"},         {"Accept-Language", "zh-CN"},
      {"Accept-Encoding", "gzip"},        {"Content-Type", "text/csv"},     {"Content-Encoding", "identity"},
      {"Range", "bytes=0-1"},             {"If-Range", "\"e\""},            {"If-Match", "\"m\""},
      {"If-None-Match", "\"n\""},         {"If-Modified-Since", "Mon, 01 Jan 2024 00:00:00 GMT"},
      {"If-Unmodified-Since", "Tue, 02 Jan 2024 00:00:00 GMT"},             {"Cache-Control", "no-cache"},
      {"Pragma", "no-cache"},             {"last-event-id", "42"},
  };
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"Cookie", "a=1"},          {"Origin", "http://corvane.localhost"}, {"Referer", "http://corvane.localhost/"},
      {"X-Desktop-Request", "1"}, {"X-Forwarded-For", "1.2.3.4"},        {"Forwarded", "for=x"},
      {"X-App-Client", "ADMIN"},  {"User-Agent", "evil"},                 {"Proxy", "x"},
      {"X-Custom", "y"},          {"X-Desktop-Preview-Ticket", "{}"},
  };
  std::string req = "POST /api/station-service/x HTTP/1.1\r\nHost: corvane.localhost\r\nConnection: close\r\n";
  req += "X-Desktop-Server: " + env.server + "\r\n";
  for (const auto& [k, v] : allowed) req += k + ": " + v + "\r\n";
  for (const auto& [k, v] : refused) req += k + ": " + v + "\r\n";
  req += "Content-Length: 5\r\n\r\nhello";
  const auto text = env.raw(req);
  ASSERT_TRUE(text.starts_with("HTTP/1.1 200")) << text;
  auto seen = env.up->requests();
  ASSERT_EQ(seen.size(), 1u);
  const auto& h = seen[0].headers;
  std::vector<std::pair<std::string, std::string>> got;
  // Names and values are collected in wire order so order is compared too.
  for (const auto& f : h) got.emplace_back(std::string(f.name_string()), std::string(f.value()));
  // Host is rewritten to the upstream's address, not the page's Host.
  std::vector<std::pair<std::string, std::string>> want = {{"Host", "127.0.0.1:" + std::to_string(env.up->port())}};
  for (const auto& [k, v] : allowed) {
    // Names are written in their canonical spelling, values in order.
    std::string name = k;
    for (const char* canon : {"X-Request-Id", "Last-Event-Id"})
      if (boost::beast::iequals(name, canon)) name = canon;
    want.emplace_back(name, v);
  }
  // After the allowed headers come X-App-Client with the configured realm, User-Agent built from
  // kVersion, then Content-Length.
  want.emplace_back("X-App-Client", "BUSINESS");
  want.emplace_back("User-Agent", std::string("CorVaneDesktop/") + kVersion);
  want.emplace_back("Content-Length", "5");
  EXPECT_EQ(got, want);
  EXPECT_EQ(seen[0].body, "hello");
}

TEST(Proxy, RedirectsRefusedAnd304Passed) {
  Env env([](FakeUpstream::Conn& c, const SeenRequest& r) {
    // The status is read from the last path segment: "/api/r/307" makes the fake answer 307.
    const unsigned status = std::stoi(r.target.substr(r.target.rfind('/') + 1));
    return c.respond(status, {{"Location", "https://elsewhere.example/"}, {"ETag", "\"v1\""}}, "", status != 304);
  });
  // Every 3xx except 304, including 300 and 399, becomes the 502 envelope with no Location passed
  // on.
  for (unsigned status : {301u, 302u, 303u, 307u, 308u, 300u, 399u}) {
    auto res = env.fetch("GET", "/api/r/" + std::to_string(status));
    ASSERT_TRUE(res.ok());
    EXPECT_EQ(res->status, 502u) << status;
    EXPECT_EQ(res->body, envelope(502, "服务器暂时不可用"));
    EXPECT_EQ(res->headers.count(http::field::location), 0u);
  }
  // 304 passes through with its ETag, still without Location.
  auto res = env.fetch("GET", "/api/r/304", {{"If-None-Match", "\"v1\""}});
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 304u);
  EXPECT_EQ(res->headers[http::field::etag], "\"v1\"");
  EXPECT_EQ(res->headers.count(http::field::location), 0u);
}

// Both Set-Cookie headers, Location and Refresh are dropped from a 200; the body and other headers
// pass unchanged.
TEST(Proxy, CookiesAndRedirectHeadersAreStripped) {
  Env env([](FakeUpstream::Conn& c, const SeenRequest&) {
    return c.respond(200,
                     {{"Set-Cookie", "SESSION=abc; Path=/"},
                      {"Set-Cookie", "other=1"},
                      {"Location", "https://elsewhere.example/"},
                      {"Refresh", "0; url=https://elsewhere.example/"},
                      {"Content-Type", "application/json"},
                      {"X-Server-Header", "kept"}},
                     "{\"code\":200}");
  });
  auto res = env.fetch("GET", "/api/x");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 200u);
  EXPECT_EQ(res->body, "{\"code\":200}");
  for (const char* gone : {"Set-Cookie", "Location", "Refresh"}) EXPECT_EQ(res->headers.count(gone), 0u) << gone;
  EXPECT_EQ(res->headers["X-Server-Header"], "kept");
  EXPECT_EQ(res->headers[http::field::content_type], "application/json");
}

// Upstream error statuses are not wrapped: a 401 and its body arrive as sent.
TEST(Proxy, ServerErrorsPassThroughUnchanged) {
  Env env([](FakeUpstream::Conn& c, const SeenRequest&) {
    return c.respond(401, {{"Content-Type", "application/json"}}, "{\"code\":401,\"message\":\"expired\"}");
  });
  auto res = env.fetch("GET", "/api/x");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 401u);
  EXPECT_EQ(res->body, "{\"code\":401,\"message\":\"expired\"}");
}

TEST(Proxy, TransportFailureIs502Envelope) {
  // The port comes from a fake that is destroyed before use, so the connection fails; the proxy
  // answers with the 502 envelope and its JSON and no-store headers.
  auto dead = std::make_unique<FakeUpstream>(ok200);
  const std::string server = "http://127.0.0.1:" + std::to_string(dead->port());
  dead.reset();
  Options o;
  o.resolve = [server]() -> errs::Result<std::string> { return server; };
  Env env(ok200, o);
  auto res = env.fetch("GET", "/api/x");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 502u);
  EXPECT_EQ(res->body, envelope(502, "服务器暂时不可用"));
  EXPECT_EQ(res->headers[http::field::content_type], "application/json;charset=UTF-8");
  EXPECT_EQ(res->headers[http::field::cache_control], "no-store");
}

// With a 300 ms header timeout the proxy stops waiting for a fake that never answers and replies
// 502.
TEST(Proxy, ResponseHeaderTimeoutIs502) {
  Options o;
  o.transport.response_header_timeout = std::chrono::milliseconds(300);
  Env env(
      [](FakeUpstream::Conn& c, const SeenRequest&) {
        // Holds the connection until the proxy drops it, so the timeout, not a closed socket, ends
        // the wait.
        c.wait_closed();
        return false;
      },
      o);
  auto res = env.fetch("GET", "/api/slow");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 502u);
  EXPECT_EQ(res->body, envelope(502, "服务器暂时不可用"));
}

TEST(Proxy, BodiesOfUnknownLengthArriveComplete) {
  // The fake answers with the received body length, so the response tail shows how many bytes
  // arrived.
  Env env([](FakeUpstream::Conn& c, const SeenRequest& r) { return c.respond(200, {}, std::to_string(r.body.size())); });
  // Chunked from the page.
  std::string req = "PUT /api/upload HTTP/1.1\r\nHost: corvane.localhost\r\nConnection: close\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  // Chunks of 5 and 6 bytes, "hello" and " world", must arrive as 11 bytes.
  auto text = env.raw(req);
  EXPECT_TRUE(text.ends_with("\r\n\r\n11")) << text;
  // A body that reports a length of zero.
  auto r = nethttp::testkit::make_request("POST", "/api/upload", {}, "");
  // The length claims 0 while the body holds 70000 bytes; upstream still receives every byte, sent
  // chunked.
  r.content_length = 0;
  const std::string payload(70000, 'p');
  r.body = std::make_shared<nethttp::StringBody>(payload);
  auto rec = nethttp::testkit::serve(env.handler->http(), std::move(r));
  EXPECT_EQ(rec.status, 200u);
  EXPECT_EQ(rec.body, "70000");
  auto seen = env.up->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, "hello world");
  EXPECT_TRUE(seen[1].chunked);
  EXPECT_EQ(seen[1].body, payload);
  // A request that has no body sends none.
  auto get = env.fetch("GET", "/api/plain");
  ASSERT_TRUE(get.ok());
  seen = env.up->requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[2].chunked);
  EXPECT_EQ(seen[2].headers.count(http::field::content_length), 0u);
}

// 64 chunks of 64 KiB make 4 MiB over TLS; the proxy keeps the Content-Length and delivers every
// byte.
TEST(Proxy, StreamsLargeDownloadsOverTls) {
  constexpr std::size_t kChunk = 64 * 1024, kChunks = 64;
  Options o;
  o.tls = true;
  Env env(
      [](FakeUpstream::Conn& c, const SeenRequest&) {
        c.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                std::to_string(kChunk * kChunks) + "\r\n\r\n");
        const std::string chunk(kChunk, 'd');
        for (std::size_t i = 0; i < kChunks; ++i)
          if (!c.write(chunk)) return false;
        return true;
      },
      o);
  auto res = env.fetch("GET", "/files/big.bin");
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->status, 200u);
  EXPECT_EQ(res->body.size(), kChunk * kChunks);
  EXPECT_EQ(res->headers[http::field::content_length], std::to_string(kChunk * kChunks));
}

TEST(Proxy, QueryWithSemicolonIsRebuilt) {
  Env env(ok200);
  // With a semicolon the query is rebuilt: the "b=2;c=3" pair is dropped, %41 becomes A and a bare
  // "z" becomes "z=".
  ASSERT_EQ(env.fetch("GET", "/api/x?b=2;c=3&a=%41&z")->status, 200u);
  ASSERT_EQ(env.fetch("GET", "/api/x?size=10&page=0")->status, 200u);
  auto seen = env.up->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/api/x?a=A&z=");
  // Without a semicolon the query is left as sent, page after size, not reordered.
  EXPECT_EQ(seen[1].target, "/api/x?size=10&page=0");
}
