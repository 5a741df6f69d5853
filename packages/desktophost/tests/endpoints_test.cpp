/*
 * Tests the desktop endpoint handler built by make_endpoints. The tests cover the JSON envelope
 * format, the header guard, the routing table, the info, logs, ports, open and print endpoints,
 * and the helpers is_local_origin, valid_print_request_id and query_value. The fixture holds a
 * fake service, a fake transport and the hook members, turns them into a Config and builds the
 * handler. A test that changes a member calls rebuild before it sends requests. Requests go
 * through call, which adds the desktop header, and each reply is checked as a parsed envelope.
 */
#include "desktophost/endpoints.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace desktophost {
namespace {

using testing::call;
using testing::envelope;
using testing::FakeService;

constexpr const char* kNotFound = "桌面功能不存在";
constexpr const char* kBadRequest = "请求格式不正确";

// The handler is built from whatever the hook members hold when rebuild runs. So a test that
// reassigns open_url or print must call rebuild again, or its requests still reach the old hook.
struct Endpoints : ::testing::Test {
  void SetUp() override { rebuild(); }
  void rebuild() {
    Config c;
    c.service = service;
    c.health_client.transport = transport;
    c.save = save;
    c.open_url = open_url;
    c.print = print;
    c.preview = preview;
    handler = make_endpoints(c);
  }
  // call merges extra with the desktop header through emplace, so an X-Desktop-Request passed here
  // is kept, not replaced.
  nethttp::testkit::Recorded get(const std::string& target, std::map<std::string, std::string> extra = {}) {
    return call(handler, "GET", target, {}, std::move(extra));
  }
  nethttp::testkit::Recorded post(const std::string& target, const std::string& body = {}) {
    return call(handler, "POST", target, body);
  }

  std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
  std::shared_ptr<testing::FakeTransport> transport = std::make_shared<testing::FakeTransport>();
  SaveFunc save;
  OpenURLFunc open_url;
  PrintFunc print;
  std::shared_ptr<desktoppreview::Coordinator> preview;
  nethttp::Handler handler;
};

// Checks the shared envelope contract: the HTTP status equals the body's code, the message
// matches, and every reply carries no-store caching and the UTF-8 JSON type. A failed ASSERT ends
// only this helper, so a caller's loop goes on to later cases.
void expect_envelope(const nethttp::testkit::Recorded& rec, unsigned status, const std::string& message,
                    const char* what = "") {
  EXPECT_EQ(rec.status, status) << what << " " << rec.body;
  auto env = envelope(rec);
  ASSERT_TRUE(env.is_object()) << what << " " << rec.body;
  EXPECT_EQ(env["code"], status) << what;
  EXPECT_EQ(env["message"], message) << what;
  EXPECT_EQ(rec.headers["Cache-Control"], "no-store") << what;
  EXPECT_EQ(rec.headers["Content-Type"], "application/json; charset=utf-8") << what;
}

TEST(Envelope, KeyOrderEscapingAndLineFeed) {
  Json data = Json::object();
  data["z"] = "<a href=\"x\">&</a>";
  data["a"] = 1;
  EXPECT_EQ(envelope_body(200, data, ""),
            "{\"code\":200,\"data\":{\"z\":\"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\",\"a\":1},"
            "\"message\":\"\"}\n");
  EXPECT_EQ(envelope_body(404, Json(), "桌面功能不存在"), "{\"code\":404,\"data\":null,\"message\":\"桌面功能不存在\"}\n");
  // The escaped form reads back as the original text.
  auto back = nlohmann::json::parse(envelope_body(400, Json(), "a<b>&c"));
  EXPECT_EQ(back["message"], "a<b>&c");
}

// Only X-Desktop-Request equal to 1 passes, so true and 01 fail. An Origin must be the exact local
// http origin with no port. An empty Origin counts as absent, but the literal null is refused. A
// Referer may add a path after that origin, but a longer host or an upper-case host is refused.
TEST_F(Endpoints, AccessGuard) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> headers;
    unsigned status;
  } cases[] = {
      {"no X-Desktop-Request", {}, 403},
      {"X-Desktop-Request true", {{"X-Desktop-Request", "true"}}, 403},
      {"X-Desktop-Request 1 ", {{"X-Desktop-Request", "01"}}, 403},
      {"plain", {{"X-Desktop-Request", "1"}}, 200},
      {"local origin", {{"X-Desktop-Request", "1"}, {"Origin", "http://corvane.localhost"}}, 200},
      {"origin with port", {{"X-Desktop-Request", "1"}, {"Origin", "http://corvane.localhost:8080"}}, 403},
      {"origin https", {{"X-Desktop-Request", "1"}, {"Origin", "https://corvane.localhost"}}, 403},
      {"origin other host", {{"X-Desktop-Request", "1"}, {"Origin", "http://evil.example"}}, 403},
      {"origin null", {{"X-Desktop-Request", "1"}, {"Origin", "null"}}, 403},
      {"empty origin", {{"X-Desktop-Request", "1"}, {"Origin", ""}}, 200},
      {"referer with path", {{"X-Desktop-Request", "1"}, {"Referer", "http://corvane.localhost/#/home?x=1"}}, 200},
      {"referer other", {{"X-Desktop-Request", "1"}, {"Referer", "http://corvane.localhost.evil/"}}, 403},
      {"referer upper-case host", {{"X-Desktop-Request", "1"}, {"Referer", "http://CORVANE.localhost/"}}, 403},
  };
  for (auto& c : cases) {
    // make_request is used instead of call, so each case's headers are the whole set and the first
    // case truly lacks the desktop header.
    auto req = nethttp::testkit::make_request("GET", "/desktop/info", c.headers);
    auto rec = nethttp::testkit::serve(handler, std::move(req));
    EXPECT_EQ(rec.status, c.status) << c.what;
    if (c.status == 403) expect_envelope(rec, 403, "仅允许桌面内置页面访问", c.what);
  }
}

// Matching is exact on both method and path. HEAD is not served as GET, a wrong method gives 404,
// and a trailing slash or an upper-case letter misses. Only the query string is ignored.
TEST_F(Endpoints, RoutingTable) {
  struct Case {
    const char* method;
    const char* target;
    unsigned status;
  } cases[] = {
      {"GET", "/desktop/settings", 404},   {"HEAD", "/desktop/info", 404},  {"POST", "/desktop/info", 404},
      {"GET", "/desktop/info/", 404},      {"GET", "/desktop/save", 404},   {"PUT", "/desktop/settings", 404},
      {"GET", "/desktop/preview/claim", 404}, {"POST", "/desktop/unknown", 404}, {"GET", "/desktop/", 404},
      {"DELETE", "/desktop/logs", 404},    {"GET", "/desktop/Info", 404},   {"GET", "/desktop/info", 200},
      {"GET", "/desktop/logs", 200},       {"GET", "/desktop/ports", 200},  {"GET", "/desktop/health", 200},
      {"GET", "/desktop/info?x=1", 200},
  };
  for (auto& c : cases) {
    auto rec = call(handler, c.method, c.target);
    EXPECT_EQ(rec.status, c.status) << c.method << " " << c.target;
    if (c.status == 404) expect_envelope(rec, 404, kNotFound, c.target);
  }
}

TEST_F(Endpoints, Info) {
  service->server = "https://ops.example.test:8443/api";
  auto rec = get("/desktop/info");
  expect_envelope(rec, 200, "");
  auto data = envelope(rec)["data"];
  EXPECT_EQ(data["name"], "Corvane运维平台 · 企业端");
  EXPECT_EQ(data["role"], "enterprise");
  EXPECT_EQ(data["version"], "0.2.118");
  EXPECT_EQ(data["platform"], "windows/amd64");
  EXPECT_EQ(data["clientType"], "BUSINESS");
  EXPECT_EQ(data["server"], "https://ops.example.test:8443");
  EXPECT_EQ(data["publicWebBase"], "https://ops.example.test:8443/app/");
  // Keys in record order.
  EXPECT_LT(rec.body.find("\"name\""), rec.body.find("\"publicWebBase\""));

  service->info.role = "admin";
  service->server = "https://admin.example.test";
  data = envelope(get("/desktop/info"))["data"];
  EXPECT_EQ(data["clientType"], "ADMIN");
  EXPECT_EQ(data["publicWebBase"], "https://admin.example.test/");
}

// With store_error set, info and health give 503 with a fixed message, and logs gives 400 carrying
// the error text. Ports still answers, because the fake's list_serial_ports never checks
// store_error.
TEST_F(Endpoints, StoreUnavailable) {
  service->store_error = errs::Error("appcore: open local db: storage: create data dir: denied");
  expect_envelope(get("/desktop/info"), 503, "无法读取本地服务器配置，请重启客户端后重试");
  expect_envelope(get("/desktop/health"), 503, "无法读取本地服务器配置，请重启客户端后重试");
  expect_envelope(get("/desktop/logs"), 400, "appcore: open local db: storage: create data dir: denied");
  auto ports = get("/desktop/ports");
  expect_envelope(ports, 200, "");
  EXPECT_EQ(envelope(ports)["data"], nlohmann::json::parse(R"([{"name":"COM3"},{"name":"COM4"}])"));
}

// Empty vectors must serialise as arrays, not null. list_limit shows that the logs endpoint asks
// the service for 100 entries.
TEST_F(Endpoints, LogsAndPortsAreListsNeverNull) {
  service->ports.clear();
  auto logs = get("/desktop/logs");
  EXPECT_EQ(envelope(logs)["data"], nlohmann::json::array());
  EXPECT_EQ(service->list_limit, 100);
  EXPECT_EQ(envelope(get("/desktop/ports"))["data"], nlohmann::json::array());
  service->logs = {{7, "file.save", "已保存导出文件", "2026-03-05 14:07:09"}};
  EXPECT_EQ(envelope(get("/desktop/logs"))["data"],
            nlohmann::json::parse(R"([{"id":7,"action":"file.save","detail":"已保存导出文件","createdAt":"2026-03-05 14:07:09"}])"));
}

// open_url succeeds here, so each reply depends only on the body decoder. Each bad body goes to
// both open and print.
TEST_F(Endpoints, SmallDecoderRefusals) {
  open_url = [](const std::string&) { return errs::Error{}; };
  rebuild();
  const std::string big = "{\"url\":\"https://example.test/" + std::string(4096, 'a') + "\"}";
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"extra key", R"({"url":"https://example.test","x":1})"},
      {"two values", R"({"url":"https://example.test"} {})"},
      {"trailing garbage", R"({"url":"https://example.test"}x)"},
      {"more than 4096 bytes", big},
      {"array", R"(["https://example.test"])"},
      {"wrong type", R"({"url":5})"},
      {"not json", "url=https://example.test"},
      {"empty", ""},
  };
  for (auto& c : cases) {
    for (const char* path : {"/desktop/open", "/desktop/print"}) {
      std::string body = c.body;
      // For print the first "url" key (5 characters with its quotes) becomes "requestId", so the
      // same fault, not a wrong key, causes the 400.
      if (std::string(path) == "/desktop/print" && body.find("\"url\"") != std::string::npos)
        body.replace(body.find("\"url\""), 5, "\"requestId\"");
      expect_envelope(post(path, body), 400, kBadRequest, c.what);
    }
  }
  // Keys match without regard to case; white space may follow the value.
  expect_envelope(post("/desktop/open", "{\"URL\":\"https://example.test/\"}\n\t "), 200, "");
  // Exactly 4096 bytes is read.
  std::string exact = "{\"url\":\"https://example.test/\"}";
  // The JSON is 31 bytes, so 4065 spaces bring it to exactly 4096. The limit is inclusive, and
  // trailing white space is allowed.
  exact.append(4096 - exact.size(), ' ');
  expect_envelope(post("/desktop/open", exact), 200, "");
}

// Only http and https links with a host and no user-info reach the hook. Even an empty user-info
// before @ is refused, and opened stays empty for every refused link.
TEST_F(Endpoints, OpenLinks) {
  std::vector<std::string> opened;
  open_url = [&](const std::string& u) {
    opened.push_back(u);
    return errs::Error{};
  };
  rebuild();
  for (const char* bad : {"mailto:a@example.test", "file:///C:/Windows/win.ini", "https://user:pw@example.test/",
                          "https://@example.test/", "/relative/path", "example.test", "javascript:alert(1)",
                          "ftp://example.test/x", "https://", ""}) {
    const std::string body = nlohmann::json({{"url", bad}}).dump();
    expect_envelope(post("/desktop/open", body), 400, "不支持的链接类型", bad);
  }
  EXPECT_TRUE(opened.empty());
  expect_envelope(post("/desktop/open", R"({"url":"HTTPS://Example.test/a?b=1#c"})"), 200, "");
  expect_envelope(post("/desktop/open", R"({"url":"http://example.test"})"), 200, "");
  ASSERT_EQ(opened.size(), 2u);
  // The scheme is lower-cased, while host case, query and fragment pass through unchanged.
  EXPECT_EQ(opened[0], "https://Example.test/a?b=1#c");
  EXPECT_EQ(opened[1], "http://example.test");
  EXPECT_TRUE(envelope(post("/desktop/open", R"({"url":"http://example.test"})"))["data"].is_null());

  open_url = [](const std::string&) { return errs::Error("desktopapp: open url: no handler"); };
  rebuild();
  expect_envelope(post("/desktop/open", R"({"url":"https://example.test"})"), 400, "desktopapp: open url: no handler");
  // With no hook, open reports the browser as unavailable. The link check still runs first, so
  // mailto keeps the link-type message.
  open_url = nullptr;
  rebuild();
  expect_envelope(post("/desktop/open", R"({"url":"https://example.test"})"), 400, "外部浏览器不可用");
  expect_envelope(post("/desktop/open", R"({"url":"mailto:x@y"})"), 400, "不支持的链接类型");
}

// Ids must be 16 to 80 letters, digits, hyphens or underscores. Both edges are covered: 15 and 81
// fail, 16 and 80 pass. Invalid ids never reach the hook, so printed ends with exactly the four
// valid ones.
TEST_F(Endpoints, Print) {
  std::vector<std::string> printed;
  print = [&](const std::string& id) {
    printed.push_back(id);
    return errs::Error{};
  };
  rebuild();
  struct Case {
    std::string id;
    bool ok;
  } cases[] = {
      {std::string(15, 'a'), false},
      {std::string(16, 'a'), true},
      {std::string(80, 'Z'), true},
      {std::string(81, 'a'), false},
      {"abcdefgh.ijklmnop", false},
      {"abcdefgh ijklmnop", false},
      {"abcdefgh-ijklmnop_0123", true},
      {"550e8400-e29b-41d4-a716-446655440000", true},
      {"", false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(valid_print_request_id(c.id), c.ok) << c.id;
    const std::string body = nlohmann::json({{"requestId", c.id}}).dump();
    expect_envelope(post("/desktop/print", body), c.ok ? 200 : 400, c.ok ? "" : "打印请求标识无效", c.id.c_str());
  }
  EXPECT_EQ(printed.size(), 4u);
  print = [](const std::string&) { return errs::Error("desktopapp: print: window gone"); };
  rebuild();
  expect_envelope(post("/desktop/print", R"({"requestId":"550e8400-e29b-41d4-a716-446655440000"})"), 400,
                 "desktopapp: print: window gone");
  // With no hook a valid id gets the unavailable message, but a short id is still checked first
  // and gets the invalid-id message.
  print = nullptr;
  rebuild();
  expect_envelope(post("/desktop/print", R"({"requestId":"550e8400-e29b-41d4-a716-446655440000"})"), 400, "打印不可用");
  expect_envelope(post("/desktop/print", R"({"requestId":"short"})"), 400, "打印请求标识无效");
}

// The scheme matches without regard to case and a path may follow. Any port, even an empty one or
// :80, fails, as do https, a missing scheme and an IP address.
TEST(LocalOrigin, Forms) {
  EXPECT_TRUE(is_local_origin("http://corvane.localhost"));
  EXPECT_TRUE(is_local_origin("http://corvane.localhost/"));
  EXPECT_TRUE(is_local_origin("HTTP://corvane.localhost/x"));
  EXPECT_FALSE(is_local_origin("http://corvane.localhost:80"));
  EXPECT_FALSE(is_local_origin("http://corvane.localhost:"));
  EXPECT_FALSE(is_local_origin("https://corvane.localhost"));
  EXPECT_FALSE(is_local_origin("corvane.localhost"));
  EXPECT_FALSE(is_local_origin("http://127.0.0.1"));
}

// %20 and + both decode to a space, and the first matching pair wins. A pair with a bad escape or
// a semicolon is skipped, so a later pair answers. Keys are decoded too, so file%6eame matches
// filename, and percent-encoded UTF-8 becomes the text.
TEST(QueryValue, FormDecoding) {
  EXPECT_EQ(query_value("filename=a%20b+c.xlsx", "filename"), "a b c.xlsx");
  EXPECT_EQ(query_value("x=1&filename=first&filename=second", "filename"), "first");
  EXPECT_EQ(query_value("x=1", "filename"), "");
  EXPECT_EQ(query_value("", "filename"), "");
  EXPECT_EQ(query_value("filename", "filename"), "");
  EXPECT_EQ(query_value("filename=%zz&filename=ok", "filename"), "ok");
  EXPECT_EQ(query_value("filename=a;b&filename=c", "filename"), "c");
  EXPECT_EQ(query_value("file%6eame=%E6%8A%A5%E8%A1%A8.pdf", "filename"), "报表.pdf");
}

}  // namespace
}  // namespace desktophost
