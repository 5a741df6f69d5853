#include <gtest/gtest.h>

#include <filesystem>

#include "appcore/local_service.hpp"
#include "desktophost/endpoints.hpp"
#include "desktophost/preview.hpp"
#include "fakes.hpp"

namespace desktophost {
namespace {

namespace dp = desktoppreview;
using testing::envelope;

constexpr const char* kStale = "桌面页面已失效，请重新打开设置";
constexpr const char* kUnconfirmed = "无法确认服务器配置，请重新打开客户端页面";

struct Settings : ::testing::Test {
  void SetUp() override {
    auto co = dp::New(dp::Config{"BUSINESS", "https://old.example.test"});
    ASSERT_TRUE(co.ok());
    preview = *co;
    service->server = "https://old.example.test";
    auto d = preview->BeginCurrentDocument();
    ASSERT_TRUE(d.ok());
    auto t = preview->ClaimDocument(*d);
    ASSERT_TRUE(t.ok());
    ticket = *t;
  }
  nethttp::Handler make(bool with_preview = true) {
    Config c;
    c.Service = service;
    c.HTTP.Transport = std::make_shared<testing::FakeTransport>();
    if (with_preview) c.Preview = preview;
    return New(c);
  }
  std::string body(const std::string& server, std::optional<dp::Ticket> t) {
    Json j = Json::object();
    j["server"] = server;
    if (t) j["ticket"] = ticketJSON(*t);
    return j.dump();
  }
  nethttp::testkit::Recorded post(const std::string& b, bool with_preview = true) {
    return testing::call(make(with_preview), "POST", "/desktop/settings", b);
  }

  std::shared_ptr<testing::FakeService> service = std::make_shared<testing::FakeService>();
  std::shared_ptr<dp::Coordinator> preview;
  dp::Ticket ticket;
};

void expectFailure(const nethttp::testkit::Recorded& rec, unsigned status, const std::string& message) {
  EXPECT_EQ(rec.status, status) << rec.body;
  auto env = envelope(rec);
  EXPECT_EQ(env["message"], message);
  EXPECT_TRUE(env["data"].is_null());
}

TEST_F(Settings, ChangesServerThroughTheProtocol) {
  auto rec = post(body(" https://New.Example.test:443/api/ ", ticket));
  EXPECT_EQ(rec.status, 200u) << rec.body;
  auto env = envelope(rec);
  EXPECT_EQ(env["data"], nlohmann::json::parse(R"({"server":"https://New.Example.test:443","reloginRequired":true})"));
  EXPECT_EQ(service->server, "https://New.Example.test:443");
  EXPECT_EQ(preview->Server(), "https://new.example.test");
  auto s = preview->State();
  EXPECT_FALSE(s.Switching);
  EXPECT_EQ(s.ServerGeneration, 2u);
  // The page that asked holds an outdated document.
  EXPECT_FALSE(preview->Invalidate(ticket).ok());
  EXPECT_TRUE(preview->BeginCurrentDocument().ok());
}

TEST_F(Settings, MissingTicketIs409) {
  expectFailure(post(body("https://new.example.test", std::nullopt)), 409, kStale);
  expectFailure(post(R"({"server":"https://new.example.test","ticket":null})"), 409, kStale);
  EXPECT_EQ(service->server, "https://old.example.test");
  EXPECT_EQ(service->changes, 0);
  EXPECT_FALSE(preview->State().Switching);
}

TEST_F(Settings, StaleTicketIs409) {
  dp::Ticket old = ticket;
  ASSERT_TRUE(preview->BeginCurrentDocument().ok());
  expectFailure(post(body("https://new.example.test", old)), 409, kStale);
  EXPECT_EQ(service->server, "https://old.example.test");
  EXPECT_EQ(preview->Server(), "https://old.example.test");
}

TEST_F(Settings, BadAddressAndBody) {
  expectFailure(post(body("http://192.0.2.10", ticket)), 400, "远程服务器必须使用 HTTPS；HTTP 仅限本机调试");
  expectFailure(post(body("https://192.0.2.10/api/data", std::nullopt)), 400, "服务器地址不能包含业务页面路径");
  const std::string t = ticketJSON(ticket).dump();
  for (const std::string& b : {std::string(R"({"server":"https://a.test","Server":"https://b.test"})"),
                               std::string(R"({"server":"https://a.test","extra":1})"),
                               std::string(R"({"server":["https://a.test"]})"),
                               R"({"server":"https://a.test","ticket":)" + t + "} {}",
                               std::string(R"({"server":"https://a.test"})") + std::string(4100, ' ')}) {
    expectFailure(post(b), 400, "请求格式不正确");
  }
  EXPECT_EQ(service->changes, 0);
  EXPECT_FALSE(preview->State().Switching);
}

TEST_F(Settings, TargetMustCanonicalise) {
  // A realm mapping that yields an unusable address.
  service->resolve = [](const std::string&) { return std::string("https://a.test/path"); };
  expectFailure(post(body("https://new.example.test", ticket)), 400, "服务器地址无效");
  EXPECT_FALSE(preview->State().Switching);
}

TEST_F(Settings, RealmMappingDecidesTheTarget) {
  service->resolve = [](const std::string& a) {
    return a.find("ops.corvane.cn") != std::string::npos ? std::string("https://www.corvane.cn") : a;
  };
  auto rec = post(body("https://ops.corvane.cn", ticket));
  EXPECT_EQ(rec.status, 200u) << rec.body;
  EXPECT_EQ(envelope(rec)["data"]["server"], "https://www.corvane.cn");
  EXPECT_EQ(preview->Server(), "https://www.corvane.cn");
}

TEST_F(Settings, UnconfirmedSaveKeepsOldServer) {
  service->change_error = errs::Error("database is locked");
  expectFailure(post(body("https://new.example.test", ticket)), 503, kUnconfirmed);
  EXPECT_EQ(preview->Server(), "https://old.example.test");
  EXPECT_FALSE(preview->State().Switching);

  // Saved, but reads back as another server.
  service->change_error = {};
  ASSERT_TRUE(preview->BeginCurrentDocument().ok());
  auto d = preview->BeginCurrentDocument();
  auto t = preview->ClaimDocument(*d);
  service->saved_as = "https://other.example.test";
  expectFailure(post(body("https://new.example.test", *t)), 503, kUnconfirmed);
  EXPECT_EQ(preview->Server(), "https://old.example.test");
}

TEST_F(Settings, WithoutCoordinator) {
  auto rec = post(R"({"server":"https://new.example.test/api"})", false);
  EXPECT_EQ(rec.status, 200u) << rec.body;
  EXPECT_EQ(envelope(rec)["data"]["server"], "https://new.example.test");
  // The small decoder knows no ticket.
  expectFailure(post(body("https://new.example.test", ticket), false), 400, "请求格式不正确");
  service->change_error = errs::Error("disk full");
  expectFailure(post(R"({"server":"https://x.example.test"})", false), 503, "无法保存服务器配置，请检查本地存储后重试");
}

// With the real local service: an address already in use changes nothing.
TEST_F(Settings, UnchangedAddressWritesNoLog) {
  const auto dir = std::filesystem::temp_directory_path() / ("desktophost-settings-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  appcore::Options options;
  options.DataDir = dir.string();
  auto local = appcore::NewLocalService("enterprise", "0.2.118", options);
  ASSERT_TRUE(local->StoreError().ok()) << local->StoreError().text();
  auto current = local->ReadServer();
  ASSERT_TRUE(current.ok());

  auto co = dp::New(dp::Config{"BUSINESS", ""});
  ASSERT_TRUE(co.ok());
  Config c;
  c.Service = ServiceFrom(local);
  c.HTTP.Transport = std::make_shared<testing::FakeTransport>();
  c.Preview = *co;
  auto handler = New(c);

  auto claim = [&] {
    auto d = (*co)->BeginCurrentDocument();
    return *(*co)->ClaimDocument(*d);
  };
  auto rec = testing::call(handler, "POST", "/desktop/settings", body(*current, claim()));
  EXPECT_EQ(rec.status, 200u) << rec.body;
  auto logs = local->ListLogs(100);
  ASSERT_TRUE(logs.ok());
  EXPECT_TRUE(logs->empty());

  rec = testing::call(handler, "POST", "/desktop/settings", body("https://127.0.0.1:9443", claim()));
  EXPECT_EQ(rec.status, 200u) << rec.body;
  logs = local->ListLogs(100);
  ASSERT_TRUE(logs.ok());
  ASSERT_EQ(logs->size(), 1u);
  EXPECT_EQ((*logs)[0].Action, "server.change");
  EXPECT_EQ((*co)->Server(), "https://127.0.0.1:9443");
  local->Close();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace desktophost
