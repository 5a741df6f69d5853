/*
 * Coordinates preview access for one document owner. A document is begun with a random nonce and
 * claimed into a ticket, which can then be bound to a token hash with an expiry. Grants, built
 * from prepared cookies, and operations, either prepare or media transfers, are issued against
 * that ticket. Each ticket carries the document generation, server generation, nonce and revision.
 * Begin, bind, invalidate, a server change and close each change one of these and revoke the
 * binding and grants, so older tickets, grants and operations stop passing checks. One mutex
 * guards all state, and the *_locked methods expect it to be held.
 */
#include "desktoppreview/coordinator.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

#include "desktoppreview/origin.hpp"

namespace desktoppreview {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes each byte as two lower-case hex digits, high nibble first, e.g. 0xA5 gives "a5"; the
// output is 2n long.
std::string hex(const unsigned char* data, std::size_t n) {
  std::string out(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = kHex[data[i] >> 4];
    out[2 * i + 1] = kHex[data[i] & 0x0f];
  }
  return out;
}

// True only for exactly n characters from 0-9 and a-f; upper-case hex fails.
bool lower_hex(std::string_view text, std::size_t n) {
  if (text.size() != n) return false;
  return std::all_of(text.begin(), text.end(), [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); });
}

errs::Error os_random(unsigned char* out, std::size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) != 1) return errs::Error("desktoppreview: random source failed");
  return {};
}

// The canonical origin of a text, or nothing.
std::optional<std::string> canonical(std::string_view text) {
  // The error detail is dropped; callers return their own error.
  auto r = canonical_origin(text);
  if (!r) return std::nullopt;
  return std::move(r).value();
}

}  // namespace

// Each error is a function-local static, built once, so the returned reference stays valid.
const errs::Error& err_input_invalid() {
  static const errs::Error e(kInputInvalid);
  return e;
}
const errs::Error& err_owner_stale() {
  static const errs::Error e(kOwnerStale);
  return e;
}
const errs::Error& err_grant_denied() {
  static const errs::Error e(kGrantDenied);
  return e;
}
const errs::Error& err_capacity() {
  static const errs::Error e(kCapacity);
  return e;
}

// Returns the 64-character lower-case hex SHA-256 of the text. Grants store this for cookie
// values, and open_media compares against it.
std::string digest(std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr) != 1 || len != 32) {
    // SHA-256 does not fail on a working OpenSSL; an empty digest matches nothing.
    return {};
  }
  return hex(md, len);
}

bool is_hex32(std::string_view text) { return lower_hex(text, 32); }
bool is_hex64(std::string_view text) { return lower_hex(text, 64); }

// ---- Operation ----

errs::Error Operation::check() const {
  auto c = owner.lock();
  // With the coordinator gone or an id of 0, the operation is reported stale.
  if (!c || id == 0) return err_owner_stale();
  return c->check(*this);
}

// Does nothing once the coordinator is gone; otherwise cancels the operation's context and frees
// its slot.
void Operation::finish_closed() const {
  auto c = owner.lock();
  if (!c || id == 0) return;
  c->finish(*this);
}

// ---- Coordinator ----

struct Coordinator::Private {};

// The server generation starts at 1.
Coordinator::Coordinator(Private, Config config) : c(std::move(config)) { doc.server_generation = 1; }

errs::Result<std::shared_ptr<Coordinator>> make_coordinator(Config config) {
  // The realm must be exactly "ADMIN" or "BUSINESS". An empty server stays empty, and bind then
  // refuses.
  if (config.realm != "ADMIN" && config.realm != "BUSINESS") return err_input_invalid();
  if (!config.server.empty()) {
    auto server = canonical(config.server);
    if (!server) return err_input_invalid();
    config.server = *server;
  }
  // Zero selects the defaults of 32 grants and 64 operations; after that both must be 1 to 128, so
  // negative values fail.
  if (config.max_grants == 0) config.max_grants = 32;
  if (config.max_operations == 0) config.max_operations = 64;
  if (config.max_grants < 1 || config.max_grants > 128 || config.max_operations < 1 || config.max_operations > 128)
    return err_input_invalid();
  // An injected clock and random source are kept; otherwise the system clock and OpenSSL are used.
  if (!config.now) config.now = [] { return Clock::now(); };
  if (!config.random) config.random = os_random;
  return std::make_shared<Coordinator>(Coordinator::Private{}, std::move(config));
}

Time Coordinator::now() const { return c.now(); }

// Cancels every active operation but leaves it in active until finish erases it, so it still
// counts toward max_operations. Drops all grants and the binding.
void Coordinator::revoke_locked() {
  // Entries stay until their transfer is finished; the cancel only posts work.
  for (auto& [id, a] : active)
    if (a.cancel) a.cancel();
  grants.clear();
  binding.reset();
}

bool Coordinator::ticket_locked(const Ticket& t, bool need_binding) const {
  // A ticket is current only if it matches the document's generation, server generation and nonce,
  // the document is claimed, and its revision is the latest.
  if (closed || switching) return false;
  if (t.document.generation != doc.generation || t.document.server_generation != doc.server_generation ||
      t.document.nonce != doc.nonce)
    return false;
  if (!is_hex32(doc.nonce) || !claimed || t.revision != revision) return false;
  // The binding counts only while its expiry is strictly after now.
  if (need_binding && (!binding || !(binding->expires_at > now()))) return false;
  return true;
}

// The old document is revoked and its generation bumped before the server check, so even a
// rejected begin ends old tickets. An empty server starts recovery mode, whose document can never
// be bound.
errs::Result<Document> Coordinator::begin_locked(std::string_view server) {
  if (switching || closed) return err_owner_stale();
  revoke_locked();
  ++doc.generation;
  doc.nonce.clear();
  claimed = false;
  revision = 0;
  recovery = server.empty();
  if (!server.empty()) {
    auto origin = canonical(server);
    if (!origin || *origin != c.server) return err_owner_stale();
  }
  unsigned char nonce[16];
  // If the random source fails, the nonce stays empty, so claim_document rejects the document.
  if (auto e = c.random(nonce, sizeof nonce); e) return err_input_invalid();
  doc.nonce = hex(nonce, sizeof nonce);
  return doc;
}

errs::Result<Document> Coordinator::begin_current_document() {
  std::lock_guard lock(mu);
  // With no configured server this begins a recovery document.
  const std::string server = c.server;
  return begin_locked(server);
}

errs::Result<Document> Coordinator::begin_document(std::string_view server) {
  std::lock_guard lock(mu);
  return begin_locked(server);
}

// Claiming returns revision 0. A ticket claimed later for the same document is still revision 0,
// so after a bind raises the revision it is stale.
errs::Result<Ticket> Coordinator::claim_document(const Document& d) {
  std::lock_guard lock(mu);
  if (closed || switching || d.generation != doc.generation || d.server_generation != doc.server_generation ||
      d.nonce != doc.nonce || !is_hex32(doc.nonce))
    return err_owner_stale();
  claimed = true;
  return Ticket{d, 0};
}

errs::Result<Ticket> Coordinator::bind(const Ticket& t, const Binding& b) {
  std::lock_guard lock(mu);
  // Binding needs a non-recovery document, a configured server and a current ticket. Both hashes
  // must be 64 hex characters, and the expiry must be in the future.
  if (recovery || c.server.empty() || !ticket_locked(t, false)) return err_owner_stale();
  if (!is_hex64(b.token_sha256) || !is_hex64(b.scope_sha256) || !(b.expires_at > now())) return err_input_invalid();
  // Grants and operations of the previous binding are revoked before the revision moves on.
  revoke_locked();
  ++revision;
  binding = std::make_unique<Binding>(b);
  return Ticket{doc, revision};
}

// Drops the binding and grants and returns a ticket with the next revision, so the caller's old
// ticket stops working.
errs::Result<Ticket> Coordinator::invalidate(const Ticket& t) {
  std::lock_guard lock(mu);
  if (!ticket_locked(t, false)) return err_owner_stale();
  revoke_locked();
  ++revision;
  return Ticket{doc, revision};
}

// Bumps both generations, clears the nonce and sets switching. Until complete_server_change, every
// begin, claim and ticket check fails. The returned id ties the completion to this change.
errs::Result<Change> Coordinator::begin_server_change(const Ticket& t, std::string_view target) {
  std::lock_guard lock(mu);
  if (!ticket_locked(t, false)) return err_owner_stale();
  auto origin = canonical(target);
  if (!origin) return err_input_invalid();
  revoke_locked();
  ++doc.server_generation;
  ++doc.generation;
  doc.nonce.clear();
  claimed = false;
  switching = true;
  ++change_id;
  return Change{change_id, *origin};
}

// Only the latest change id completes the switch. Commit stores the target as the server, while
// abort keeps the old one. Either way the nonce stays cleared, so a new document must be begun.
errs::Error Coordinator::complete_server_change(const Change& change, bool commit) {
  std::lock_guard lock(mu);
  if (!switching || change.id != change_id) return err_owner_stale();
  auto origin = canonical(change.target);
  if (!origin) return err_owner_stale();
  if (commit) c.server = *origin;
  switching = false;
  return {};
}

errs::Result<Operation> Coordinator::operation_locked(const nethttp::ContextPtr& ctx,
                                                     const boost::asio::any_io_executor& timers, const Ticket& ticket,
                                                     bool prepare, const std::string& file, Time deadline) {
  if (!ctx || ctx->done()) return err_owner_stale();
  if (active.size() >= static_cast<std::size_t>(c.max_operations)) return err_capacity();
  // Time left until the deadline, clamped at zero, so a past deadline gives an already expired
  // context rather than a negative timeout.
  const auto left = std::max<nethttp::Context::Clock::duration>(
      std::chrono::duration_cast<nethttp::Context::Clock::duration>(deadline - now()),
      nethttp::Context::Clock::duration::zero());
  auto [opctx, cancel] = nethttp::Context::with_timeout(ctx, left, timers);
  const auto id = ++operation_id;
  active.emplace(id, Active{ticket, cancel, opctx, deadline, file, prepare, false});
  return Operation{weak_from_this(), id, opctx};
}

bool Coordinator::operation_current_locked(const Operation& op) {
  // Rejects operations of another coordinator. A passed deadline also cancels the context here,
  // but the entry stays until finish.
  if (op.owner.lock().get() != this) return false;
  auto it = active.find(op.id);
  if (it == active.end()) return false;
  auto& a = it->second;
  if (!a.ctx || a.ctx->done()) return false;
  if (!ticket_locked(a.ticket, true)) return false;
  if (!(a.deadline > now())) {
    if (a.cancel) a.cancel();
    return false;
  }
  return true;
}

errs::Error Coordinator::check(const Operation& op) {
  std::lock_guard lock(mu);
  if (!operation_current_locked(op)) return err_owner_stale();
  return {};
}

void Coordinator::finish(const Operation& op) {
  std::lock_guard lock(mu);
  // A second finish finds nothing and returns. The context is cancelled before the entry is
  // erased.
  auto it = active.find(op.id);
  if (it == active.end()) return;
  if (it->second.cancel) it->second.cancel();
  active.erase(it);
}

errs::Result<Operation> Coordinator::begin_prepare(const nethttp::ContextPtr& ctx,
                                                  const boost::asio::any_io_executor& timers, const Ticket& ticket,
                                                  std::string_view realm, std::string_view origin,
                                                  std::string_view file, std::string_view token_sha256) {
  std::lock_guard lock(mu);
  auto canon = canonical(origin);
  // Origin and realm must match the configuration, and the ticket must be current with a live
  // binding, so binding is non-null below.
  if (!canon || realm != c.realm || *canon != c.server || !ticket_locked(ticket, true)) return err_owner_stale();
  // The token hash is compared as text, so it must be the same lower-case hex as the bound one.
  if (!is_hex32(file) || token_sha256 != binding->token_sha256) return err_grant_denied();
  // The prepare operation ends at the binding's expiry.
  return operation_locked(ctx, timers, ticket, true, std::string(file), binding->expires_at);
}

errs::Result<Grant> Coordinator::commit_prepared(const Operation& op, const std::vector<std::string>& set_cookies,
                                                std::string_view path) {
  std::lock_guard lock(mu);
  if (!operation_current_locked(op)) return err_owner_stale();
  auto& a = active.at(op.id);
  // Only a current, uncommitted prepare operation can commit, so each prepare yields at most one
  // grant.
  if (!a.prepare || a.committed) return err_owner_stale();
  auto cookie = prepared_cookie(set_cookies, path);
  // Pruning before the capacity check lets expired grants free room.
  prune_locked();
  if (!cookie || cookie->file != a.file) return err_grant_denied();
  const std::string key = cookie->file + "/" + cookie->context;
  // An existing grant for the same file and context is never replaced.
  if (grants.contains(key)) return err_grant_denied();
  if (grants.size() >= static_cast<std::size_t>(c.max_grants)) return err_capacity();
  // The binding exists: the operation is current, which demands one.
  const Time expires = std::min(now() + std::chrono::seconds(cookie->max_age), binding->expires_at);
  Grant grant{cookie->file, cookie->context, expires};
  grants.emplace(key, Entry{grant, a.ticket, digest(cookie->value)});
  a.committed = true;
  return grant;
}

errs::Result<Operation> Coordinator::open_media(const nethttp::ContextPtr& ctx,
                                               const boost::asio::any_io_executor& timers, std::string_view realm,
                                               std::string_view origin, std::string_view method,
                                               std::string_view file, std::string_view context_id,
                                               std::string_view cookie_value) {
  std::lock_guard lock(mu);
  prune_locked();
  auto canon = canonical(origin);
  // Every rejection here gives grant-denied, where begin_prepare reports a stale owner.
  if (!canon || realm != c.realm || *canon != c.server || (method != "GET" && method != "HEAD"))
    return err_grant_denied();
  if (!is_hex32(file) || !is_hex32(context_id) || cookie_value.empty()) return err_grant_denied();
  std::string key(file);
  key += '/';
  key += context_id;
  auto it = grants.find(key);
  // The grant's own ticket must still be current and bound, so a new revision, document or server
  // ends it even before pruning.
  if (it == grants.end() || !ticket_locked(it->second.ticket, true) || digest(cookie_value) != it->second.cookie_sha256)
    return err_grant_denied();
  const Entry entry = it->second;
  // A media operation lasts until the grant's expiry, not the binding's.
  return operation_locked(ctx, timers, entry.ticket, false, entry.grant.file, entry.grant.expires_at);
}

void Coordinator::prune_locked() {
  const Time t = now();
  // A grant whose expiry is not strictly after now is removed.
  std::erase_if(grants, [t](const auto& kv) { return !(kv.second.grant.expires_at > t); });
}

::desktoppreview::State Coordinator::state() {
  std::lock_guard lock(mu);
  prune_locked();
  ::desktoppreview::State s;
  s.document_generation = doc.generation;
  s.server_generation = doc.server_generation;
  s.revision = revision;
  s.claimed = claimed;
  s.bound = binding != nullptr;
  s.switching = switching;
  s.grants = static_cast<int>(grants.size());
  // Counts active operations, including cancelled ones not yet finished.
  s.pending_close = static_cast<int>(active.size());
  return s;
}

// Closing cannot be undone: closed makes every later begin, claim and ticket check fail. Active
// operations are only cancelled.
void Coordinator::close() {
  std::lock_guard lock(mu);
  revoke_locked();
  ++doc.generation;
  doc.nonce.clear();
  claimed = false;
  closed = true;
}

std::string Coordinator::server() {
  std::lock_guard lock(mu);
  return c.server;
}

}  // namespace desktoppreview
