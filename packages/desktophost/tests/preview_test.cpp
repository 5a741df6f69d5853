/*
 * Tests the preview endpoints (claim, bind, invalidate) in process through testing::call. Each
 * test uses a coordinator whose one current document was begun in SetUp but not yet claimed.
 * Success is pinned down to the exact envelope bytes. Every refusal has the same shape: status 400
 * for malformed input and 409 for well-formed input naming a document or ticket that is not
 * current, and a refusal never claims. A separate table tests strict_preview_shape on its own.
 */
#include "desktophost/preview.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace desktophost {
namespace {

namespace dp = desktoppreview;
using testing::envelope;

// Well-formed 64-hex digests; bind_body uses them unless a test passes its own token.
const std::string kToken = dp::digest("bearer");
const std::string kScope = dp::digest("scope");

struct PreviewActions : ::testing::Test {
  void SetUp() override {
    auto co = dp::make_coordinator(dp::Config{"BUSINESS", "https://ops.example.test"});
    ASSERT_TRUE(co.ok());
    preview = *co;
    Config c;
    c.service = std::make_shared<testing::FakeService>();
    c.health_client.transport = std::make_shared<testing::FakeTransport>();
    c.preview = preview;
    handler = make_endpoints(c);
    // Only one document is begun, so doc is current and claimable, with generation and
    // serverGeneration both 1 as the exact claim body below shows.
    auto d = preview->begin_current_document();
    ASSERT_TRUE(d.ok());
    doc = *d;
  }
  nethttp::testkit::Recorded post(const std::string& path, const std::string& body) {
    return testing::call(handler, "POST", path, body);
  }
  std::string claim_body(const dp::Document& d) { return Json{{"document", document_json(d)}}.dump(); }
  std::string bind_body(const dp::Ticket& t, const std::string& expires, const std::string& token = kToken) {
    Json j = Json::object();
    j["ticket"] = ticket_json(t);
    j["binding"] = Json{{"tokenSHA256", token}, {"scopeSHA256", kScope}, {"expiresAt", expires}};
    return j.dump();
  }
  // A decoding failure is a non-fatal expectation, so the test goes on with a default ticket whose
  // later checks fail instead of crashing.
  dp::Ticket ticket_of(const nethttp::testkit::Recorded& rec) {
    dp::Ticket t;
    const auto env = Json::parse(rec.body);
    EXPECT_FALSE(decode_ticket(env["data"], t)) << rec.body;
    return t;
  }

  std::shared_ptr<dp::Coordinator> preview;
  nethttp::Handler handler;
  dp::Document doc;
};

// Every refusal has the HTTP status equal to the envelope code, null data and one fixed message,
// whatever check failed.
void expect_stale(const nethttp::testkit::Recorded& rec, unsigned status, const char* what = "") {
  EXPECT_EQ(rec.status, status) << what << " " << rec.body;
  auto env = envelope(rec);
  EXPECT_EQ(env["code"], status) << what;
  EXPECT_TRUE(env["data"].is_null()) << what;
  EXPECT_EQ(env["message"], "预览页面已失效或请求无效，请重新打开客户端页面") << what;
}

TEST_F(PreviewActions, ClaimBindInvalidate) {
  auto claim = post("/desktop/preview/claim", claim_body(doc));
  ASSERT_EQ(claim.status, 200u) << claim.body;
  EXPECT_EQ(claim.headers["Cache-Control"], "no-store");
  // Exact bytes: members in the order document then revision, counters as JSON numbers, an empty
  // message and a trailing newline.
  EXPECT_EQ(claim.body, "{\"code\":200,\"data\":{\"document\":{\"generation\":1,\"serverGeneration\":1,\"nonce\":\"" +
                            doc.nonce + "\"},\"revision\":0},\"message\":\"\"}\n");
  auto t0 = ticket_of(claim);

  // The expiry may carry fractional seconds and a non-UTC offset.
  auto bind = post("/desktop/preview/bind", bind_body(t0, "2999-01-01T00:00:00.123456789+08:00"));
  ASSERT_EQ(bind.status, 200u) << bind.body;
  auto t1 = ticket_of(bind);
  EXPECT_EQ(t1.revision, 1u);
  EXPECT_TRUE(preview->state().bound);

  auto inv = post("/desktop/preview/invalidate", Json{{"ticket", ticket_json(t1)}}.dump());
  ASSERT_EQ(inv.status, 200u);
  EXPECT_EQ(ticket_of(inv).revision, 2u);
  EXPECT_FALSE(preview->state().bound);
  // t1 holds revision 1 while the coordinator is now at 2, so reusing it is stale.
  expect_stale(post("/desktop/preview/invalidate", Json{{"ticket", ticket_json(t1)}}.dump()), 409);
}

TEST_F(PreviewActions, ClaimRefusals) {
  const std::string d = document_json(doc).dump();
  // Malformed bodies give 400: a duplicate name differing only in case, extra members at either
  // level, arrays, padding past 4096 bytes, a second JSON value, and counters that are negative,
  // fractional, strings or 2^64 (one past the uint64 range). A well-formed body naming a
  // non-current document, or no document at all, gives 409 instead.
  struct Case {
    const char* what;
    std::string body;
    unsigned status;
  } cases[] = {
      {"document twice", R"({"document":)" + d + R"(,"Document":)" + d + "}", 400},
      {"extra member", R"({"document":)" + d + R"(,"x":1})", 400},
      {"extra member inside", R"({"document":{"generation":1,"serverGeneration":1,"nonce":"n","x":1}})", 400},
      {"array", R"({"document":[1]})", 400},
      {"top-level array", "[" + d + "]", 400},
      {"over 4096 bytes", R"({"document":)" + d + "}" + std::string(4096, ' '), 400},
      {"two values", R"({"document":)" + d + "} {}", 400},
      {"negative counter", R"({"document":{"generation":-1}})", 400},
      {"fractional counter", R"({"document":{"generation":1.5}})", 400},
      {"counter too large", R"({"document":{"generation":18446744073709551616}})", 400},
      {"string counter", R"({"document":{"generation":"1"}})", 400},
      {"empty body", "", 400},
      {"other document", R"({"document":{"generation":1,"serverGeneration":1,"nonce":"00000000000000000000000000000000"}})", 409},
      {"no document", "{}", 409},
  };
  // None of the refusals leaves the coordinator claimed.
  for (auto& c : cases) expect_stale(post("/desktop/preview/claim", c.body), c.status, c.what);
  EXPECT_FALSE(preview->state().claimed);
  // Member names match ignoring case.
  auto ok = post("/desktop/preview/claim",
                 R"({"DOCUMENT":{"Generation":1,"SERVERGENERATION":1,"nonce":")" + doc.nonce + "\"}}");
  // Names differing in case are still duplicates, as the "document twice" case shows.
  EXPECT_EQ(ok.status, 200u) << ok.body;
}

TEST_F(PreviewActions, BindRefusals) {
  auto t0 = ticket_of(post("/desktop/preview/claim", claim_body(doc)));
  // These four 400 refusals do not advance the revision, so t0 still binds afterwards at revision
  // 1. The refused inputs are an expiry already past, a 63-character token, a space instead of T,
  // and February 30.
  expect_stale(post("/desktop/preview/bind", bind_body(t0, "2001-01-01T00:00:00Z")), 400, "expired");
  expect_stale(post("/desktop/preview/bind", bind_body(t0, "2999-01-01T00:00:00Z", kToken.substr(1))), 400, "63 chars");
  expect_stale(post("/desktop/preview/bind", bind_body(t0, "2999-01-01 00:00:00")), 400, "not RFC 3339");
  expect_stale(post("/desktop/preview/bind", bind_body(t0, "2999-02-30T00:00:00Z")), 400, "no such day");
  auto t1 = ticket_of(post("/desktop/preview/bind", bind_body(t0, "2999-01-01T00:00:00Z")));
  EXPECT_EQ(t1.revision, 1u);
  // After the bind the coordinator is at revision 1, so t0 (revision 0) is refused with 409.
  expect_stale(post("/desktop/preview/bind", bind_body(t0, "2999-01-01T00:00:00Z")), 409, "outdated revision");
}

TEST_F(PreviewActions, RequestForm) {
  const std::string body = claim_body(doc);
  // A query (even an empty one) and an escaped spelling of the path are refused with 400 instead
  // of being routed as a claim.
  expect_stale(testing::call(handler, "POST", "/desktop/preview/claim?x=1", body), 400, "query");
  expect_stale(testing::call(handler, "POST", "/desktop/preview/claim?", body), 400, "bare query");
  expect_stale(testing::call(handler, "POST", "/desktop/preview/%63laim", body), 400, "escaped path");
  // A request that is already cancelled.
  auto req = nethttp::testkit::make_request("POST", "/desktop/preview/claim", testing::desktop_headers(), body);
  // The context is cancelled before serving, so the claim is refused with 400 and nothing is
  // claimed.
  auto [ctx, cancel] = nethttp::Context::with_cancel(nethttp::Context::background());
  cancel();
  req.context = ctx;
  expect_stale(nethttp::testkit::serve(handler, std::move(req)), 400, "cancelled");
  EXPECT_FALSE(preview->state().claimed);
}

// With no coordinator in Config the preview routes answer 404 with the not-found message.
TEST_F(PreviewActions, WithoutCoordinator) {
  Config c;
  c.service = std::make_shared<testing::FakeService>();
  c.health_client.transport = std::make_shared<testing::FakeTransport>();
  auto h = make_endpoints(c);
  auto rec = testing::call(h, "POST", "/desktop/preview/claim", claim_body(doc));
  EXPECT_EQ(rec.status, 404u);
  EXPECT_EQ(envelope(rec)["message"], "桌面功能不存在");
}

// strict_preview_shape returns a falsy error for acceptable text. Accepted: objects nested up to
// six deep, scalars, and surrounding whitespace. Refused: arrays, a second value, trailing commas,
// empty text, and names repeated in one object ignoring case. The same name in sibling objects is
// allowed.
TEST(StrictShape, Table) {
  // nested(2) builds {"a":{"a":1}}: two objects around the number 1.
  auto nested = [](int objects) {
    std::string s;
    for (int i = 0; i < objects; ++i) s += "{\"a\":";
    s += "1";
    for (int i = 0; i < objects; ++i) s += "}";
    return s;
  };
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{}", true},
      {" {\"a\":1,\"b\":\"x\",\"c\":null,\"d\":true} \n", true},
      {nested(6), true},
      {nested(7), false},
      {"{\"a\":[]}", false},
      {"[]", false},
      {"{\"a\":1,\"A\":2}", false},
      {"{\"a\":{\"b\":1},\"c\":{\"b\":2}}", true},
      {"{} x", false},
      {"{}{}", false},
      {"", false},
      {"{\"a\":1,}", false},
      {"1", true},
  };
  // A case passes when the returned error is falsy exactly when ok is set.
  for (auto& c : cases) EXPECT_EQ(!strict_preview_shape(c.text), c.ok) << c.text;
}


}  // namespace
}  // namespace desktophost
