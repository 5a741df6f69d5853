#include "desktoppreview/coordinator.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <set>

namespace desktoppreview {
namespace {

namespace asio = boost::asio;
using std::chrono::seconds;

constexpr const char* kServer = "https://ops.example.test";
const std::string kFile(32, 'a');
const std::string kCtx(32, 'b');
const std::string kToken = digest("token-1");
const std::string kScope = digest("scope-1");

std::string mediaPath(const std::string& file, const std::string& ctx) {
  return "/knowledge-service/preview/files/" + file + "/" + ctx;
}

std::string setCookie(const std::string& file, const std::string& ctx, const std::string& value = "secret",
                      const std::string& max_age = "600") {
  return "kb_preview_v2_" + file + "=" + value + "; Path=/api" + mediaPath(file, ctx) +
         "; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Max-Age=" + max_age + "; Secure; HttpOnly; SameSite=Strict";
}

std::string hexId(int n) {
  std::string s = std::to_string(n);
  return std::string(32 - s.size(), 'c') + s;
}

// A coordinator on a hand-moved clock, with an I/O context for operation timers.
class CoordinatorTest : public ::testing::Test {
 protected:
  void SetUp() override { make({}); }

  void make(Config cfg) {
    if (cfg.Realm.empty()) cfg.Realm = "BUSINESS";
    if (cfg.Server.empty() && !no_server) cfg.Server = kServer;
    cfg.Now = [this] { return now; };
    auto r = New(cfg);
    ASSERT_TRUE(r.ok()) << r.error().text();
    co = *r;
  }

  Ticket claimed() {
    auto d = co->BeginCurrentDocument();
    EXPECT_TRUE(d.ok());
    auto t = co->ClaimDocument(*d);
    EXPECT_TRUE(t.ok());
    return *t;
  }

  Binding binding(seconds life = seconds(3600), const std::string& token = kToken) {
    return Binding{token, kScope, now + life};
  }

  Ticket bound(seconds life = seconds(3600)) {
    auto t = co->Bind(claimed(), binding(life));
    EXPECT_TRUE(t.ok()) << t.error().text();
    return *t;
  }

  errs::Result<Operation> prepare(const Ticket& t, const std::string& file = kFile) {
    return co->BeginPrepare(req, io.get_executor(), t, "BUSINESS", kServer, file, kToken);
  }

  // A full prepare: operation, committed grant.
  errs::Result<Grant> grant(const Ticket& t, const std::string& file, const std::string& ctx,
                            const std::string& value = "secret", const std::string& max_age = "600") {
    auto op = prepare(t, file);
    if (!op) return op.error();
    auto g = co->CommitPrepared(*op, {setCookie(file, ctx, value, max_age)}, mediaPath(file, ctx));
    op->FinishClosed();
    return g;
  }

  errs::Result<Operation> media(const std::string& file, const std::string& ctx, const std::string& value = "secret",
                                const std::string& method = "GET") {
    return co->OpenMedia(req, io.get_executor(), "BUSINESS", kServer, method, file, ctx, value);
  }

  asio::io_context io;
  Time now = Time(seconds(1'800'000'000));
  bool no_server = false;
  nethttp::ContextPtr req = nethttp::Context::background();
  std::shared_ptr<Coordinator> co;
};

std::string errText(const errs::Error& e) { return e.ok() ? "<ok>" : e.text(); }
template <class T>
std::string errText(const errs::Result<T>& r) {
  return r.ok() ? "<ok>" : r.error().text();
}

#define EXPECT_ERR(expr, text) EXPECT_EQ(errText(expr), std::string(text)) << #expr

TEST_F(CoordinatorTest, NewValidatesConfig) {
  struct Case {
    Config cfg;
    bool ok;
  } cases[] = {
      {{"BUSINESS", "/api"}, false},
      {{"BUSINESS", kServer, {}, {}, 129, 0}, false},
      {{"BUSINESS", kServer, {}, {}, 0, 129}, false},
      {{"BUSINESS", kServer, {}, {}, -1, 0}, false},
      {{"business", kServer}, false},
      {{"GUEST", ""}, false},
      {{"ADMIN", ""}, true},
      {{"BUSINESS", "HTTPS://Ops.Example.Test:443/"}, true},
      {{"BUSINESS", kServer, {}, {}, 128, 1}, true},
  };
  for (auto& c : cases) {
    auto r = New(c.cfg);
    EXPECT_EQ(r.ok(), c.ok) << c.cfg.Realm << " " << c.cfg.Server << " " << c.cfg.MaxGrants;
    if (!r.ok()) {
      EXPECT_EQ(r.error().text(), kInputInvalid);
    }
  }
  auto r = New({"BUSINESS", "HTTPS://Ops.Example.Test:443/"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)->Server(), kServer);
  auto s = (*r)->State();
  EXPECT_EQ(s.DocumentGeneration, 0u);
  EXPECT_EQ(s.ServerGeneration, 1u);
  EXPECT_EQ(s.Revision, 0u);
}

TEST_F(CoordinatorTest, ErrorsAreFixedValues) {
  EXPECT_EQ(&ErrOwnerStale(), &ErrOwnerStale());
  EXPECT_EQ(ErrOwnerStale().text(), "PREVIEW_OWNER_STALE");
  EXPECT_EQ(ErrInputInvalid().text(), "PREVIEW_INPUT_INVALID");
  EXPECT_EQ(ErrGrantDenied().text(), "PREVIEW_GRANT_DENIED");
  EXPECT_EQ(ErrCapacity().text(), "PREVIEW_CAPACITY");
}

TEST_F(CoordinatorTest, DocumentsAdvanceAndOutdateTickets) {
  auto d1 = co->BeginCurrentDocument();
  ASSERT_TRUE(d1.ok());
  EXPECT_EQ(d1->Generation, 1u);
  EXPECT_EQ(d1->ServerGeneration, 1u);
  EXPECT_TRUE(isHex32(d1->Nonce));
  auto t1 = co->ClaimDocument(*d1);
  ASSERT_TRUE(t1.ok());

  auto d2 = co->BeginCurrentDocument();
  ASSERT_TRUE(d2.ok());
  EXPECT_EQ(d2->Generation, 2u);
  EXPECT_NE(d2->Nonce, d1->Nonce);
  EXPECT_ERR(co->ClaimDocument(*d1), kOwnerStale);
  EXPECT_ERR(co->Invalidate(*t1), kOwnerStale);
  EXPECT_ERR(co->Bind(*t1, binding()), kOwnerStale);
  EXPECT_FALSE(co->State().Claimed);
}

TEST_F(CoordinatorTest, ClaimRequiresExactDocument) {
  auto d = co->BeginCurrentDocument();
  ASSERT_TRUE(d.ok());
  Document wrong_nonce = *d, wrong_gen = *d, wrong_server = *d, upper = *d;
  wrong_nonce.Nonce[0] = wrong_nonce.Nonce[0] == '0' ? '1' : '0';
  wrong_gen.Generation++;
  wrong_server.ServerGeneration++;
  for (auto& ch : upper.Nonce) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  upper.Nonce[0] = 'A';
  for (const auto& doc : {wrong_nonce, wrong_gen, wrong_server, upper, Document{}})
    EXPECT_ERR(co->ClaimDocument(doc), kOwnerStale);
  EXPECT_FALSE(co->State().Claimed);
}

TEST_F(CoordinatorTest, ClaimingAgainReturnsRevisionZero) {
  auto d = co->BeginCurrentDocument();
  ASSERT_TRUE(d.ok());
  auto a = co->ClaimDocument(*d);
  auto b = co->ClaimDocument(*d);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->Revision, 0u);
  EXPECT_EQ(*a, *b);
  auto t1 = co->Bind(*a, binding());
  ASSERT_TRUE(t1.ok());
  EXPECT_EQ(t1->Revision, 1u);
  auto again = co->ClaimDocument(*d);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->Revision, 0u);
  EXPECT_ERR(co->Bind(*again, binding()), kOwnerStale);
  EXPECT_ERR(co->Invalidate(*again), kOwnerStale);
  EXPECT_TRUE(co->State().Bound);  // the refused calls changed nothing
}

TEST_F(CoordinatorTest, BindValidatesInput) {
  const auto t = claimed();
  std::string upper = kToken;
  upper[0] = 'A';
  struct Case {
    const char* name;
    Binding b;
  } cases[] = {
      {"upper-case token digest", {upper, kScope, now + seconds(60)}},
      {"63-character token digest", {kToken.substr(1), kScope, now + seconds(60)}},
      {"63-character scope digest", {kToken, kScope.substr(1), now + seconds(60)}},
      {"expiry equal to now", {kToken, kScope, now}},
      {"expiry in the past", {kToken, kScope, now - seconds(1)}},
  };
  for (auto& c : cases) EXPECT_ERR(co->Bind(t, c.b), kInputInvalid);
  EXPECT_FALSE(co->State().Bound);
  EXPECT_EQ(co->State().Revision, 0u);
  // No upper bound on the expiry.
  auto ok = co->Bind(t, Binding{kToken, kScope, now + std::chrono::hours(24 * 365 * 50)});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->Revision, 1u);
}

TEST_F(CoordinatorTest, InvalidateDropsBindingButAllowsRebind) {
  const auto t1 = bound();
  auto t2 = co->Invalidate(t1);
  ASSERT_TRUE(t2.ok());
  EXPECT_EQ(t2->Revision, 2u);
  auto s = co->State();
  EXPECT_TRUE(s.Claimed);
  EXPECT_FALSE(s.Bound);
  EXPECT_ERR(prepare(*t2), kOwnerStale);
  EXPECT_ERR(co->Invalidate(t1), kOwnerStale);
  auto t3 = co->Bind(*t2, binding());
  ASSERT_TRUE(t3.ok());
  EXPECT_EQ(t3->Revision, 3u);
  EXPECT_TRUE(prepare(*t3).ok());
}

TEST_F(CoordinatorTest, RecoveryDocumentCanBeClaimedButNotBound) {
  no_server = true;
  make({});
  EXPECT_EQ(co->Server(), "");
  auto d = co->BeginCurrentDocument();
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(isHex32(d->Nonce));
  auto t = co->ClaimDocument(*d);
  ASSERT_TRUE(t.ok());
  EXPECT_ERR(co->Bind(*t, binding()), kOwnerStale);
  EXPECT_TRUE(co->Invalidate(*t).ok());
}

TEST_F(CoordinatorTest, BeginDocumentForOtherServerRevokes) {
  const auto t = bound();
  EXPECT_ERR(co->BeginDocument("https://other.example.test"), kOwnerStale);
  auto s = co->State();
  EXPECT_EQ(s.DocumentGeneration, 2u);
  EXPECT_FALSE(s.Bound);
  EXPECT_ERR(co->Invalidate(t), kOwnerStale);
  EXPECT_ERR(co->ClaimDocument(Document{2, 1, ""}), kOwnerStale);
  auto same = co->BeginDocument("HTTPS://OPS.example.test/");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->Generation, 3u);
  // A document for an explicit server is not in recovery.
  auto tk = co->ClaimDocument(*same);
  ASSERT_TRUE(tk.ok());
  EXPECT_TRUE(co->Bind(*tk, binding()).ok());
}

TEST_F(CoordinatorTest, RandomFailureLeavesNoNonce) {
  Config cfg;
  cfg.Random = [](unsigned char*, std::size_t) { return errs::Error("broken"); };
  make(cfg);
  EXPECT_ERR(co->BeginCurrentDocument(), kInputInvalid);
  EXPECT_EQ(co->State().DocumentGeneration, 1u);
  EXPECT_ERR(co->ClaimDocument(Document{1, 1, ""}), kOwnerStale);
}

TEST_F(CoordinatorTest, RandomSourceIsUsedForNonce) {
  Config cfg;
  cfg.Random = [](unsigned char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(0xf0 + i);
    return errs::Error{};
  };
  make(cfg);
  auto d = co->BeginCurrentDocument();
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->Nonce, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
}

TEST_F(CoordinatorTest, ServerChangeProtocol) {
  const auto t = bound();
  EXPECT_ERR(co->BeginServerChange(t, "ftp://x"), kInputInvalid);
  EXPECT_TRUE(co->State().Bound);  // refused: unchanged
  auto ch = co->BeginServerChange(t, "https://NEW.example.test:443/");
  ASSERT_TRUE(ch.ok());
  EXPECT_EQ(ch->target, "https://new.example.test");
  auto s = co->State();
  EXPECT_TRUE(s.Switching);
  EXPECT_FALSE(s.Bound);
  EXPECT_FALSE(s.Claimed);
  EXPECT_EQ(s.ServerGeneration, 2u);
  EXPECT_EQ(s.DocumentGeneration, 2u);
  EXPECT_EQ(co->Server(), kServer);  // not yet changed

  EXPECT_ERR(co->BeginCurrentDocument(), kOwnerStale);
  EXPECT_ERR(co->BeginServerChange(t, "https://x.example.test"), kOwnerStale);
  EXPECT_ERR(co->CompleteServerChange(Change{ch->id + 1, ch->target}, true), kOwnerStale);
  EXPECT_ERR(co->CompleteServerChange(Change{ch->id, "not a url"}, true), kOwnerStale);
  EXPECT_TRUE(co->State().Switching);

  EXPECT_FALSE(co->CompleteServerChange(*ch, false));
  EXPECT_EQ(co->Server(), kServer);
  EXPECT_ERR(co->CompleteServerChange(*ch, false), kOwnerStale);  // not switching any more
  EXPECT_ERR(co->Invalidate(t), kOwnerStale);
  auto d = co->BeginCurrentDocument();
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->Generation, 3u);
  EXPECT_EQ(d->ServerGeneration, 2u);

  // Committed change.
  auto t2 = co->ClaimDocument(*d);
  ASSERT_TRUE(t2.ok());
  auto ch2 = co->BeginServerChange(*t2, "https://new.example.test");
  ASSERT_TRUE(ch2.ok());
  EXPECT_EQ(ch2->id, ch->id + 1);
  EXPECT_FALSE(co->CompleteServerChange(*ch2, true));
  EXPECT_EQ(co->Server(), "https://new.example.test");
  EXPECT_EQ(co->State().ServerGeneration, 3u);
}

TEST_F(CoordinatorTest, BeginPrepareChecks) {
  const auto t = bound();
  const std::string upper_file(32, 'A');
  EXPECT_ERR(co->BeginPrepare(req, io.get_executor(), t, "ADMIN", kServer, kFile, kToken), kOwnerStale);
  EXPECT_ERR(co->BeginPrepare(req, io.get_executor(), t, "BUSINESS", "https://other.test", kFile, kToken), kOwnerStale);
  EXPECT_ERR(co->BeginPrepare(req, io.get_executor(), t, "BUSINESS", "not a url", kFile, kToken), kOwnerStale);
  Ticket old = t;
  old.Revision = 0;
  EXPECT_ERR(co->BeginPrepare(req, io.get_executor(), old, "BUSINESS", kServer, kFile, kToken), kOwnerStale);
  EXPECT_ERR(co->BeginPrepare(req, io.get_executor(), t, "BUSINESS", kServer, upper_file, kToken), kGrantDenied);
  EXPECT_ERR(co->BeginPrepare(req, io.get_executor(), t, "BUSINESS", kServer, kFile, digest("other")), kGrantDenied);
  auto [done, cancel] = nethttp::Context::with_cancel(req);
  cancel();
  EXPECT_ERR(co->BeginPrepare(done, io.get_executor(), t, "BUSINESS", kServer, kFile, kToken), kOwnerStale);
  EXPECT_ERR(co->BeginPrepare(nullptr, io.get_executor(), t, "BUSINESS", kServer, kFile, kToken), kOwnerStale);
  EXPECT_EQ(co->State().PendingClose, 0);
  // The origin is compared in canonical form.
  auto op = co->BeginPrepare(req, io.get_executor(), t, "BUSINESS", "https://OPS.example.test:443", kFile, kToken);
  ASSERT_TRUE(op.ok());
  EXPECT_FALSE(op->Check());
  EXPECT_EQ(co->State().PendingClose, 1);
  op->FinishClosed();
  op->FinishClosed();
  EXPECT_EQ(co->State().PendingClose, 0);
  EXPECT_ERR(op->Check(), kOwnerStale);
  EXPECT_TRUE(op->Context->done());
}

TEST_F(CoordinatorTest, BindingExpiryFailsTickets) {
  const auto t = bound(seconds(120));
  auto op = prepare(t);
  ASSERT_TRUE(op.ok());
  now += seconds(120);
  EXPECT_ERR(op->Check(), kOwnerStale);
  EXPECT_ERR(prepare(t), kOwnerStale);
  // Without the binding requirement the ticket still works.
  EXPECT_TRUE(co->Invalidate(t).ok());
}

TEST_F(CoordinatorTest, OperationCapacity) {
  make(Config{"BUSINESS", kServer, {}, {}, 0, 0});
  const auto t = bound();
  std::vector<Operation> ops;
  for (int i = 0; i < 64; ++i) {
    auto op = prepare(t);
    ASSERT_TRUE(op.ok()) << i;
    ops.push_back(*op);
  }
  EXPECT_ERR(prepare(t), kCapacity);
  // Revocation cancels but keeps the places until the transfers finish.
  auto t2 = co->Invalidate(t);
  ASSERT_TRUE(t2.ok());
  auto t3 = co->Bind(*t2, binding());
  ASSERT_TRUE(t3.ok());
  EXPECT_EQ(co->State().PendingClose, 64);
  EXPECT_TRUE(ops[0].Context->done());
  EXPECT_ERR(prepare(*t3), kCapacity);
  ops[0].FinishClosed();
  EXPECT_TRUE(prepare(*t3).ok());
}

TEST_F(CoordinatorTest, GrantLifetimeIsCappedByBinding) {
  const auto t = bound(seconds(120));
  auto g = grant(t, kFile, kCtx, "secret", "600");
  ASSERT_TRUE(g.ok()) << g.error().text();
  EXPECT_EQ(g->File, kFile);
  EXPECT_EQ(g->Context, kCtx);
  EXPECT_EQ(g->ExpiresAt, now + seconds(120));

  const auto t2 = co->Bind(t, binding(seconds(3600)));
  ASSERT_TRUE(t2.ok());
  auto g2 = grant(*t2, kFile, kCtx, "secret", "30");
  ASSERT_TRUE(g2.ok());
  EXPECT_EQ(g2->ExpiresAt, now + seconds(30));
}

TEST_F(CoordinatorTest, CommitPreparedChecks) {
  const auto t = bound();
  auto op = prepare(t);
  ASSERT_TRUE(op.ok());
  const auto path = mediaPath(kFile, kCtx);
  // Refusals that leave the operation usable.
  EXPECT_ERR(co->CommitPrepared(*op, {}, path), kGrantDenied);
  EXPECT_ERR(co->CommitPrepared(*op, {setCookie(kFile, kCtx), setCookie(kFile, kCtx)}, path), kGrantDenied);
  const std::string other(32, 'd');
  EXPECT_ERR(co->CommitPrepared(*op, {setCookie(other, kCtx)}, mediaPath(other, kCtx)), kGrantDenied);
  EXPECT_ERR(co->CommitPrepared(*op, {setCookie(kFile, kCtx)}, mediaPath(kFile, other)), kGrantDenied);
  EXPECT_EQ(co->State().Grants, 0);
  ASSERT_TRUE(co->CommitPrepared(*op, {setCookie(kFile, kCtx)}, path).ok());
  EXPECT_ERR(co->CommitPrepared(*op, {setCookie(kFile, other)}, mediaPath(kFile, other)), kOwnerStale);
  op->FinishClosed();
  EXPECT_ERR(co->CommitPrepared(*op, {setCookie(kFile, other)}, mediaPath(kFile, other)), kOwnerStale);

  // A media operation is not a prepare.
  auto m = media(kFile, kCtx);
  ASSERT_TRUE(m.ok());
  EXPECT_ERR(co->CommitPrepared(*m, {setCookie(kFile, other)}, mediaPath(kFile, other)), kOwnerStale);
  EXPECT_ERR(co->CommitPrepared(Operation{}, {setCookie(kFile, other)}, mediaPath(kFile, other)), kOwnerStale);
}

TEST_F(CoordinatorTest, DuplicateGrantIsDeniedAndLiveGrantKept) {
  const auto t = bound();
  ASSERT_TRUE(grant(t, kFile, kCtx, "first").ok());
  EXPECT_ERR(grant(t, kFile, kCtx, "second"), kGrantDenied);
  EXPECT_EQ(co->State().Grants, 1);
  EXPECT_TRUE(media(kFile, kCtx, "first").ok());
  EXPECT_ERR(media(kFile, kCtx, "second"), kGrantDenied);
}

TEST_F(CoordinatorTest, GrantCapacityAndLazyExpiry) {
  const auto t = bound();
  ASSERT_TRUE(grant(t, kFile, hexId(0), "v", "60").ok());
  for (int i = 1; i < 32; ++i) ASSERT_TRUE(grant(t, kFile, hexId(i), "v", "600").ok()) << i;
  EXPECT_EQ(co->State().Grants, 32);
  EXPECT_ERR(grant(t, kFile, hexId(32)), kCapacity);
  now += seconds(60);
  EXPECT_TRUE(grant(t, kFile, hexId(32)).ok());
  EXPECT_EQ(co->State().Grants, 32);
}

TEST_F(CoordinatorTest, OpenMediaChecks) {
  const auto t = bound();
  ASSERT_TRUE(grant(t, kFile, kCtx, "secret").ok());
  EXPECT_ERR(media(kFile, kCtx, "secret", "POST"), kGrantDenied);
  EXPECT_ERR(media(kFile, kCtx, "other"), kGrantDenied);
  EXPECT_ERR(media(kFile, kCtx, ""), kGrantDenied);
  EXPECT_ERR(media(kFile, std::string(32, 'e')), kGrantDenied);
  EXPECT_ERR(media(std::string(32, 'A'), kCtx), kGrantDenied);
  EXPECT_ERR(co->OpenMedia(req, io.get_executor(), "ADMIN", kServer, "GET", kFile, kCtx, "secret"), kGrantDenied);
  EXPECT_ERR(co->OpenMedia(req, io.get_executor(), "BUSINESS", "https://x.test", "GET", kFile, kCtx, "secret"),
             kGrantDenied);
  auto [done, cancel] = nethttp::Context::with_cancel(req);
  cancel();
  EXPECT_ERR(co->OpenMedia(done, io.get_executor(), "BUSINESS", kServer, "GET", kFile, kCtx, "secret"), kOwnerStale);

  // Not used up: the same address may be fetched repeatedly.
  auto a = media(kFile, kCtx, "secret", "GET");
  auto b = media(kFile, kCtx, "secret", "HEAD");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->id, b->id);
  EXPECT_FALSE(a->Check());

  // A replaced binding revokes the grant and its transfers.
  auto t2 = co->Bind(t, binding());
  ASSERT_TRUE(t2.ok());
  EXPECT_ERR(a->Check(), kOwnerStale);
  EXPECT_TRUE(a->Context->done());
  EXPECT_ERR(media(kFile, kCtx, "secret"), kGrantDenied);
}

TEST_F(CoordinatorTest, MediaOperationEndsWithGrant) {
  const auto t = bound();
  ASSERT_TRUE(grant(t, kFile, kCtx, "secret", "10").ok());
  auto m = media(kFile, kCtx);
  ASSERT_TRUE(m.ok());
  now += seconds(10);
  // The last test (the deadline) failing cancels the context on the spot.
  EXPECT_ERR(m->Check(), kOwnerStale);
  EXPECT_TRUE(m->Context->done());
  EXPECT_ERR(media(kFile, kCtx), kGrantDenied);
  EXPECT_EQ(co->State().Grants, 0);
}

TEST_F(CoordinatorTest, OperationContextEndsAtDeadlineByTimer) {
  // Real time must pass for the timer; the coordinator's clock follows it.
  co = *New(Config{"BUSINESS", kServer});
  auto d = co->BeginCurrentDocument();
  auto t = co->ClaimDocument(*d);
  auto tb = co->Bind(*t, Binding{kToken, kScope, Clock::now() + std::chrono::milliseconds(200)});
  ASSERT_TRUE(tb.ok());
  auto op = co->BeginPrepare(req, io.get_executor(), *tb, "BUSINESS", kServer, kFile, kToken);
  ASSERT_TRUE(op.ok());
  std::atomic<bool> fired{false};
  auto reg = op->Context->on_done(io.get_executor(), [&] { fired = true; });
  // Nobody reads: the timer alone must end the transfer.
  for (int i = 0; i < 100 && !fired; ++i) io.run_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fired);
  EXPECT_EQ(op->Context->err().text(), nethttp::kDeadlineExceeded);
  EXPECT_ERR(op->Check(), kOwnerStale);
}

TEST_F(CoordinatorTest, OperationContextEndsWithRequest) {
  const auto t = bound();
  auto [request, end_request] = nethttp::Context::with_cancel(nethttp::Context::background());
  auto op = co->BeginPrepare(request, io.get_executor(), t, "BUSINESS", kServer, kFile, kToken);
  ASSERT_TRUE(op.ok());
  EXPECT_FALSE(op->Check());
  end_request();
  EXPECT_TRUE(op->Context->done());
  EXPECT_ERR(op->Check(), kOwnerStale);
  EXPECT_EQ(co->State().PendingClose, 1);
}

TEST_F(CoordinatorTest, CancelCallbacksRunLaterAndMayReenter) {
  const auto t = bound();
  auto op = prepare(t);
  ASSERT_TRUE(op.ok());
  bool ran = false;
  errs::Error seen;
  // The reaction takes the coordinator's lock itself; inline it would deadlock.
  auto reg = op->Context->on_done(io.get_executor(), [&, o = *op] {
    ran = true;
    seen = o.Check();
    o.FinishClosed();
  });
  ASSERT_TRUE(co->Invalidate(t).ok());
  EXPECT_FALSE(ran);
  EXPECT_EQ(co->State().PendingClose, 1);
  io.poll();
  EXPECT_TRUE(ran);
  EXPECT_EQ(seen.text(), kOwnerStale);
  EXPECT_EQ(co->State().PendingClose, 0);
}

TEST_F(CoordinatorTest, CloseRevokesEverything) {
  const auto t = bound();
  ASSERT_TRUE(grant(t, kFile, kCtx).ok());
  auto m = media(kFile, kCtx);
  ASSERT_TRUE(m.ok());
  co->Close();
  EXPECT_TRUE(m->Context->done());
  EXPECT_ERR(co->BeginCurrentDocument(), kOwnerStale);
  EXPECT_ERR(co->Invalidate(t), kOwnerStale);
  EXPECT_ERR(co->ClaimDocument(t.Document), kOwnerStale);
  auto s = co->State();
  EXPECT_EQ(s.Grants, 0);
  EXPECT_FALSE(s.Bound);
  EXPECT_FALSE(s.Claimed);
  EXPECT_EQ(s.DocumentGeneration, 2u);
  EXPECT_EQ(s.PendingClose, 1);
  m->FinishClosed();
  EXPECT_EQ(co->State().PendingClose, 0);
}

TEST_F(CoordinatorTest, OperationWithoutOwner) {
  EXPECT_ERR(Operation{}.Check(), kOwnerStale);
  Operation{}.FinishClosed();
  const auto t = bound();
  auto op = prepare(t);
  ASSERT_TRUE(op.ok());
  co.reset();
  EXPECT_ERR(op->Check(), kOwnerStale);
  op->FinishClosed();
  // An operation of another coordinator is not current here.
  make({});
  const auto t2 = bound();
  auto mine = prepare(t2);
  ASSERT_TRUE(mine.ok());
  auto other = New(Config{"BUSINESS", kServer, [this] { return now; }});
  ASSERT_TRUE(other.ok());
  EXPECT_ERR((*other)->CommitPrepared(*mine, {setCookie(kFile, kCtx)}, mediaPath(kFile, kCtx)), kOwnerStale);
}

// ---- helpers ----

TEST(Digest, Sha256Hex) {
  EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(isHex64(digest("x")));
}

TEST(Hex, Forms) {
  EXPECT_TRUE(isHex32(std::string(32, 'f')));
  EXPECT_FALSE(isHex32(std::string(32, 'F')));
  EXPECT_FALSE(isHex32(std::string(31, 'f')));
  EXPECT_FALSE(isHex32(std::string(33, 'f')));
  EXPECT_FALSE(isHex32(std::string(31, 'f') + "g"));
  EXPECT_TRUE(isHex64(std::string(64, '0')));
  EXPECT_FALSE(isHex64(std::string(63, '0')));
}

TEST(PreparedCookie, AcceptsTheNarrowCookie) {
  auto c = preparedCookie({setCookie(kFile, kCtx, "abc123", "600")}, mediaPath(kFile, kCtx));
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(c->Name, "kb_preview_v2_" + kFile);
  EXPECT_EQ(c->Name.size(), 46u);
  EXPECT_EQ(c->Value, "abc123");
  EXPECT_EQ(c->MaxAge, 600);
  EXPECT_EQ(c->File, kFile);
  EXPECT_EQ(c->Context, kCtx);
  // Attribute names in any case and any order, a quoted value, the dashed date form.
  const std::string varied = "kb_preview_v2_" + kFile + "=\"q v\";samesite=strict; HTTPONLY ;secure; max-age=1; " +
                             "path=/api" + mediaPath(kFile, kCtx) + "; expires=Thu, 01-Jan-2037 00:00:00 GMT";
  auto v = preparedCookie({varied}, mediaPath(kFile, kCtx));
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->Value, "q v");
  EXPECT_EQ(v->MaxAge, 1);
}

TEST(PreparedCookie, RefusesEverythingElse) {
  const std::string path = mediaPath(kFile, kCtx);
  const std::string good = setCookie(kFile, kCtx);
  const std::string name = "kb_preview_v2_" + kFile;
  const std::string tail = "; Path=/api" + path + "; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Secure; HttpOnly; SameSite=Strict";
  auto replace = [&](std::string from, std::string to) {
    std::string s = good;
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  struct Case {
    const char* what;
    std::vector<std::string> values;
    std::string path;
  } cases[] = {
      {"no cookie", {}, path},
      {"second cookie", {good, good}, path},
      {"Max-Age 601", {setCookie(kFile, kCtx, "v", "601")}, path},
      {"Max-Age 0", {setCookie(kFile, kCtx, "v", "0")}, path},
      {"Max-Age leading zero", {setCookie(kFile, kCtx, "v", "060")}, path},
      {"Max-Age negative", {setCookie(kFile, kCtx, "v", "-1")}, path},
      {"Max-Age not a number", {setCookie(kFile, kCtx, "v", "ten")}, path},
      {"Domain", {good + "; Domain=example.test"}, path},
      {"Secure with value", {replace("; Secure;", "; Secure=1;")}, path},
      {"HttpOnly with empty value", {replace("; HttpOnly;", "; HttpOnly=;")}, path},
      {"trailing semicolon", {good + ";"}, path},
      {"empty piece", {replace("; Secure;", "; Secure; ;")}, path},
      {"repeated attribute", {good + "; secure"}, path},
      {"repeated path", {good + "; Path=/api" + path}, path},
      {"unknown attribute", {good + "; Priority=High"}, path},
      {"Partitioned", {good + "; Partitioned"}, path},
      {"blank before equals", {replace("; Max-Age=600", "; Max-Age =600")}, path},
      {"blank after equals", {replace("; Max-Age=600", "; Max-Age= 600")}, path},
      {"SameSite Lax", {replace("SameSite=Strict", "SameSite=Lax")}, path},
      {"no SameSite", {replace("; SameSite=Strict", "")}, path},
      {"no Secure", {replace("; Secure", "")}, path},
      {"no HttpOnly", {replace("; HttpOnly", "")}, path},
      {"no Expires", {replace("; Expires=Wed, 21 Oct 2037 07:28:00 GMT", "")}, path},
      {"bad Expires", {replace("Wed, 21 Oct 2037", "Wed, 41 Oct 2037")}, path},
      {"no Max-Age", {replace("; Max-Age=600", "")}, path},
      {"other cookie path", {replace("; Path=/api", "; Path=/api/x")}, path},
      {"path without /api", {replace("; Path=/api", "; Path=")}, path},
      {"cookie path prefix only", {replace(path, "/knowledge-service/preview/files")}, path},
      {"empty value", {name + "=" + tail + "; Max-Age=60"}, path},
      {"no equals", {name + tail + "; Max-Age=60"}, path},
      {"other name", {replace(name, "kb_preview_v1_" + kFile)}, path},
      {"value with backslash", {setCookie(kFile, kCtx, "a\\b")}, path},
      {"too long", {setCookie(kFile, kCtx, std::string(8200, 'x'))}, path},
      {"data path upper-case id", {good}, mediaPath(std::string(32, 'A'), kCtx)},
      {"data path extra part", {good}, path + "/x"},
      {"data path wrong prefix", {good}, "/api" + path},
      {"data path with other file", {good}, mediaPath(std::string(32, 'd'), kCtx)},
  };
  for (auto& c : cases) {
    auto r = preparedCookie(c.values, c.path);
    EXPECT_FALSE(r.ok()) << c.what;
    if (!r.ok()) {
      EXPECT_EQ(r.error().text(), kGrantDenied) << c.what;
    }
  }
  // 8192 bytes is still admitted.
  std::string at_limit = setCookie(kFile, kCtx, "");
  at_limit = setCookie(kFile, kCtx, std::string(8192 - at_limit.size(), 'x'));
  ASSERT_EQ(at_limit.size(), 8192u);
  EXPECT_TRUE(preparedCookie({at_limit}, path).ok());
}

}  // namespace
}  // namespace desktoppreview
