// The document page and the preview endpoints over real loopback sockets.
#include <gtest/gtest.h>

#include "desktophost/document.hpp"
#include "desktophost/endpoints.hpp"
#include "desktophost/preview.hpp"
#include "fakes.hpp"

namespace desktophost {
namespace {

namespace dp = desktoppreview;
using nethttp::testkit::fetch;

TEST(Live, DocumentsClaimBindInvalidate) {
  auto co = dp::make_coordinator(dp::Config{"BUSINESS", "https://ops.example.test"});
  ASSERT_TRUE(co.ok());
  auto preview = *co;
  const std::string index = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><div id=app></div></body></html>";
  const std::vector<nethttp::FileEntry> entries{{"index.html", index}};

  Config c;
  c.service = std::make_shared<testing::FakeService>();
  c.health_client.transport = std::make_shared<testing::FakeTransport>();
  c.preview = preview;
  auto endpoints = make_endpoints(c);
  auto assets = document_assets(
      [](nethttp::Request& r, nethttp::ResponseWriter& w) -> nethttp::Task<void> {
        const std::string body = "asset " + r.path;
        co_await nethttp::reply(w, 404, "text/plain", body);
      },
      preview, nethttp::FileTree(entries));
  nethttp::testkit::LiveServer server(
      [endpoints, assets](nethttp::Request& r, nethttp::ResponseWriter& w) -> nethttp::Task<void> {
        if (r.path.starts_with("/desktop/")) return endpoints(r, w);
        return assets(r, w);
      },
      {}, 2);

  auto first = fetch(server.port(), "GET", "/");
  auto second = fetch(server.port(), "GET", "/index.html");
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_EQ(first->status, 200u);
  ASSERT_EQ(second->status, 200u);
  EXPECT_EQ(first->headers["Cache-Control"], "no-store");
  auto d1 = testing::page_document(first->body);
  auto d2 = testing::page_document(second->body);
  ASSERT_TRUE(d1.ok() && d2.ok());
  EXPECT_EQ(d2->generation, d1->generation + 1);
  EXPECT_NE(d1->nonce, d2->nonce);
  EXPECT_TRUE(dp::is_hex32(d2->nonce));

  const auto headers = testing::desktop_headers({{"Content-Type", "application/json"}, {"Origin", "http://corvane.localhost"}});
  auto stale = fetch(server.port(), "POST", "/desktop/preview/claim", headers, Json{{"document", document_json(*d1)}}.dump());
  ASSERT_TRUE(stale.ok());
  EXPECT_EQ(stale->status, 409u);
  EXPECT_EQ(nlohmann::json::parse(stale->body)["message"], "预览页面已失效或请求无效，请重新打开客户端页面");

  auto claim = fetch(server.port(), "POST", "/desktop/preview/claim", headers, Json{{"document", document_json(*d2)}}.dump());
  ASSERT_TRUE(claim.ok());
  ASSERT_EQ(claim->status, 200u) << claim->body;
  dp::Ticket t0;
  ASSERT_FALSE(decode_ticket(Json::parse(claim->body)["data"], t0));
  EXPECT_EQ(t0.document, *d2);
  EXPECT_EQ(t0.revision, 0u);

  Json bind = Json::object();
  bind["ticket"] = ticket_json(t0);
  bind["binding"] = Json{{"tokenSHA256", dp::digest("token")}, {"scopeSHA256", dp::digest("scope")},
                         {"expiresAt", "2999-12-31T00:00:00Z"}};
  auto bound = fetch(server.port(), "POST", "/desktop/preview/bind", headers, bind.dump());
  ASSERT_TRUE(bound.ok());
  ASSERT_EQ(bound->status, 200u) << bound->body;
  dp::Ticket t1;
  ASSERT_FALSE(decode_ticket(Json::parse(bound->body)["data"], t1));
  EXPECT_EQ(t1.revision, 1u);
  EXPECT_TRUE(preview->state().bound);

  auto inv = fetch(server.port(), "POST", "/desktop/preview/invalidate", headers, Json{{"ticket", ticket_json(t1)}}.dump());
  ASSERT_TRUE(inv.ok());
  ASSERT_EQ(inv->status, 200u) << inv->body;
  dp::Ticket t2;
  ASSERT_FALSE(decode_ticket(Json::parse(inv->body)["data"], t2));
  EXPECT_EQ(t2.revision, 2u);
  auto s = preview->state();
  EXPECT_TRUE(s.claimed);
  EXPECT_FALSE(s.bound);

  // A HEAD of the page makes that ticket stale too.
  auto head = fetch(server.port(), "HEAD", "/");
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(head->status, 200u);
  EXPECT_EQ(head->headers["Content-Length"], std::to_string(second->body.size()));
  auto after = fetch(server.port(), "POST", "/desktop/preview/invalidate", headers, Json{{"ticket", ticket_json(t2)}}.dump());
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->status, 409u);

  // Other paths reach the next handler; the guard holds over sockets.
  auto other = fetch(server.port(), "GET", "/assets/x.js");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->body, "asset /assets/x.js");
  auto refused = fetch(server.port(), "GET", "/desktop/info", {{"X-Desktop-Request", "1"}, {"Origin", "http://evil.test"}});
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->status, 403u);
}

}  // namespace
}  // namespace desktophost
