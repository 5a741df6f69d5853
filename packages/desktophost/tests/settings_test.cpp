/*
 * Tests POST /desktop/settings, which changes the configured server. With a coordinator, the
 * request must carry a current ticket. The address is normalized, mapped through the service's
 * resolve, started as a server change on the coordinator, saved through the service and committed
 * only if the saved value reads back as the target. Any failure leaves the old server on both
 * sides and no change in progress. Without a coordinator, a smaller decoder accepts only the
 * server member.
 */
#include <gtest/gtest.h>

#include "desktophost/endpoints.hpp"
#include "desktophost/preview.hpp"
#include "fakes.hpp"

namespace desktophost {
namespace {

namespace dp = desktoppreview;
using testing::envelope;

// kStale answers a missing or outdated ticket; kUnconfirmed answers a save that fails or does not
// read back as the target.
constexpr const char* kStale = "桌面页面已失效，请重新打开设置";
constexpr const char* kUnconfirmed = "无法确认服务器配置，请重新打开客户端页面";

struct Settings : ::testing::Test {
  // A document is claimed, so ticket is current at revision 0, and the service and coordinator
  // start on the same old server.
  void SetUp() override {
    auto co = dp::make_coordinator(dp::Config{"BUSINESS", "https://old.example.test"});
    ASSERT_TRUE(co.ok());
    preview = *co;
    service->server = "https://old.example.test";
    auto d = preview->begin_current_document();
    ASSERT_TRUE(d.ok());
    auto t = preview->claim_document(*d);
    ASSERT_TRUE(t.ok());
    ticket = *t;
  }
  // make(false) leaves the coordinator out, to test the endpoint without one.
  nethttp::Handler make(bool with_preview = true) {
    Config c;
    c.service = service;
    c.health_client.transport = std::make_shared<testing::FakeTransport>();
    if (with_preview) c.preview = preview;
    return make_endpoints(c);
  }
  // Passing nullopt omits the ticket member entirely.
  std::string body(const std::string& server, std::optional<dp::Ticket> t) {
    Json j = Json::object();
    j["server"] = server;
    if (t) j["ticket"] = ticket_json(*t);
    return j.dump();
  }
  nethttp::testkit::Recorded post(const std::string& b, bool with_preview = true) {
    return testing::call(make(with_preview), "POST", "/desktop/settings", b);
  }

  std::shared_ptr<testing::FakeService> service = std::make_shared<testing::FakeService>();
  std::shared_ptr<dp::Coordinator> preview;
  dp::Ticket ticket;
};

void expect_failure(const nethttp::testkit::Recorded& rec, unsigned status, const std::string& message) {
  EXPECT_EQ(rec.status, status) << rec.body;
  auto env = envelope(rec);
  EXPECT_EQ(env["message"], message);
  EXPECT_TRUE(env["data"].is_null());
}

TEST_F(Settings, ChangesServerThroughTheProtocol) {
  // The service and reply keep host case and the explicit :443, minus the /api path. The
  // coordinator holds its own canonical form, in lower case and without the default port.
  auto rec = post(body(" https://New.Example.test:443/api/ ", ticket));
  EXPECT_EQ(rec.status, 200u) << rec.body;
  auto env = envelope(rec);
  EXPECT_EQ(env["data"], nlohmann::json::parse(R"({"server":"https://New.Example.test:443","reloginRequired":true})"));
  EXPECT_EQ(service->server, "https://New.Example.test:443");
  EXPECT_EQ(preview->server(), "https://new.example.test");
  auto s = preview->state();
  EXPECT_FALSE(s.switching);
  // The change moves server_generation from 1 to 2, so the asking page's document no longer
  // matches.
  EXPECT_EQ(s.server_generation, 2u);
  // The page that asked holds an outdated document.
  EXPECT_FALSE(preview->invalidate(ticket).ok());
  EXPECT_TRUE(preview->begin_current_document().ok());
}

TEST_F(Settings, MissingTicketIs409) {
  // An absent ticket and a null one both give 409, and the service sees no change at all.
  expect_failure(post(body("https://new.example.test", std::nullopt)), 409, kStale);
  expect_failure(post(R"({"server":"https://new.example.test","ticket":null})"), 409, kStale);
  EXPECT_EQ(service->server, "https://old.example.test");
  EXPECT_EQ(service->changes, 0);
  EXPECT_FALSE(preview->state().switching);
}

TEST_F(Settings, StaleTicketIs409) {
  dp::Ticket old = ticket;
  // Beginning another document makes the claimed one stale.
  ASSERT_TRUE(preview->begin_current_document().ok());
  expect_failure(post(body("https://new.example.test", old)), 409, kStale);
  EXPECT_EQ(service->server, "https://old.example.test");
  EXPECT_EQ(preview->server(), "https://old.example.test");
}

TEST_F(Settings, BadAddressAndBody) {
  // Address errors give 400 with normalize_server's own messages even without a ticket, so the
  // address is checked before the ticket.
  expect_failure(post(body("http://192.0.2.10", ticket)), 400, "远程服务器必须使用 HTTPS；HTTP 仅限本机调试");
  expect_failure(post(body("https://192.0.2.10/api/data", std::nullopt)), 400, "服务器地址不能包含业务页面路径");
  const std::string t = ticket_json(ticket).dump();
  // Case-duplicate names, extra members, a non-string server, a trailing value and padding past
  // the size limit all give 400 with the fixed format message.
  for (const std::string& b : {std::string(R"({"server":"https://a.test","Server":"https://b.test"})"),
                               std::string(R"({"server":"https://a.test","extra":1})"),
                               std::string(R"({"server":["https://a.test"]})"),
                               R"({"server":"https://a.test","ticket":)" + t + "} {}",
                               std::string(R"({"server":"https://a.test"})") + std::string(4100, ' ')}) {
    expect_failure(post(b), 400, "请求格式不正确");
  }
  EXPECT_EQ(service->changes, 0);
  EXPECT_FALSE(preview->state().switching);
}

TEST_F(Settings, TargetMustCanonicalise) {
  // A realm mapping that yields an unusable address.
  service->resolve = [](const std::string&) { return std::string("https://a.test/path"); };
  expect_failure(post(body("https://new.example.test", ticket)), 400, "服务器地址无效");
  EXPECT_FALSE(preview->state().switching);
}

TEST_F(Settings, RealmMappingDecidesTheTarget) {
  // The reply and the coordinator both report the mapped target, not the address that was sent.
  service->resolve = [](const std::string& a) {
    return a.find("ops.corvane.cn") != std::string::npos ? std::string("https://www.corvane.cn") : a;
  };
  auto rec = post(body("https://ops.corvane.cn", ticket));
  EXPECT_EQ(rec.status, 200u) << rec.body;
  EXPECT_EQ(envelope(rec)["data"]["server"], "https://www.corvane.cn");
  EXPECT_EQ(preview->server(), "https://www.corvane.cn");
}

TEST_F(Settings, UnconfirmedSaveKeepsOldServer) {
  // A failing save gives 503, and the change is undone: the old server stays and switching is
  // cleared.
  service->change_error = errs::Error("database is locked");
  expect_failure(post(body("https://new.example.test", ticket)), 503, kUnconfirmed);
  EXPECT_EQ(preview->server(), "https://old.example.test");
  EXPECT_FALSE(preview->state().switching);

  // Saved, but reads back as another server.
  service->change_error = {};
  // A document can be begun again after the rollback, and a freshly claimed ticket is used for the
  // second try.
  ASSERT_TRUE(preview->begin_current_document().ok());
  auto d = preview->begin_current_document();
  auto t = preview->claim_document(*d);
  // The save succeeds but reads back as another server, which is also unconfirmed.
  service->saved_as = "https://other.example.test";
  expect_failure(post(body("https://new.example.test", *t)), 503, kUnconfirmed);
  EXPECT_EQ(preview->server(), "https://old.example.test");
}

TEST_F(Settings, WithoutCoordinator) {
  // Without a coordinator no ticket is needed, and the address is still normalized.
  auto rec = post(R"({"server":"https://new.example.test/api"})", false);
  EXPECT_EQ(rec.status, 200u) << rec.body;
  EXPECT_EQ(envelope(rec)["data"]["server"], "https://new.example.test");
  // The small decoder knows no ticket.
  expect_failure(post(body("https://new.example.test", ticket), false), 400, "请求格式不正确");
  service->change_error = errs::Error("disk full");
  // Here a failing save gives a different 503 message from the unconfirmed one.
  expect_failure(post(R"({"server":"https://x.example.test"})", false), 503, "无法保存服务器配置，请检查本地存储后重试");
}

// With the real local service: an address already in use changes nothing.
}  // namespace
}  // namespace desktophost
