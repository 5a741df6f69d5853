/*
 * Unit tests for the preview coordinator, driven through its sequence: begin a document, claim it
 * for a ticket, bind credentials, then run prepare operations that commit a cookie grant and media
 * operations that use that grant. The fixture builds the coordinator with a clock that reads the
 * fixture's own now field, so tests move time by hand. An I/O context's executor carries operation
 * timers and done callbacks. Most checks compare only error text, so each refusal is pinned to one
 * fixed code. Helper tests at the end cover the digest, hex forms and the Set-Cookie parser on
 * their own.
 */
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
// Lower-case 32-character ids made of hex letters, so they pass the 32-hex checks; the upper-case
// variants in the tests are the failing forms.
const std::string kFile(32, 'a');
const std::string kCtx(32, 'b');
// Token and scope go in as 64-character lower-case SHA-256 hex, the only form bind accepts.
const std::string kToken = digest("token-1");
const std::string kScope = digest("scope-1");

std::string media_path(const std::string& file, const std::string& ctx) {
  return "/knowledge-service/preview/files/" + file + "/" + ctx;
}

// Builds a Set-Cookie header in the shape prepared_cookie accepts. The cookie is named after the
// file, its Path is /api plus the media path, and it carries Expires, Max-Age, Secure, HttpOnly
// and SameSite=Strict. Tests vary the value and Max-Age, or edit pieces of the header, to get
// refusals.
std::string set_cookie(const std::string& file, const std::string& ctx, const std::string& value = "secret",
                      const std::string& max_age = "600") {
  return "kb_preview_v2_" + file + "=" + value + "; Path=/api" + media_path(file, ctx) +
         "; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Max-Age=" + max_age + "; Secure; HttpOnly; SameSite=Strict";
}

// Pads the decimal number with leading 'c' up to 32 characters; 7 gives 31 'c' then "7". Each n in
// use therefore yields a distinct, valid context id.
std::string hex_id(int n) {
  std::string s = std::to_string(n);
  return std::string(32 - s.size(), 'c') + s;
}

// A coordinator on a hand-moved clock, with an I/O context for operation timers.
class CoordinatorTest : public ::testing::Test {
 protected:
  // Every test starts from the default coordinator; tests that need another config call make
  // again, which replaces co.
  void SetUp() override { make({}); }

  // Empty realm and server are filled with defaults, except that no_server keeps the server empty
  // for the recovery case. A failed ASSERT here returns from make only and leaves co as it was.
  void make(Config cfg) {
    if (cfg.realm.empty()) cfg.realm = "BUSINESS";
    if (cfg.server.empty() && !no_server) cfg.server = kServer;
    // Capturing this means later changes to now are seen by the coordinator on every read.
    cfg.now = [this] { return now; };
    auto r = make_coordinator(cfg);
    ASSERT_TRUE(r.ok()) << r.error().text();
    co = *r;
  }

  // Yields a revision-0 ticket for a freshly begun document.
  Ticket claimed() {
    auto d = co->begin_current_document();
    EXPECT_TRUE(d.ok());
    auto t = co->claim_document(*d);
    EXPECT_TRUE(t.ok());
    return *t;
  }

  Binding binding(seconds life = seconds(3600), const std::string& token = kToken) {
    return Binding{token, kScope, now + life};
  }

  // Claims and binds in one step; the bound ticket has revision 1.
  Ticket bound(seconds life = seconds(3600)) {
    auto t = co->bind(claimed(), binding(life));
    EXPECT_TRUE(t.ok()) << t.error().text();
    return *t;
  }

  errs::Result<Operation> prepare(const Ticket& t, const std::string& file = kFile) {
    return co->begin_prepare(req, io.get_executor(), t, "BUSINESS", kServer, file, kToken);
  }

  // A full prepare: operation, committed grant.
  errs::Result<Grant> grant(const Ticket& t, const std::string& file, const std::string& ctx,
                            const std::string& value = "secret", const std::string& max_age = "600") {
    // The operation is closed whether or not the commit succeeded, so it releases its operation
    // place before the grant result is returned.
    auto op = prepare(t, file);
    if (!op) return op.error();
    auto g = co->commit_prepared(*op, {set_cookie(file, ctx, value, max_age)}, media_path(file, ctx));
    op->finish_closed();
    return g;
  }

  errs::Result<Operation> media(const std::string& file, const std::string& ctx, const std::string& value = "secret",
                                const std::string& method = "GET") {
    return co->open_media(req, io.get_executor(), "BUSINESS", kServer, method, file, ctx, value);
  }

  asio::io_context io;
  Time now = Time(seconds(1'800'000'000));
  bool no_server = false;
  nethttp::ContextPtr req = nethttp::Context::background();
  std::shared_ptr<Coordinator> co;
};

// Success prints as "<ok>", so a call that unexpectedly succeeds shows up as a plain text
// mismatch.
std::string err_text(const errs::Error& e) { return e.ok() ? "<ok>" : e.text(); }
template <class T>
std::string err_text(const errs::Result<T>& r) {
  return r.ok() ? "<ok>" : r.error().text();
}

// The streamed #expr names the failing call in the test output.
#define EXPECT_ERR(expr, text) EXPECT_EQ(err_text(expr), std::string(text)) << #expr

TEST_F(CoordinatorTest, NewValidatesConfig) {
  // A server that is not an origin is refused. The two numeric limits fail at 129 or -1 and pass
  // at 128 and 1. A lower-case realm is refused. An empty server passes for ADMIN but not for
  // GUEST.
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
    auto r = make_coordinator(c.cfg);
    EXPECT_EQ(r.ok(), c.ok) << c.cfg.realm << " " << c.cfg.server << " " << c.cfg.max_grants;
    if (!r.ok()) {
      EXPECT_EQ(r.error().text(), kInputInvalid);
    }
  }
  // A server with upper case, the default port and a trailing slash is stored canonically. A new
  // coordinator has issued no document, starts at server generation 1, and has revision 0.
  auto r = make_coordinator({"BUSINESS", "HTTPS://Ops.Example.Test:443/"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)->server(), kServer);
  auto s = (*r)->state();
  EXPECT_EQ(s.document_generation, 0u);
  EXPECT_EQ(s.server_generation, 1u);
  EXPECT_EQ(s.revision, 0u);
}

TEST_F(CoordinatorTest, ErrorsAreFixedValues) {
  // Two calls return the same address, so each error is one shared object and is not built per
  // call.
  EXPECT_EQ(&err_owner_stale(), &err_owner_stale());
  EXPECT_EQ(err_owner_stale().text(), "PREVIEW_OWNER_STALE");
  EXPECT_EQ(err_input_invalid().text(), "PREVIEW_INPUT_INVALID");
  EXPECT_EQ(err_grant_denied().text(), "PREVIEW_GRANT_DENIED");
  EXPECT_EQ(err_capacity().text(), "PREVIEW_CAPACITY");
}

TEST_F(CoordinatorTest, DocumentsAdvanceAndOutdateTickets) {
  // Each begin_current_document raises the generation by one and issues a fresh 32-hex nonce.
  auto d1 = co->begin_current_document();
  ASSERT_TRUE(d1.ok());
  EXPECT_EQ(d1->generation, 1u);
  EXPECT_EQ(d1->server_generation, 1u);
  EXPECT_TRUE(is_hex32(d1->nonce));
  auto t1 = co->claim_document(*d1);
  ASSERT_TRUE(t1.ok());

  auto d2 = co->begin_current_document();
  ASSERT_TRUE(d2.ok());
  EXPECT_EQ(d2->generation, 2u);
  EXPECT_NE(d2->nonce, d1->nonce);
  // The newer document makes the older document and every ticket from it stale, and clears the
  // claim.
  EXPECT_ERR(co->claim_document(*d1), kOwnerStale);
  EXPECT_ERR(co->invalidate(*t1), kOwnerStale);
  EXPECT_ERR(co->bind(*t1, binding()), kOwnerStale);
  EXPECT_FALSE(co->state().claimed);
}

TEST_F(CoordinatorTest, ClaimRequiresExactDocument) {
  auto d = co->begin_current_document();
  ASSERT_TRUE(d.ok());
  Document wrong_nonce = *d, wrong_gen = *d, wrong_server = *d, upper = *d;
  // Swapping between '0' and '1' keeps the nonce hex but always changes it.
  wrong_nonce.nonce[0] = wrong_nonce.nonce[0] == '0' ? '1' : '0';
  wrong_gen.generation++;
  wrong_server.server_generation++;
  for (auto& ch : upper.nonce) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Digits are unchanged by toupper, so the first character is forced to 'A' to be sure the copy
  // differs from the lower-case nonce.
  upper.nonce[0] = 'A';
  for (const auto& doc : {wrong_nonce, wrong_gen, wrong_server, upper, Document{}})
    EXPECT_ERR(co->claim_document(doc), kOwnerStale);
  EXPECT_FALSE(co->state().claimed);
}

TEST_F(CoordinatorTest, ClaimingAgainReturnsRevisionZero) {
  // Claiming the same unbound document twice gives equal revision-0 tickets.
  auto d = co->begin_current_document();
  ASSERT_TRUE(d.ok());
  auto a = co->claim_document(*d);
  auto b = co->claim_document(*d);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->revision, 0u);
  EXPECT_EQ(*a, *b);
  auto t1 = co->bind(*a, binding());
  ASSERT_TRUE(t1.ok());
  EXPECT_EQ(t1->revision, 1u);
  // After the bind raised the revision to 1, a fresh claim still returns revision 0. That ticket
  // is stale for bind and invalidate, and the existing binding stays.
  auto again = co->claim_document(*d);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->revision, 0u);
  EXPECT_ERR(co->bind(*again, binding()), kOwnerStale);
  EXPECT_ERR(co->invalidate(*again), kOwnerStale);
  EXPECT_TRUE(co->state().bound);  // the refused calls changed nothing
}

TEST_F(CoordinatorTest, BindValidatesInput) {
  // Bind needs 64-character lower-case digests and an expiry strictly after now. Each refusal
  // leaves revision 0 and no binding.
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
  // Every case is refused for input, never for staleness, because the ticket itself is current.
  for (auto& c : cases) EXPECT_ERR(co->bind(t, c.b), kInputInvalid);
  EXPECT_FALSE(co->state().bound);
  EXPECT_EQ(co->state().revision, 0u);
  // No upper bound on the expiry.
  auto ok = co->bind(t, Binding{kToken, kScope, now + std::chrono::hours(24 * 365 * 50)});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->revision, 1u);
}

TEST_F(CoordinatorTest, InvalidateDropsBindingButAllowsRebind) {
  // Invalidate moves revision 1 to 2, keeps the claim and drops the binding, so prepare is
  // refused.
  const auto t1 = bound();
  auto t2 = co->invalidate(t1);
  ASSERT_TRUE(t2.ok());
  EXPECT_EQ(t2->revision, 2u);
  auto s = co->state();
  EXPECT_TRUE(s.claimed);
  EXPECT_FALSE(s.bound);
  EXPECT_ERR(prepare(*t2), kOwnerStale);
  EXPECT_ERR(co->invalidate(t1), kOwnerStale);
  // The revision-2 ticket can bind again and reaches revision 3, while the revision-1 ticket stays
  // stale.
  auto t3 = co->bind(*t2, binding());
  ASSERT_TRUE(t3.ok());
  EXPECT_EQ(t3->revision, 3u);
  EXPECT_TRUE(prepare(*t3).ok());
}

TEST_F(CoordinatorTest, RecoveryDocumentCanBeClaimedButNotBound) {
  // With no server configured, a document can still be issued and claimed, but any bind is
  // refused. Invalidate needs only the claim.
  no_server = true;
  make({});
  EXPECT_EQ(co->server(), "");
  auto d = co->begin_current_document();
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(is_hex32(d->nonce));
  auto t = co->claim_document(*d);
  ASSERT_TRUE(t.ok());
  EXPECT_ERR(co->bind(*t, binding()), kOwnerStale);
  EXPECT_TRUE(co->invalidate(*t).ok());
}

TEST_F(CoordinatorTest, BeginDocumentForOtherServerRevokes) {
  // Asking for a document on another server returns an error yet still advances the generation to
  // 2 and revokes the binding. The generation-2 document with an empty nonce cannot be claimed.
  const auto t = bound();
  EXPECT_ERR(co->begin_document("https://other.example.test"), kOwnerStale);
  auto s = co->state();
  EXPECT_EQ(s.document_generation, 2u);
  EXPECT_FALSE(s.bound);
  EXPECT_ERR(co->invalidate(t), kOwnerStale);
  EXPECT_ERR(co->claim_document(Document{2, 1, ""}), kOwnerStale);
  // The same server spelled differently is accepted as the current server: generation 3, claimable
  // and bindable.
  auto same = co->begin_document("HTTPS://OPS.example.test/");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->generation, 3u);
  // A document for an explicit server is not in recovery.
  auto tk = co->claim_document(*same);
  ASSERT_TRUE(tk.ok());
  EXPECT_TRUE(co->bind(*tk, binding()).ok());
}

TEST_F(CoordinatorTest, RandomFailureLeavesNoNonce) {
  // A failing random source still uses up generation 1 but issues no nonce, so the empty-nonce
  // document for it cannot be claimed.
  Config cfg;
  cfg.random = [](unsigned char*, std::size_t) { return errs::Error("broken"); };
  make(cfg);
  EXPECT_ERR(co->begin_current_document(), kInputInvalid);
  EXPECT_EQ(co->state().document_generation, 1u);
  EXPECT_ERR(co->claim_document(Document{1, 1, ""}), kOwnerStale);
}

TEST_F(CoordinatorTest, RandomSourceIsUsedForNonce) {
  // The nonce is the random bytes in lower-case hex; 16 bytes from 0xf0 upward give the 32
  // characters checked below.
  Config cfg;
  cfg.random = [](unsigned char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(0xf0 + i);
    return errs::Error{};
  };
  make(cfg);
  auto d = co->begin_current_document();
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->nonce, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
}

TEST_F(CoordinatorTest, ServerChangeProtocol) {
  // Only a valid origin can start a change; ftp is refused, and the binding is untouched.
  const auto t = bound();
  EXPECT_ERR(co->begin_server_change(t, "ftp://x"), kInputInvalid);
  EXPECT_TRUE(co->state().bound);  // refused: unchanged
  // A started change holds the canonical target, drops claim and binding, and moves both
  // generations to 2. The old server stays in place until completion.
  auto ch = co->begin_server_change(t, "https://NEW.example.test:443/");
  ASSERT_TRUE(ch.ok());
  EXPECT_EQ(ch->target, "https://new.example.test");
  auto s = co->state();
  EXPECT_TRUE(s.switching);
  EXPECT_FALSE(s.bound);
  EXPECT_FALSE(s.claimed);
  EXPECT_EQ(s.server_generation, 2u);
  EXPECT_EQ(s.document_generation, 2u);
  EXPECT_EQ(co->server(), kServer);  // not yet changed

  // While switching, these are all refused and switching continues: new documents, a second
  // change, and completion with a wrong id or with a target that is not a URL.
  EXPECT_ERR(co->begin_current_document(), kOwnerStale);
  EXPECT_ERR(co->begin_server_change(t, "https://x.example.test"), kOwnerStale);
  EXPECT_ERR(co->complete_server_change(Change{ch->id + 1, ch->target}, true), kOwnerStale);
  EXPECT_ERR(co->complete_server_change(Change{ch->id, "not a url"}, true), kOwnerStale);
  EXPECT_TRUE(co->state().switching);

  // Completing with false returns no error, keeps the old server and ends switching, so a second
  // completion is stale.
  EXPECT_FALSE(co->complete_server_change(*ch, false));
  EXPECT_EQ(co->server(), kServer);
  EXPECT_ERR(co->complete_server_change(*ch, false), kOwnerStale);  // not switching any more
  EXPECT_ERR(co->invalidate(t), kOwnerStale);
  // After the rollback the server generation stays at 2 and the next document takes generation 3.
  auto d = co->begin_current_document();
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->generation, 3u);
  EXPECT_EQ(d->server_generation, 2u);

  // Committed change.
  auto t2 = co->claim_document(*d);
  ASSERT_TRUE(t2.ok());
  // Change ids rise by one per change; completing with true installs the target and raises the
  // server generation to 3.
  auto ch2 = co->begin_server_change(*t2, "https://new.example.test");
  ASSERT_TRUE(ch2.ok());
  EXPECT_EQ(ch2->id, ch->id + 1);
  EXPECT_FALSE(co->complete_server_change(*ch2, true));
  EXPECT_EQ(co->server(), "https://new.example.test");
  EXPECT_EQ(co->state().server_generation, 3u);
}

TEST_F(CoordinatorTest, BeginPrepareChecks) {
  // A mismatched realm, server or ticket revision is owner-stale. A bad file id, or a token digest
  // other than the bound one, is grant-denied.
  const auto t = bound();
  const std::string upper_file(32, 'A');
  EXPECT_ERR(co->begin_prepare(req, io.get_executor(), t, "ADMIN", kServer, kFile, kToken), kOwnerStale);
  EXPECT_ERR(co->begin_prepare(req, io.get_executor(), t, "BUSINESS", "https://other.test", kFile, kToken), kOwnerStale);
  EXPECT_ERR(co->begin_prepare(req, io.get_executor(), t, "BUSINESS", "not a url", kFile, kToken), kOwnerStale);
  Ticket old = t;
  old.revision = 0;
  EXPECT_ERR(co->begin_prepare(req, io.get_executor(), old, "BUSINESS", kServer, kFile, kToken), kOwnerStale);
  EXPECT_ERR(co->begin_prepare(req, io.get_executor(), t, "BUSINESS", kServer, upper_file, kToken), kGrantDenied);
  EXPECT_ERR(co->begin_prepare(req, io.get_executor(), t, "BUSINESS", kServer, kFile, digest("other")), kGrantDenied);
  auto [done, cancel] = nethttp::Context::with_cancel(req);
  cancel();
  // A cancelled or null request context is owner-stale.
  EXPECT_ERR(co->begin_prepare(done, io.get_executor(), t, "BUSINESS", kServer, kFile, kToken), kOwnerStale);
  EXPECT_ERR(co->begin_prepare(nullptr, io.get_executor(), t, "BUSINESS", kServer, kFile, kToken), kOwnerStale);
  // None of the refused calls above took an operation place.
  EXPECT_EQ(co->state().pending_close, 0);
  // The origin is compared in canonical form.
  auto op = co->begin_prepare(req, io.get_executor(), t, "BUSINESS", "https://OPS.example.test:443", kFile, kToken);
  ASSERT_TRUE(op.ok());
  EXPECT_FALSE(op->check());
  EXPECT_EQ(co->state().pending_close, 1);
  // A second finish_closed releases nothing more: pending_close goes from 1 to 0, not below.
  // Afterwards the operation is stale and its context done.
  op->finish_closed();
  op->finish_closed();
  EXPECT_EQ(co->state().pending_close, 0);
  EXPECT_ERR(op->check(), kOwnerStale);
  EXPECT_TRUE(op->context->done());
}

TEST_F(CoordinatorTest, BindingExpiryFailsTickets) {
  // The binding lasts 120 s from the fixture's now.
  const auto t = bound(seconds(120));
  auto op = prepare(t);
  ASSERT_TRUE(op.ok());
  // Expiry is exclusive: at exactly 120 s both the running operation and a new prepare fail.
  now += seconds(120);
  EXPECT_ERR(op->check(), kOwnerStale);
  EXPECT_ERR(prepare(t), kOwnerStale);
  // Without the binding requirement the ticket still works.
  EXPECT_TRUE(co->invalidate(t).ok());
}

TEST_F(CoordinatorTest, OperationCapacity) {
  // With both numeric limits at 0, the coordinator admits 64 open operations and refuses the 65th.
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
  auto t2 = co->invalidate(t);
  ASSERT_TRUE(t2.ok());
  auto t3 = co->bind(*t2, binding());
  ASSERT_TRUE(t3.ok());
  // After invalidate and rebind, all 64 places are still held by cancelled operations. A new
  // prepare fails until one finish_closed frees exactly one place.
  EXPECT_EQ(co->state().pending_close, 64);
  EXPECT_TRUE(ops[0].context->done());
  EXPECT_ERR(prepare(*t3), kCapacity);
  ops[0].finish_closed();
  EXPECT_TRUE(prepare(*t3).ok());
}

TEST_F(CoordinatorTest, GrantLifetimeIsCappedByBinding) {
  // Grant expiry is the earlier of the binding expiry and now plus Max-Age. A 120 s binding with
  // Max-Age 600 gives 120 s.
  const auto t = bound(seconds(120));
  auto g = grant(t, kFile, kCtx, "secret", "600");
  ASSERT_TRUE(g.ok()) << g.error().text();
  EXPECT_EQ(g->file, kFile);
  EXPECT_EQ(g->context, kCtx);
  EXPECT_EQ(g->expires_at, now + seconds(120));

  // Binding again with the current ticket replaces the binding. Under a 3600 s binding, Max-Age 30
  // gives 30 s.
  const auto t2 = co->bind(t, binding(seconds(3600)));
  ASSERT_TRUE(t2.ok());
  auto g2 = grant(*t2, kFile, kCtx, "secret", "30");
  ASSERT_TRUE(g2.ok());
  EXPECT_EQ(g2->expires_at, now + seconds(30));
}

TEST_F(CoordinatorTest, CommitPreparedChecks) {
  const auto t = bound();
  auto op = prepare(t);
  ASSERT_TRUE(op.ok());
  const auto path = media_path(kFile, kCtx);
  // Refusals that leave the operation usable.
  EXPECT_ERR(co->commit_prepared(*op, {}, path), kGrantDenied);
  // An empty cookie list and two cookies are both refused. These refusals, like the next two,
  // leave the operation able to commit.
  EXPECT_ERR(co->commit_prepared(*op, {set_cookie(kFile, kCtx), set_cookie(kFile, kCtx)}, path), kGrantDenied);
  const std::string other(32, 'd');
  // Cookie and data path agree with each other but name a file other than the prepared one.
  EXPECT_ERR(co->commit_prepared(*op, {set_cookie(other, kCtx)}, media_path(other, kCtx)), kGrantDenied);
  // The cookie path names kCtx while the data path names another context.
  EXPECT_ERR(co->commit_prepared(*op, {set_cookie(kFile, kCtx)}, media_path(kFile, other)), kGrantDenied);
  EXPECT_EQ(co->state().grants, 0);
  ASSERT_TRUE(co->commit_prepared(*op, {set_cookie(kFile, kCtx)}, path).ok());
  // After one successful commit the operation commits no more, even before it is closed.
  EXPECT_ERR(co->commit_prepared(*op, {set_cookie(kFile, other)}, media_path(kFile, other)), kOwnerStale);
  op->finish_closed();
  EXPECT_ERR(co->commit_prepared(*op, {set_cookie(kFile, other)}, media_path(kFile, other)), kOwnerStale);

  // A media operation is not a prepare.
  auto m = media(kFile, kCtx);
  ASSERT_TRUE(m.ok());
  // Media operations and a default Operation are refused as stale, because only a prepare can
  // commit.
  EXPECT_ERR(co->commit_prepared(*m, {set_cookie(kFile, other)}, media_path(kFile, other)), kOwnerStale);
  EXPECT_ERR(co->commit_prepared(Operation{}, {set_cookie(kFile, other)}, media_path(kFile, other)), kOwnerStale);
}

TEST_F(CoordinatorTest, DuplicateGrantIsDeniedAndLiveGrantKept) {
  // The second grant for the same file and context is refused and the first keeps its value:
  // "first" opens media, "second" does not.
  const auto t = bound();
  ASSERT_TRUE(grant(t, kFile, kCtx, "first").ok());
  EXPECT_ERR(grant(t, kFile, kCtx, "second"), kGrantDenied);
  EXPECT_EQ(co->state().grants, 1);
  EXPECT_TRUE(media(kFile, kCtx, "first").ok());
  EXPECT_ERR(media(kFile, kCtx, "second"), kGrantDenied);
}

TEST_F(CoordinatorTest, GrantCapacityAndLazyExpiry) {
  // The first grant lasts 60 s and the other 31 last 600 s, which fills the limit of 32 live
  // grants.
  const auto t = bound();
  ASSERT_TRUE(grant(t, kFile, hex_id(0), "v", "60").ok());
  for (int i = 1; i < 32; ++i) ASSERT_TRUE(grant(t, kFile, hex_id(i), "v", "600").ok()) << i;
  EXPECT_EQ(co->state().grants, 32);
  EXPECT_ERR(grant(t, kFile, hex_id(32)), kCapacity);
  // At 60 s the first grant has expired. The next commit finds room, so the 33rd grant fits and
  // the count stays at 32.
  now += seconds(60);
  EXPECT_TRUE(grant(t, kFile, hex_id(32)).ok());
  EXPECT_EQ(co->state().grants, 32);
}

TEST_F(CoordinatorTest, OpenMediaChecks) {
  // Media opening checks method, value, file, context, realm and server against a live grant.
  const auto t = bound();
  ASSERT_TRUE(grant(t, kFile, kCtx, "secret").ok());
  // POST is refused while GET and HEAD below are accepted.
  EXPECT_ERR(media(kFile, kCtx, "secret", "POST"), kGrantDenied);
  EXPECT_ERR(media(kFile, kCtx, "other"), kGrantDenied);
  EXPECT_ERR(media(kFile, kCtx, ""), kGrantDenied);
  EXPECT_ERR(media(kFile, std::string(32, 'e')), kGrantDenied);
  EXPECT_ERR(media(std::string(32, 'A'), kCtx), kGrantDenied);
  EXPECT_ERR(co->open_media(req, io.get_executor(), "ADMIN", kServer, "GET", kFile, kCtx, "secret"), kGrantDenied);
  EXPECT_ERR(co->open_media(req, io.get_executor(), "BUSINESS", "https://x.test", "GET", kFile, kCtx, "secret"),
             kGrantDenied);
  // A cancelled request is owner-stale rather than grant-denied.
  auto [done, cancel] = nethttp::Context::with_cancel(req);
  cancel();
  EXPECT_ERR(co->open_media(done, io.get_executor(), "BUSINESS", kServer, "GET", kFile, kCtx, "secret"), kOwnerStale);

  // Not used up: the same address may be fetched repeatedly.
  auto a = media(kFile, kCtx, "secret", "GET");
  auto b = media(kFile, kCtx, "secret", "HEAD");
  ASSERT_TRUE(a.ok() && b.ok());
  // Each open is its own operation with its own id, and the grant is not used up.
  EXPECT_NE(a->id, b->id);
  EXPECT_FALSE(a->check());

  // A replaced binding revokes the grant and its transfers.
  auto t2 = co->bind(t, binding());
  ASSERT_TRUE(t2.ok());
  EXPECT_ERR(a->check(), kOwnerStale);
  EXPECT_TRUE(a->context->done());
  // The revoked grant is gone, so the same fetch is now denied.
  EXPECT_ERR(media(kFile, kCtx, "secret"), kGrantDenied);
}

TEST_F(CoordinatorTest, MediaOperationEndsWithGrant) {
  // A 10 s grant.
  const auto t = bound();
  ASSERT_TRUE(grant(t, kFile, kCtx, "secret", "10").ok());
  auto m = media(kFile, kCtx);
  ASSERT_TRUE(m.ok());
  // At exactly 10 s the check fails, cancels the context and removes the grant, leaving zero
  // grants.
  now += seconds(10);
  // The last test (the deadline) failing cancels the context on the spot.
  EXPECT_ERR(m->check(), kOwnerStale);
  EXPECT_TRUE(m->context->done());
  EXPECT_ERR(media(kFile, kCtx), kGrantDenied);
  EXPECT_EQ(co->state().grants, 0);
}

TEST_F(CoordinatorTest, OperationContextEndsAtDeadlineByTimer) {
  // Real time must pass for the timer; the coordinator's clock follows it.
  co = *make_coordinator(Config{"BUSINESS", kServer});
  auto d = co->begin_current_document();
  auto t = co->claim_document(*d);
  // The binding ends 200 ms from real time, which becomes the operation's deadline.
  auto tb = co->bind(*t, Binding{kToken, kScope, Clock::now() + std::chrono::milliseconds(200)});
  ASSERT_TRUE(tb.ok());
  auto op = co->begin_prepare(req, io.get_executor(), *tb, "BUSINESS", kServer, kFile, kToken);
  ASSERT_TRUE(op.ok());
  std::atomic<bool> fired{false};
  auto reg = op->context->on_done(io.get_executor(), [&] { fired = true; });
  // Nobody reads: the timer alone must end the transfer.
  for (int i = 0; i < 100 && !fired; ++i) io.run_for(std::chrono::milliseconds(100));
  // The loop above waits at most 100 rounds of 100 ms and ends as soon as the callback has run.
  ASSERT_TRUE(fired);
  // The context ends with the deadline error, not with a cancellation.
  EXPECT_EQ(op->context->err().text(), nethttp::kDeadlineExceeded);
  EXPECT_ERR(op->check(), kOwnerStale);
}

TEST_F(CoordinatorTest, OperationContextEndsWithRequest) {
  const auto t = bound();
  // The operation's context is derived from this cancellable request.
  auto [request, end_request] = nethttp::Context::with_cancel(nethttp::Context::background());
  auto op = co->begin_prepare(request, io.get_executor(), t, "BUSINESS", kServer, kFile, kToken);
  ASSERT_TRUE(op.ok());
  EXPECT_FALSE(op->check());
  end_request();
  EXPECT_TRUE(op->context->done());
  EXPECT_ERR(op->check(), kOwnerStale);
  EXPECT_EQ(co->state().pending_close, 1);
}

TEST_F(CoordinatorTest, CancelCallbacksRunLaterAndMayReenter) {
  // Registers a done callback that takes the coordinator's lock by calling check and
  // finish_closed.
  const auto t = bound();
  auto op = prepare(t);
  ASSERT_TRUE(op.ok());
  bool ran = false;
  errs::Error seen;
  // The reaction takes the coordinator's lock itself; inline it would deadlock.
  auto reg = op->context->on_done(io.get_executor(), [&, o = *op] {
    ran = true;
    seen = o.check();
    o.finish_closed();
  });
  // Invalidate cancels the context but does not run the callback; it runs only on io.poll. There
  // it sees the stale operation and frees the place, so pending_close goes from 1 to 0.
  ASSERT_TRUE(co->invalidate(t).ok());
  EXPECT_FALSE(ran);
  EXPECT_EQ(co->state().pending_close, 1);
  io.poll();
  EXPECT_TRUE(ran);
  EXPECT_EQ(seen.text(), kOwnerStale);
  EXPECT_EQ(co->state().pending_close, 0);
}

TEST_F(CoordinatorTest, CloseRevokesEverything) {
  // close cancels the live media context, refuses every later call, and clears grants, binding and
  // claim.
  const auto t = bound();
  ASSERT_TRUE(grant(t, kFile, kCtx).ok());
  auto m = media(kFile, kCtx);
  ASSERT_TRUE(m.ok());
  co->close();
  EXPECT_TRUE(m->context->done());
  EXPECT_ERR(co->begin_current_document(), kOwnerStale);
  EXPECT_ERR(co->invalidate(t), kOwnerStale);
  EXPECT_ERR(co->claim_document(t.document), kOwnerStale);
  auto s = co->state();
  EXPECT_EQ(s.grants, 0);
  EXPECT_FALSE(s.bound);
  EXPECT_FALSE(s.claimed);
  // close issues no new document generation, and the media operation's place stays taken until
  // finish_closed.
  EXPECT_EQ(s.document_generation, 2u);
  EXPECT_EQ(s.pending_close, 1);
  m->finish_closed();
  EXPECT_EQ(co->state().pending_close, 0);
}

TEST_F(CoordinatorTest, OperationWithoutOwner) {
  // A default Operation has no coordinator: check is stale and finish_closed does nothing.
  EXPECT_ERR(Operation{}.check(), kOwnerStale);
  Operation{}.finish_closed();
  const auto t = bound();
  auto op = prepare(t);
  ASSERT_TRUE(op.ok());
  // After the test drops its coordinator reference, the operation reports stale and finish_closed
  // still returns normally.
  co.reset();
  EXPECT_ERR(op->check(), kOwnerStale);
  op->finish_closed();
  // An operation of another coordinator is not current here.
  make({});
  const auto t2 = bound();
  auto mine = prepare(t2);
  ASSERT_TRUE(mine.ok());
  // A second coordinator on the same clock does not accept an operation begun by the first.
  auto other = make_coordinator(Config{"BUSINESS", kServer, [this] { return now; }});
  ASSERT_TRUE(other.ok());
  EXPECT_ERR((*other)->commit_prepared(*mine, {set_cookie(kFile, kCtx)}, media_path(kFile, kCtx)), kOwnerStale);
}

// ---- helpers ----

TEST(Digest, Sha256Hex) {
  // Known SHA-256 values pin digest to the lower-case hex of the full hash, 64 characters.
  EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(is_hex64(digest("x")));
}

TEST(Hex, Forms) {
  // Only lower-case hex of the exact length counts.
  EXPECT_TRUE(is_hex32(std::string(32, 'f')));
  EXPECT_FALSE(is_hex32(std::string(32, 'F')));
  EXPECT_FALSE(is_hex32(std::string(31, 'f')));
  EXPECT_FALSE(is_hex32(std::string(33, 'f')));
  EXPECT_FALSE(is_hex32(std::string(31, 'f') + "g"));
  EXPECT_TRUE(is_hex64(std::string(64, '0')));
  EXPECT_FALSE(is_hex64(std::string(63, '0')));
}

TEST(PreparedCookie, AcceptsTheNarrowCookie) {
  auto c = prepared_cookie({set_cookie(kFile, kCtx, "abc123", "600")}, media_path(kFile, kCtx));
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(c->name, "kb_preview_v2_" + kFile);
  // The 14-character prefix plus the 32-character file id gives 46.
  EXPECT_EQ(c->name.size(), 46u);
  EXPECT_EQ(c->value, "abc123");
  EXPECT_EQ(c->max_age, 600);
  EXPECT_EQ(c->file, kFile);
  EXPECT_EQ(c->context, kCtx);
  // Attribute names in any case and any order, a quoted value, the dashed date form.
  const std::string varied = "kb_preview_v2_" + kFile + "=\"q v\";samesite=strict; HTTPONLY ;secure; max-age=1; " +
                             "path=/api" + media_path(kFile, kCtx) + "; expires=Thu, 01-Jan-2037 00:00:00 GMT";
  // Accepted variations: attribute names in any case and order, a quoted value returned without
  // quotes, blanks around a bare attribute, and the dashed Expires date.
  auto v = prepared_cookie({varied}, media_path(kFile, kCtx));
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->value, "q v");
  EXPECT_EQ(v->max_age, 1);
}

TEST(PreparedCookie, RefusesEverythingElse) {
  const std::string path = media_path(kFile, kCtx);
  const std::string good = set_cookie(kFile, kCtx);
  const std::string name = "kb_preview_v2_" + kFile;
  const std::string tail = "; Path=/api" + path + "; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Secure; HttpOnly; SameSite=Strict";
  // Replaces the first occurrence of from in the good header and fails the test if it is absent,
  // so each case differs in exactly one place.
  auto replace = [&](std::string from, std::string to) {
    std::string s = good;
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  // Among the cases: Max-Age must be 1 to 600 with no leading zero. Each attribute appears once,
  // with no blanks around '='. The data path must be exactly the media path of the cookie's file.
  // The empty-value and no-equals cases add Max-Age themselves because tail lacks it.
  struct Case {
    const char* what;
    std::vector<std::string> values;
    std::string path;
  } cases[] = {
      {"no cookie", {}, path},
      {"second cookie", {good, good}, path},
      {"Max-Age 601", {set_cookie(kFile, kCtx, "v", "601")}, path},
      {"Max-Age 0", {set_cookie(kFile, kCtx, "v", "0")}, path},
      {"Max-Age leading zero", {set_cookie(kFile, kCtx, "v", "060")}, path},
      {"Max-Age negative", {set_cookie(kFile, kCtx, "v", "-1")}, path},
      {"Max-Age not a number", {set_cookie(kFile, kCtx, "v", "ten")}, path},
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
      {"value with backslash", {set_cookie(kFile, kCtx, "a\\b")}, path},
      {"too long", {set_cookie(kFile, kCtx, std::string(8200, 'x'))}, path},
      {"data path upper-case id", {good}, media_path(std::string(32, 'A'), kCtx)},
      {"data path extra part", {good}, path + "/x"},
      {"data path wrong prefix", {good}, "/api" + path},
      {"data path with other file", {good}, media_path(std::string(32, 'd'), kCtx)},
  };
  // Every refusal carries the grant-denied code, whatever the reason.
  for (auto& c : cases) {
    auto r = prepared_cookie(c.values, c.path);
    EXPECT_FALSE(r.ok()) << c.what;
    if (!r.ok()) {
      EXPECT_EQ(r.error().text(), kGrantDenied) << c.what;
    }
  }
  // 8192 bytes is still admitted.
  std::string at_limit = set_cookie(kFile, kCtx, "");
  // If the header with an empty value is L bytes long, a value of 8192 − L characters makes the
  // whole header exactly 8192 bytes. The 8200-character value above is refused.
  at_limit = set_cookie(kFile, kCtx, std::string(8192 - at_limit.size(), 'x'));
  ASSERT_EQ(at_limit.size(), 8192u);
  EXPECT_TRUE(prepared_cookie({at_limit}, path).ok());
}

}  // namespace
}  // namespace desktoppreview
