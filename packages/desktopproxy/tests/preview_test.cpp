#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read.hpp>
#include <thread>

#include "internal.hpp"
#include "proxy_fixture.hpp"

using namespace proxytest;
using namespace std::chrono_literals;
namespace dp = desktoppreview;

namespace {

const std::string kFile = "0123456789abcdef0123456789abcdef";
const std::string kCtx = "fedcba9876543210fedcba9876543210";
const std::string kToken = "eyJhbGciOi.payload.sig";
const std::string kPreparePath = "/api/knowledge-service/mine/files/" + kFile + "/preview";
const std::string kDataPath = "/knowledge-service/preview/files/" + kFile + "/" + kCtx;
const std::string kMediaPath = "/api" + kDataPath;
const std::string kCookieName = "kb_preview_v2_" + kFile;
const std::string kCookieValue = "s3cr3t-value";
const std::string kDenied = envelope(403, "预览已失效，请重新打开附件");
const std::string kUnavailable = envelope(502, "服务器暂时不可用");

std::string set_cookie(const std::string& extra = "", int max_age = 600) {
  return kCookieName + "=" + kCookieValue + "; Path=/api" + kDataPath + "; Max-Age=" + std::to_string(max_age) +
         "; Expires=Wed, 01 Jan 2031 00:00:00 GMT; Secure; HttpOnly; SameSite=Strict" + extra;
}

std::string envelope_json(const std::string& data = "{\"path\":\"" + kDataPath + "\",\"expiresAt\":\"2031-01-01T00:00:00Z\"}") {
  return "{\"code\":200,\"success\":true,\"message\":\"ok\",\"timestamp\":1700000000000,\"data\":" + data + "}";
}

std::string ticket_json(const dp::Ticket& t) {
  return "{\"document\":{\"generation\":" + std::to_string(t.document.generation) +
         ",\"serverGeneration\":" + std::to_string(t.document.server_generation) + ",\"nonce\":\"" + t.document.nonce +
         "\"},\"revision\":" + std::to_string(t.revision) + "}";
}

// What the fake server answers, chosen per test.
struct Script {
  std::mutex mu;
  std::function<bool(FakeUpstream::Conn&, const SeenRequest&)> prepare;
  std::function<bool(FakeUpstream::Conn&, const SeenRequest&)> media;
  std::atomic<bool> stop_streams{false};
};

bool valid_prepare(FakeUpstream::Conn& c, const SeenRequest&) {
  return c.respond(200, {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie()}}, envelope_json());
}

bool small_media(FakeUpstream::Conn& c, const SeenRequest&) {
  return c.respond(200, {{"Content-Type", "image/png"}, {"Set-Cookie", "tracker=1"}, {"Cache-Control", "max-age=60"}},
                   "PNGDATA");
}

// Streams until the peer is gone or the test ends.
bool endless_media(FakeUpstream::Conn& c, std::atomic<bool>& stop) {
  c.write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string chunk = "400\r\n" + std::string(0x400, 'v') + "\r\n";
  while (!stop && c.write(chunk)) std::this_thread::sleep_for(10ms);
  return false;
}

struct PreviewEnv {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::shared_ptr<dp::Coordinator> coord;
  std::unique_ptr<Env> env;
  dp::Ticket ticket;

  explicit PreviewEnv(std::chrono::milliseconds binding = 10min, Options o = {}) {
    auto sc = script;
    o.make_preview = [this](const std::string& server) {
      dp::Config c;
      c.realm = "BUSINESS";
      c.server = server;
      auto made = dp::make_coordinator(c);
      if (!made) throw std::runtime_error(made.error().text());
      coord = *made;
      return coord;
    };
    env = std::make_unique<Env>(
        [sc](FakeUpstream::Conn& c, const SeenRequest& r) {
          std::function<bool(FakeUpstream::Conn&, const SeenRequest&)> f;
          {
            std::lock_guard lock(sc->mu);
            f = r.target.find("/preview/files/") != std::string::npos ? sc->media : sc->prepare;
          }
          if (!f) return c.respond(404, {}, "");
          return f(c, r);
        },
        o);
    auto doc = coord->begin_current_document();
    if (!doc) throw std::runtime_error(doc.error().text());
    auto claimed = coord->claim_document(*doc);
    dp::Binding b;
    b.token_sha256 = dp::digest(kToken);
    b.scope_sha256 = dp::digest("scope");
    b.expires_at = dp::Clock::now() + binding;
    auto bound = coord->bind(*claimed, b);
    if (!bound) throw std::runtime_error(bound.error().text());
    ticket = *bound;
  }
  ~PreviewEnv() { script->stop_streams = true; }

  void on_prepare(std::function<bool(FakeUpstream::Conn&, const SeenRequest&)> f) {
    std::lock_guard lock(script->mu);
    script->prepare = std::move(f);
  }
  void on_media(std::function<bool(FakeUpstream::Conn&, const SeenRequest&)> f) {
    std::lock_guard lock(script->mu);
    script->media = std::move(f);
  }
  void stream_media() {
    // Weak: the script owns this callback, a strong capture would keep it alive forever.
    std::weak_ptr<Script> weak = script;
    on_media([weak](FakeUpstream::Conn& c, const SeenRequest&) {
      auto sc = weak.lock();
      return sc ? endless_media(c, sc->stop_streams) : false;
    });
  }

  std::map<std::string, std::string> prepare_headers() const {
    return {{"Authorization", "Bearer " + kToken},
            {"X-Desktop-Server", env->server},
            {"X-Desktop-Preview-Ticket", ticket_json(ticket)}};
  }
  errs::Result<nethttp::testkit::Response> prepare(std::map<std::string, std::string> extra = {},
                                                   const std::string& path = kPreparePath) const {
    auto h = prepare_headers();
    for (auto& [k, v] : extra) h[k] = v;
    return env->fetch("POST", path, h);
  }
  errs::Result<nethttp::testkit::Response> media(const std::string& method = "GET",
                                                 std::map<std::string, std::string> headers = {}) const {
    if (!headers.count("Cookie")) headers["Cookie"] = kCookieName + "=" + kCookieValue;
    return env->fetch(method, kMediaPath, headers);
  }

  dp::State state() const { return coord->state(); }
  // Operations end on the proxy's own threads; wait for the count to settle.
  bool pending_becomes(int n, std::chrono::milliseconds within = 5s) const {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
      if (coord->state().pending_close == n) return true;
      std::this_thread::sleep_for(5ms);
    }
    return coord->state().pending_close == n;
  }

  // A media request on a raw socket, read until the proxy ends it.
  struct Streamed {
    std::size_t bytes = 0;
    bool clean_end = false;
    std::string head;
  };
  Streamed stream_media_raw(std::function<void(std::size_t)> on_progress = {}) const {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), env->port()});
    const std::string req = "GET " + kMediaPath + " HTTP/1.1\r\nHost: corvane.localhost\r\nCookie: " + kCookieName +
                            "=" + kCookieValue + "\r\n\r\n";
    asio::write(s, asio::buffer(req));
    Streamed out;
    std::string all;
    char buf[8192];
    boost::system::error_code ec;
    for (;;) {
      auto n = s.read_some(asio::buffer(buf), ec);
      if (ec) break;
      all.append(buf, n);
      out.bytes = all.size();
      if (on_progress) on_progress(all.size());
      if (all.ends_with("\r\n0\r\n\r\n")) {
        out.clean_end = true;
        break;
      }
    }
    out.head = all.substr(0, all.find("\r\n\r\n"));
    return out;
  }
};

}  // namespace

TEST(Preview, PrepareThenMedia) {
  PreviewEnv p;
  p.on_prepare(valid_prepare);
  p.on_media(small_media);
  auto res = p.prepare();
  ASSERT_TRUE(res.ok());
  ASSERT_EQ(res->status, 200u) << res->body;
  EXPECT_EQ(res->body, envelope_json());
  EXPECT_EQ(res->headers[http::field::set_cookie], set_cookie());
  EXPECT_EQ(res->headers.count(http::field::set_cookie), 1u);
  EXPECT_EQ(res->headers[http::field::cache_control], "no-store");
  EXPECT_EQ(p.state().grants, 1);
  EXPECT_TRUE(p.pending_becomes(0));

  // The web view fetches the preview address with the cookie only; a stray
  // bearer token (with its stamp) is not passed on either.
  auto m = p.media("GET", {{"Cookie", "other=1; " + kCookieName + "=" + kCookieValue + "; x=2"},
                           {"Authorization", "Bearer " + kToken},
                           {"X-Desktop-Server", p.env->server}});
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->status, 200u);
  EXPECT_EQ(m->body, "PNGDATA");
  EXPECT_EQ(m->headers.count(http::field::set_cookie), 0u);
  EXPECT_EQ(m->headers[http::field::cache_control], "no-store");
  // The grant is not used up.
  auto head = p.media("HEAD");
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(head->status, 200u);
  EXPECT_TRUE(p.pending_becomes(0));

  auto seen = p.env->up->requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, kPreparePath);
  EXPECT_EQ(seen[0].headers[http::field::authorization], "Bearer " + kToken);
  EXPECT_EQ(seen[0].headers[http::field::accept_encoding], "identity");
  EXPECT_EQ(seen[0].headers.count("X-Desktop-Preview-Ticket"), 0u);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(seen[i].target, kMediaPath);
    EXPECT_EQ(seen[i].headers.count(http::field::authorization), 0u);
    EXPECT_EQ(seen[i].headers.count(http::field::cookie), 1u);
    EXPECT_EQ(seen[i].headers[http::field::cookie], kCookieName + "=" + kCookieValue);
  }
}

TEST(Preview, PrepareRefusals) {
  PreviewEnv p;
  p.on_prepare(valid_prepare);
  const std::string upper_file = "0123456789ABCDEF0123456789abcdef";
  auto stale = p.ticket;
  stale.revision += 1;
  std::string long_ticket = ticket_json(p.ticket);
  long_ticket.insert(1, 513 - long_ticket.size(), ' ');
  ASSERT_EQ(long_ticket.size(), 513u);
  std::string dup = ticket_json(p.ticket);
  dup.insert(dup.size() - 1, ",\"Revision\":" + std::to_string(p.ticket.revision));
  std::string extra = ticket_json(p.ticket);
  extra.insert(extra.size() - 1, ",\"extra\":1");
  struct Case {
    std::string name;
    std::string method, path;
    std::map<std::string, std::string> headers;
  } cases[] = {
      {"GET of the prepare address", "GET", kPreparePath, {}},
      {"bare query", "POST", kPreparePath + "?", {}},
      {"query", "POST", kPreparePath + "?a=1", {}},
      {"escaped path", "POST", "/api/knowledge-service/mine/files/%30123456789abcdef0123456789abcdef/preview", {}},
      {"upper-case file id", "POST", "/api/knowledge-service/admin/files/" + upper_file + "/preview", {}},
      {"lower-case scheme word", "POST", kPreparePath, {{"Authorization", "bearer " + kToken}}},
      {"token with a tab", "POST", kPreparePath, {{"Authorization", "Bearer a\tb"}}},
      {"other token", "POST", kPreparePath, {{"Authorization", "Bearer other"}}},
      {"ticket of 513 bytes", "POST", kPreparePath, {{"X-Desktop-Preview-Ticket", long_ticket}}},
      {"ticket with Revision twice", "POST", kPreparePath, {{"X-Desktop-Preview-Ticket", dup}}},
      {"ticket with an extra member", "POST", kPreparePath, {{"X-Desktop-Preview-Ticket", extra}}},
      {"ticket not JSON", "POST", kPreparePath, {{"X-Desktop-Preview-Ticket", "ticket"}}},
      {"stale ticket", "POST", kPreparePath, {{"X-Desktop-Preview-Ticket", ticket_json(stale)}}},
  };
  for (const auto& c : cases) {
    auto h = p.prepare_headers();
    for (auto& [k, v] : c.headers) h[k] = v;
    auto res = p.env->fetch(c.method, c.path, h);
    ASSERT_TRUE(res.ok()) << c.name;
    EXPECT_EQ(res->status, 403u) << c.name;
    EXPECT_EQ(res->body, kDenied) << c.name;
  }
  // Header counts need the raw client: no ticket, two tickets.
  auto raw_prepare = [&](const std::string& ticket_lines) {
    std::string req = "POST " + kPreparePath + " HTTP/1.1\r\nHost: corvane.localhost\r\nConnection: close\r\n";
    req += "Authorization: Bearer " + kToken + "\r\nX-Desktop-Server: " + p.env->server + "\r\n" + ticket_lines;
    req += "Content-Length: 0\r\n\r\n";
    return p.env->raw(req);
  };
  EXPECT_TRUE(raw_prepare("").starts_with("HTTP/1.1 403"));
  const std::string line = "X-Desktop-Preview-Ticket: " + ticket_json(p.ticket) + "\r\n";
  EXPECT_TRUE(raw_prepare(line + line).starts_with("HTTP/1.1 403"));
  EXPECT_TRUE(raw_prepare(line).starts_with("HTTP/1.1 200"));

  EXPECT_EQ(p.env->up->requests().size(), 1u);
  EXPECT_TRUE(p.pending_becomes(0));
}

TEST(Preview, MediaRefusals) {
  PreviewEnv p;
  p.on_prepare(valid_prepare);
  p.on_media(small_media);
  ASSERT_EQ(p.prepare()->status, 200u);
  const std::string good = kCookieName + "=" + kCookieValue;
  struct Case {
    std::string name;
    std::string method, path, cookie;
  } cases[] = {
      {"POST to the media address", "POST", kMediaPath, good},
      {"upper-case file id", "GET", "/api/knowledge-service/preview/files/" + std::string("0123456789ABCDEF0123456789abcdef") + "/" + kCtx, good},
      {"extra segment", "GET", kMediaPath + "/x", good},
      {"short form", "GET", "/api/knowledge-service/preview/files/" + kFile, good},
      {"query", "GET", kMediaPath + "?t=1", good},
      {"no cookie", "GET", kMediaPath, "other=1"},
      {"two preview cookies", "GET", kMediaPath, good + "; " + kCookieName + "=other"},
      {"wrong cookie value", "GET", kMediaPath, kCookieName + "=guess"},
      {"unknown context", "GET", "/api/knowledge-service/preview/files/" + kFile + "/" + std::string(32, 'a'), good},
  };
  for (const auto& c : cases) {
    auto res = p.env->fetch(c.method, c.path, {{"Cookie", c.cookie}});
    ASSERT_TRUE(res.ok()) << c.name;
    EXPECT_EQ(res->status, 403u) << c.name;
    EXPECT_EQ(res->body, kDenied) << c.name;
  }
  // Nine Cookie lines, and two lines each holding the preview cookie.
  auto raw_media = [&](const std::string& cookie_lines) {
    return p.env->raw("GET " + kMediaPath + " HTTP/1.1\r\nHost: corvane.localhost\r\nConnection: close\r\n" +
                      cookie_lines + "\r\n");
  };
  std::string nine;
  for (int i = 0; i < 8; ++i) nine += "Cookie: c" + std::to_string(i) + "=1\r\n";
  EXPECT_TRUE(raw_media(nine + "Cookie: " + good + "\r\n").starts_with("HTTP/1.1 403"));
  EXPECT_TRUE(raw_media(nine.substr(0, nine.size()) + "").starts_with("HTTP/1.1 403"));
  EXPECT_TRUE(raw_media("Cookie: " + good + "\r\nCookie: " + good + "\r\n").starts_with("HTTP/1.1 403"));
  // Eight lines with the cookie among them pass.
  std::string eight;
  for (int i = 0; i < 7; ++i) eight += "Cookie: c" + std::to_string(i) + "=1\r\n";
  EXPECT_TRUE(raw_media(eight + "Cookie: " + good + "\r\n").starts_with("HTTP/1.1 200"));
  EXPECT_EQ(p.env->up->requests().size(), 2u);
  EXPECT_TRUE(p.pending_becomes(0));
}

TEST(Preview, PrepareAnswersThatBreakTheRulesAre502WithoutAGrant) {
  PreviewEnv p;
  const std::string big_message(17000, 'm');
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  } cases[] = {
      {"Max-Age 601", {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie("", 601)}}, envelope_json()},
      {"Domain", {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie("; Domain=corvane.localhost")}}, envelope_json()},
      {"second cookie",
       {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie()}, {"Set-Cookie", "other=1; Path=/"}},
       envelope_json()},
      {"Secure with a value",
       {{"Content-Type", "application/json"},
        {"Set-Cookie", kCookieName + "=" + kCookieValue + "; Path=/api" + kDataPath +
                           "; Max-Age=600; Expires=Wed, 01 Jan 2031 00:00:00 GMT; Secure=1; HttpOnly; SameSite=Strict"}},
       envelope_json()},
      {"no cookie", {{"Content-Type", "application/json"}}, envelope_json()},
      {"data is an array", {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie()}}, envelope_json("[]")},
      {"too long",
       {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie()}},
       "{\"code\":200,\"success\":true,\"message\":\"" + big_message + "\",\"data\":{\"path\":\"" + kDataPath +
           "\",\"expiresAt\":\"2031-01-01T00:00:00Z\"}}"},
      {"no expiry", {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie()}},
       envelope_json("{\"path\":\"" + kDataPath + "\"}")},
      {"expiry not a time", {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie()}},
       envelope_json("{\"path\":\"" + kDataPath + "\",\"expiresAt\":\"tomorrow\"}")},
      {"other path", {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie()}},
       envelope_json("{\"path\":\"/knowledge-service/preview/files/" + kFile + "/" + std::string(32, 'b') +
                    "\",\"expiresAt\":\"2031-01-01T00:00:00Z\"}")},
      {"code 500", {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie()}},
       "{\"code\":500,\"success\":true,\"data\":{\"path\":\"" + kDataPath + "\",\"expiresAt\":\"2031-01-01T00:00:00Z\"}}"},
      {"not success", {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie()}},
       "{\"code\":200,\"success\":false,\"data\":{\"path\":\"" + kDataPath + "\",\"expiresAt\":\"2031-01-01T00:00:00Z\"}}"},
      {"unknown member", {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie()}},
       "{\"code\":200,\"success\":true,\"extra\":1,\"data\":{\"path\":\"" + kDataPath +
           "\",\"expiresAt\":\"2031-01-01T00:00:00Z\"}}"},
      {"names repeated in other case", {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie()}},
       "{\"code\":200,\"Code\":200,\"success\":true,\"data\":{\"path\":\"" + kDataPath +
           "\",\"expiresAt\":\"2031-01-01T00:00:00Z\"}}"},
      {"text/plain", {{"Content-Type", "text/plain"}, {"Set-Cookie", set_cookie()}}, envelope_json()},
      {"gzip", {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}, {"Set-Cookie", set_cookie()}}, envelope_json()},
  };
  for (const auto& c : cases) {
    const auto headers = c.headers;
    const auto body = c.body;
    p.on_prepare([headers, body](FakeUpstream::Conn& conn, const SeenRequest&) { return conn.respond(200, headers, body); });
    auto res = p.prepare();
    ASSERT_TRUE(res.ok()) << c.name;
    EXPECT_EQ(res->status, 502u) << c.name;
    EXPECT_EQ(res->body, kUnavailable) << c.name;
    EXPECT_EQ(res->headers.count(http::field::set_cookie), 0u) << c.name;
    EXPECT_EQ(p.state().grants, 0) << c.name;
    EXPECT_TRUE(p.pending_becomes(0)) << c.name;
  }
  // Mixed-case member names that are not repeated are matched to the record.
  p.on_prepare([](FakeUpstream::Conn& conn, const SeenRequest&) {
    const std::string body = "{\"CODE\":200,\"Success\":true,\"Data\":{\"Path\":\"" + kDataPath +
                             "\",\"ExpiresAt\":\"2031-01-01T00:00:00.123+08:00\"}}";
    return conn.respond(200, {{"Content-Type", "application/json;charset=UTF-8"}, {"Set-Cookie", set_cookie()}}, body);
  });
  auto res = p.prepare();
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 200u) << res->body;
  EXPECT_EQ(p.state().grants, 1);
}

TEST(Preview, OtherPrepareStatusesPassWithoutCookie) {
  PreviewEnv p;
  const std::string body = "{\"code\":403,\"message\":\"无权预览\",\"success\":false}";
  p.on_prepare([body](FakeUpstream::Conn& c, const SeenRequest&) {
    return c.respond(403, {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie()}}, body);
  });
  auto res = p.prepare();
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 403u);
  EXPECT_EQ(res->body, body);
  EXPECT_EQ(res->headers.count(http::field::set_cookie), 0u);
  EXPECT_EQ(res->headers[http::field::cache_control], "no-store");
  EXPECT_EQ(p.state().grants, 0);
  EXPECT_TRUE(p.pending_becomes(0));
}

TEST(Preview, InterimResponsesLoseCookiesAndRedirects) {
  PreviewEnv p;
  p.on_prepare(valid_prepare);
  p.on_media([](FakeUpstream::Conn& c, const SeenRequest&) {
    c.write("HTTP/1.1 103 Early Hints\r\nSet-Cookie: a=1\r\nLocation: /x\r\nLink: </v.css>; rel=preload\r\n\r\n");
    return c.respond(200, {}, "V");
  });
  ASSERT_EQ(p.prepare()->status, 200u);
  const auto text = p.env->raw("GET " + kMediaPath + " HTTP/1.1\r\nHost: corvane.localhost\r\nConnection: close\r\nCookie: " +
                               kCookieName + "=" + kCookieValue + "\r\n\r\n");
  ASSERT_TRUE(text.starts_with("HTTP/1.1 103")) << text;
  EXPECT_NE(text.find("Link: </v.css>"), std::string::npos);
  EXPECT_EQ(text.find("Set-Cookie"), std::string::npos) << text;
  EXPECT_EQ(text.find("Location"), std::string::npos) << text;
  EXPECT_TRUE(p.pending_becomes(0));
}

TEST(Preview, MediaFetchStopsWhenTheGrantExpires) {
  PreviewEnv p;
  // A grant of one second.
  p.on_prepare([](FakeUpstream::Conn& c, const SeenRequest&) {
    return c.respond(200, {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie("", 1)}}, envelope_json());
  });
  p.stream_media();
  ASSERT_EQ(p.prepare()->status, 200u);
  const auto streamed = p.stream_media_raw();
  EXPECT_TRUE(streamed.head.starts_with("HTTP/1.1 200")) << streamed.head;
  EXPECT_GT(streamed.bytes, streamed.head.size());
  EXPECT_FALSE(streamed.clean_end);  // the page sees a broken transfer
  EXPECT_TRUE(p.pending_becomes(0));
  EXPECT_TRUE(p.env->up->wait_idle());
  // The grant is gone: the next fetch is refused.
  auto again = p.media();
  EXPECT_EQ(again->status, 403u);
}

TEST(Preview, RevocationStopsATransferInFlight) {
  PreviewEnv p;
  p.on_prepare(valid_prepare);
  p.stream_media();
  ASSERT_EQ(p.prepare()->status, 200u);
  std::atomic<bool> revoked{false};
  const auto streamed = p.stream_media_raw([&](std::size_t bytes) {
    if (bytes > 16 * 1024 && !revoked.exchange(true)) {
      EXPECT_TRUE(p.coord->invalidate(p.ticket).ok());
    }
  });
  EXPECT_TRUE(revoked.load());
  EXPECT_FALSE(streamed.clean_end);
  EXPECT_TRUE(p.pending_becomes(0));
  EXPECT_EQ(p.state().grants, 0);
}

TEST(Preview, PageAbortingADownloadFinishesTheOperation) {
  PreviewEnv p;
  p.on_prepare(valid_prepare);
  p.stream_media();
  ASSERT_EQ(p.prepare()->status, 200u);
  {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), p.env->port()});
    const std::string req = "GET " + kMediaPath + " HTTP/1.1\r\nHost: corvane.localhost\r\nCookie: " + kCookieName + "=" +
                            kCookieValue + "\r\n\r\n";
    asio::write(s, asio::buffer(req));
    std::string got(32 * 1024, '\0');
    boost::asio::read(s, asio::buffer(got));
    EXPECT_EQ(p.state().pending_close, 1);
  }  // the page goes away mid-transfer
  EXPECT_TRUE(p.pending_becomes(0));
  EXPECT_TRUE(p.env->up->wait_idle());
  EXPECT_EQ(p.state().grants, 1);  // the grant itself lives on
}

TEST(Preview, RevocationDuringThePrepareCallIs502) {
  PreviewEnv p;
  auto coord = p.coord;
  auto ticket = p.ticket;
  p.on_prepare([coord, ticket](FakeUpstream::Conn& c, const SeenRequest&) {
    coord->invalidate(ticket);  // the page logs out while the server works
    std::this_thread::sleep_for(50ms);
    return c.respond(200, {{"Content-Type", "application/json"}, {"Set-Cookie", set_cookie()}}, envelope_json());
  });
  auto res = p.prepare();
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 502u);
  EXPECT_EQ(res->body, kUnavailable);
  EXPECT_EQ(p.state().grants, 0);
  EXPECT_TRUE(p.pending_becomes(0));
}

TEST(Preview, TransportFailuresFinishTheOperation) {
  Options o;
  o.transport.response_header_timeout = 300ms;
  PreviewEnv p(10min, o);
  p.on_prepare(valid_prepare);
  ASSERT_EQ(p.prepare()->status, 200u);
  p.on_media([](FakeUpstream::Conn& c, const SeenRequest&) {
    c.wait_closed();  // never answers
    return false;
  });
  auto slow = p.media();
  EXPECT_EQ(slow->status, 502u);
  EXPECT_TRUE(p.pending_becomes(0));
  p.on_media([](FakeUpstream::Conn& c, const SeenRequest&) {
    return c.respond(302, {{"Location", "https://elsewhere.example/"}}, "");
  });
  auto redirected = p.media();
  EXPECT_EQ(redirected->status, 502u);
  EXPECT_TRUE(p.pending_becomes(0));
  p.env->up->stop();
  auto down = p.media();
  EXPECT_EQ(down->status, 502u);
  auto prep = p.prepare();
  EXPECT_EQ(prep->status, 502u);
  EXPECT_TRUE(p.pending_becomes(0));
}

namespace {

// An in-memory transport whose bodies fail to close when told so.
class StubBody final : public nethttp::BodyReader {
 public:
  StubBody(std::string data, bool close_fails) : data_(std::move(data)), close_fails_(close_fails) {}
  nethttp::Task<errs::Result<std::size_t>> read_some(asio::mutable_buffer out) override {
    const auto n = std::min(out.size(), data_.size() - offset_);
    std::memcpy(out.data(), data_.data() + offset_, n);
    offset_ += n;
    co_return n;
  }
  errs::Error close() override { return close_fails_ ? errs::Error("stub: close failed") : errs::Error{}; }

 private:
  std::string data_;
  std::size_t offset_ = 0;
  bool close_fails_;
};

class StubTransport final : public nethttp::Transport {
 public:
  explicit StubTransport(bool close_fails) : close_fails_(close_fails) {}
  nethttp::Task<errs::Result<nethttp::IncomingResponse>> round_trip(nethttp::OutgoingRequest& r,
                                                                    nethttp::InterimHook) override {
    nethttp::IncomingResponse res;
    res.status = 200;
    res.headers.set(http::field::content_type, "application/json");
    std::string body = "media";
    if (r.target.ends_with("/preview")) {
      res.headers.set(http::field::set_cookie, set_cookie());
      body = envelope_json();
    }
    res.body = std::make_shared<StubBody>(body, close_fails_);
    co_return res;
  }

 private:
  bool close_fails_;
};

// Runs the handler on a private loop and stops once it returned: an
// operation left unfinished keeps its deadline timer pending.
// The loop must outlive the coordinator: an unfinished operation's timer lives on it.
nethttp::testkit::Recorded serve_once(asio::io_context& io, const nethttp::Handler& handler, nethttp::Request request) {
  io.restart();
  nethttp::testkit::Recorder rec;
  asio::co_spawn(io, handler(request, rec), [&](std::exception_ptr) { io.stop(); });
  io.run();
  return rec.result();
}

}  // namespace

TEST(Preview, ABodyWhoseCloseFailedDoesNotFinishTheOperation) {
  asio::io_context io;
  for (bool close_fails : {false, true}) {
    dp::Config dc;
    dc.realm = "BUSINESS";
    dc.server = "https://platform.example";
    auto coord = *dp::make_coordinator(dc);
    auto doc = *coord->begin_current_document();
    auto ticket = *coord->claim_document(doc);
    ticket = *coord->bind(ticket, dp::Binding{dp::digest(kToken), dp::digest("s"), dp::Clock::now() + 10min});
    desktopproxy::Config c;
    c.realm = "BUSINESS";
    c.version = kVersion;
    c.resolve_server = []() -> errs::Result<std::string> { return std::string("https://platform.example"); };
    c.transport = std::make_shared<StubTransport>(close_fails);
    c.preview = coord;
    auto h = *desktopproxy::make_proxy(c);

    auto prep = nethttp::testkit::make_request("POST", kPreparePath,
                                               {{"Authorization", "Bearer " + kToken},
                                                {"X-Desktop-Server", "https://platform.example"},
                                                {"X-Desktop-Preview-Ticket", ticket_json(ticket)}});
    auto rec = serve_once(io, h->http(), std::move(prep));
    if (close_fails) {
      EXPECT_EQ(rec.status, 502u);
      EXPECT_EQ(coord->state().pending_close, 1);
      EXPECT_EQ(coord->state().grants, 0);
      coord->close();
      continue;
    }
    EXPECT_EQ(rec.status, 200u) << rec.body;
    EXPECT_EQ(coord->state().pending_close, 0);
    auto media = nethttp::testkit::make_request("GET", kMediaPath, {{"Cookie", kCookieName + "=" + kCookieValue}});
    rec = serve_once(io, h->http(), std::move(media));
    EXPECT_EQ(rec.status, 200u);
    EXPECT_EQ(rec.body, "media");
    EXPECT_EQ(coord->state().pending_close, 0);
  }
  // Media with a body that cannot be closed stays counted.
  dp::Config dc;
  dc.realm = "BUSINESS";
  dc.server = "https://platform.example";
  auto coord = *dp::make_coordinator(dc);
  auto ticket = *coord->claim_document(*coord->begin_current_document());
  ticket = *coord->bind(ticket, dp::Binding{dp::digest(kToken), dp::digest("s"), dp::Clock::now() + 10min});
  desktopproxy::Config c;
  c.realm = "BUSINESS";
  c.version = kVersion;
  c.resolve_server = []() -> errs::Result<std::string> { return std::string("https://platform.example"); };
  c.preview = coord;
  c.transport = std::make_shared<StubTransport>(false);
  auto good = *desktopproxy::make_proxy(c);
  auto prep = nethttp::testkit::make_request("POST", kPreparePath,
                                             {{"Authorization", "Bearer " + kToken},
                                              {"X-Desktop-Server", "https://platform.example"},
                                              {"X-Desktop-Preview-Ticket", ticket_json(ticket)}});
  ASSERT_EQ(serve_once(io, good->http(), std::move(prep)).status, 200u);
  c.transport = std::make_shared<StubTransport>(true);
  auto failing = *desktopproxy::make_proxy(c);
  auto media = nethttp::testkit::make_request("GET", kMediaPath, {{"Cookie", kCookieName + "=" + kCookieValue}});
  auto rec = serve_once(io, failing->http(), std::move(media));
  EXPECT_EQ(rec.body, "media");
  EXPECT_EQ(coord->state().pending_close, 1);
  coord->close();
}

TEST(StrictJSON, Ticket) {
  struct Case {
    std::string in;
    bool ok;
  } cases[] = {
      {R"({"document":{"generation":1,"serverGeneration":2,"nonce":"n"},"revision":3})", true},
      {R"({"DOCUMENT":{"Generation":1},"Revision":18446744073709551615})", true},
      {R"({"document":null,"revision":null})", true},
      {"null", true},
      {R"({"revision":-1})", false},
      {R"({"revision":1.0})", false},
      {R"({"revision":1e2})", false},
      {R"({"revision":18446744073709551616})", false},
      {R"({"revision":"1"})", false},
      {R"({"revision":1,"revision":1})", false},
      {R"({"revision":1,"REVISION":1})", false},
      {R"({"document":{"nonce":"a","Nonce":"b"}})", false},
      {R"({"document":[]})", false},
      {R"([])", false},
      {R"({"revision":1} {})", false},
      {R"({"revision":1} x)", false},
      {"{\"revision\":1}  \n", true},
      {"\xef\xbb\xbf{\"revision\":1}", false},
      {R"({"other":1})", false},
      {R"({"document":{"generation":1,"extra":{}}})", false},
      {"", false},
  };
  for (const auto& c : cases) {
    dp::Ticket t;
    const auto e = desktopproxy::strict_preview_json(c.in, t);
    EXPECT_EQ(!e, c.ok) << c.in << " -> " << e.text();
  }
  dp::Ticket t;
  ASSERT_FALSE(desktopproxy::strict_preview_json(
      R"({"document":{"generation":7,"serverGeneration":2,"nonce":"abc"},"revision":18446744073709551615})", t));
  EXPECT_EQ(t.document.generation, 7u);
  EXPECT_EQ(t.document.server_generation, 2u);
  EXPECT_EQ(t.document.nonce, "abc");
  EXPECT_EQ(t.revision, 18446744073709551615ull);
}

TEST(StrictJSON, DepthLimit) {
  // A value nested inside eight objects passes; inside nine it does not.
  auto nested = [](int objects) {
    std::string s;
    for (int i = 0; i < objects; ++i) s += "{\"m\":";
    s += "1";
    for (int i = 0; i < objects; ++i) s += "}";
    return s;
  };
  // The shape check runs before the record decoding, so an unknown member
  // tells the two apart: the first pass fails with the proxy's own text.
  desktopproxy::PrepareEnvelope env;
  const auto eight = desktopproxy::strict_preview_json(nested(8), env);
  const auto nine = desktopproxy::strict_preview_json(nested(9), env);
  EXPECT_TRUE(eight);
  EXPECT_NE(eight.text(), desktopproxy::kInvalidPreviewResponse);
  EXPECT_EQ(nine.text(), desktopproxy::kInvalidPreviewResponse);
}
