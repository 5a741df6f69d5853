#include "desktoppreview/coordinator.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

#include "desktoppreview/origin.hpp"

namespace desktoppreview {

namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string hex(const unsigned char* data, std::size_t n) {
  std::string out(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = kHex[data[i] >> 4];
    out[2 * i + 1] = kHex[data[i] & 0x0f];
  }
  return out;
}

bool lowerHex(std::string_view text, std::size_t n) {
  if (text.size() != n) return false;
  return std::all_of(text.begin(), text.end(), [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); });
}

errs::Error osRandom(unsigned char* out, std::size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) != 1) return errs::Error("desktoppreview: random source failed");
  return {};
}

// The canonical origin of a text, or nothing.
std::optional<std::string> canonical(std::string_view text) {
  auto r = CanonicalOrigin(text);
  if (!r) return std::nullopt;
  return std::move(r).value();
}

}  // namespace

const errs::Error& ErrInputInvalid() {
  static const errs::Error e(kInputInvalid);
  return e;
}
const errs::Error& ErrOwnerStale() {
  static const errs::Error e(kOwnerStale);
  return e;
}
const errs::Error& ErrGrantDenied() {
  static const errs::Error e(kGrantDenied);
  return e;
}
const errs::Error& ErrCapacity() {
  static const errs::Error e(kCapacity);
  return e;
}

std::string digest(std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr) != 1 || len != 32) {
    // SHA-256 does not fail on a working OpenSSL; an empty digest matches nothing.
    return {};
  }
  return hex(md, len);
}

bool isHex32(std::string_view text) { return lowerHex(text, 32); }
bool isHex64(std::string_view text) { return lowerHex(text, 64); }

// ---- Operation ----

errs::Error Operation::Check() const {
  auto c = owner.lock();
  if (!c || id == 0) return ErrOwnerStale();
  return c->check(*this);
}

void Operation::FinishClosed() const {
  auto c = owner.lock();
  if (!c || id == 0) return;
  c->finish(*this);
}

// ---- Coordinator ----

struct Coordinator::Private {};

Coordinator::Coordinator(Private, Config config) : c(std::move(config)) { doc.ServerGeneration = 1; }

errs::Result<std::shared_ptr<Coordinator>> New(Config config) {
  if (config.Realm != "ADMIN" && config.Realm != "BUSINESS") return ErrInputInvalid();
  if (!config.Server.empty()) {
    auto server = canonical(config.Server);
    if (!server) return ErrInputInvalid();
    config.Server = *server;
  }
  if (config.MaxGrants == 0) config.MaxGrants = 32;
  if (config.MaxOperations == 0) config.MaxOperations = 64;
  if (config.MaxGrants < 1 || config.MaxGrants > 128 || config.MaxOperations < 1 || config.MaxOperations > 128)
    return ErrInputInvalid();
  if (!config.Now) config.Now = [] { return Clock::now(); };
  if (!config.Random) config.Random = osRandom;
  return std::make_shared<Coordinator>(Coordinator::Private{}, std::move(config));
}

Time Coordinator::now() const { return c.Now(); }

void Coordinator::revokeLocked() {
  // Entries stay until their transfer is finished; the cancel only posts work.
  for (auto& [id, a] : active)
    if (a.cancel) a.cancel();
  grants.clear();
  binding.reset();
}

bool Coordinator::ticketLocked(const Ticket& t, bool need_binding) const {
  if (closed || switching) return false;
  if (t.Document.Generation != doc.Generation || t.Document.ServerGeneration != doc.ServerGeneration ||
      t.Document.Nonce != doc.Nonce)
    return false;
  if (!isHex32(doc.Nonce) || !claimed || t.Revision != revision) return false;
  if (need_binding && (!binding || !(binding->ExpiresAt > now()))) return false;
  return true;
}

errs::Result<Document> Coordinator::beginLocked(std::string_view server) {
  if (switching || closed) return ErrOwnerStale();
  revokeLocked();
  ++doc.Generation;
  doc.Nonce.clear();
  claimed = false;
  revision = 0;
  recovery = server.empty();
  if (!server.empty()) {
    auto origin = canonical(server);
    if (!origin || *origin != c.Server) return ErrOwnerStale();
  }
  unsigned char nonce[16];
  if (auto e = c.Random(nonce, sizeof nonce); e) return ErrInputInvalid();
  doc.Nonce = hex(nonce, sizeof nonce);
  return doc;
}

errs::Result<Document> Coordinator::BeginCurrentDocument() {
  std::lock_guard lock(mu);
  const std::string server = c.Server;
  return beginLocked(server);
}

errs::Result<Document> Coordinator::BeginDocument(std::string_view server) {
  std::lock_guard lock(mu);
  return beginLocked(server);
}

errs::Result<Ticket> Coordinator::ClaimDocument(const Document& d) {
  std::lock_guard lock(mu);
  if (closed || switching || d.Generation != doc.Generation || d.ServerGeneration != doc.ServerGeneration ||
      d.Nonce != doc.Nonce || !isHex32(doc.Nonce))
    return ErrOwnerStale();
  claimed = true;
  return Ticket{d, 0};
}

errs::Result<Ticket> Coordinator::Bind(const Ticket& t, const Binding& b) {
  std::lock_guard lock(mu);
  if (recovery || c.Server.empty() || !ticketLocked(t, false)) return ErrOwnerStale();
  if (!isHex64(b.TokenSHA256) || !isHex64(b.ScopeSHA256) || !(b.ExpiresAt > now())) return ErrInputInvalid();
  revokeLocked();
  ++revision;
  binding = std::make_unique<Binding>(b);
  return Ticket{doc, revision};
}

errs::Result<Ticket> Coordinator::Invalidate(const Ticket& t) {
  std::lock_guard lock(mu);
  if (!ticketLocked(t, false)) return ErrOwnerStale();
  revokeLocked();
  ++revision;
  return Ticket{doc, revision};
}

errs::Result<Change> Coordinator::BeginServerChange(const Ticket& t, std::string_view target) {
  std::lock_guard lock(mu);
  if (!ticketLocked(t, false)) return ErrOwnerStale();
  auto origin = canonical(target);
  if (!origin) return ErrInputInvalid();
  revokeLocked();
  ++doc.ServerGeneration;
  ++doc.Generation;
  doc.Nonce.clear();
  claimed = false;
  switching = true;
  ++changeID;
  return Change{changeID, *origin};
}

errs::Error Coordinator::CompleteServerChange(const Change& change, bool commit) {
  std::lock_guard lock(mu);
  if (!switching || change.id != changeID) return ErrOwnerStale();
  auto origin = canonical(change.target);
  if (!origin) return ErrOwnerStale();
  if (commit) c.Server = *origin;
  switching = false;
  return {};
}

errs::Result<Operation> Coordinator::operationLocked(const nethttp::ContextPtr& ctx,
                                                     const boost::asio::any_io_executor& timers, const Ticket& ticket,
                                                     bool prepare, const std::string& file, Time deadline) {
  if (!ctx || ctx->done()) return ErrOwnerStale();
  if (active.size() >= static_cast<std::size_t>(c.MaxOperations)) return ErrCapacity();
  const auto left = std::max<nethttp::Context::Clock::duration>(
      std::chrono::duration_cast<nethttp::Context::Clock::duration>(deadline - now()),
      nethttp::Context::Clock::duration::zero());
  auto [opctx, cancel] = nethttp::Context::with_timeout(ctx, left, timers);
  const auto id = ++operationID;
  active.emplace(id, Active{ticket, cancel, opctx, deadline, file, prepare, false});
  return Operation{weak_from_this(), id, opctx};
}

bool Coordinator::operationCurrentLocked(const Operation& op) {
  if (op.owner.lock().get() != this) return false;
  auto it = active.find(op.id);
  if (it == active.end()) return false;
  auto& a = it->second;
  if (!a.ctx || a.ctx->done()) return false;
  if (!ticketLocked(a.ticket, true)) return false;
  if (!(a.deadline > now())) {
    if (a.cancel) a.cancel();
    return false;
  }
  return true;
}

errs::Error Coordinator::check(const Operation& op) {
  std::lock_guard lock(mu);
  if (!operationCurrentLocked(op)) return ErrOwnerStale();
  return {};
}

void Coordinator::finish(const Operation& op) {
  std::lock_guard lock(mu);
  auto it = active.find(op.id);
  if (it == active.end()) return;
  if (it->second.cancel) it->second.cancel();
  active.erase(it);
}

errs::Result<Operation> Coordinator::BeginPrepare(const nethttp::ContextPtr& ctx,
                                                  const boost::asio::any_io_executor& timers, const Ticket& ticket,
                                                  std::string_view realm, std::string_view origin,
                                                  std::string_view file, std::string_view token_sha256) {
  std::lock_guard lock(mu);
  auto canon = canonical(origin);
  if (!canon || realm != c.Realm || *canon != c.Server || !ticketLocked(ticket, true)) return ErrOwnerStale();
  if (!isHex32(file) || token_sha256 != binding->TokenSHA256) return ErrGrantDenied();
  return operationLocked(ctx, timers, ticket, true, std::string(file), binding->ExpiresAt);
}

errs::Result<Grant> Coordinator::CommitPrepared(const Operation& op, const std::vector<std::string>& set_cookies,
                                                std::string_view path) {
  std::lock_guard lock(mu);
  if (!operationCurrentLocked(op)) return ErrOwnerStale();
  auto& a = active.at(op.id);
  if (!a.prepare || a.committed) return ErrOwnerStale();
  auto cookie = preparedCookie(set_cookies, path);
  pruneLocked();
  if (!cookie || cookie->File != a.file) return ErrGrantDenied();
  const std::string key = cookie->File + "/" + cookie->Context;
  if (grants.contains(key)) return ErrGrantDenied();
  if (grants.size() >= static_cast<std::size_t>(c.MaxGrants)) return ErrCapacity();
  // The binding exists: the operation is current, which demands one.
  const Time expires = std::min(now() + std::chrono::seconds(cookie->MaxAge), binding->ExpiresAt);
  Grant grant{cookie->File, cookie->Context, expires};
  grants.emplace(key, Entry{grant, a.ticket, digest(cookie->Value)});
  a.committed = true;
  return grant;
}

errs::Result<Operation> Coordinator::OpenMedia(const nethttp::ContextPtr& ctx,
                                               const boost::asio::any_io_executor& timers, std::string_view realm,
                                               std::string_view origin, std::string_view method,
                                               std::string_view file, std::string_view context_id,
                                               std::string_view cookie_value) {
  std::lock_guard lock(mu);
  pruneLocked();
  auto canon = canonical(origin);
  if (!canon || realm != c.Realm || *canon != c.Server || (method != "GET" && method != "HEAD"))
    return ErrGrantDenied();
  if (!isHex32(file) || !isHex32(context_id) || cookie_value.empty()) return ErrGrantDenied();
  std::string key(file);
  key += '/';
  key += context_id;
  auto it = grants.find(key);
  if (it == grants.end() || !ticketLocked(it->second.ticket, true) || digest(cookie_value) != it->second.cookieSHA256)
    return ErrGrantDenied();
  const Entry entry = it->second;
  return operationLocked(ctx, timers, entry.ticket, false, entry.grant.File, entry.grant.ExpiresAt);
}

void Coordinator::pruneLocked() {
  const Time t = now();
  std::erase_if(grants, [t](const auto& kv) { return !(kv.second.grant.ExpiresAt > t); });
}

::desktoppreview::State Coordinator::State() {
  std::lock_guard lock(mu);
  pruneLocked();
  ::desktoppreview::State s;
  s.DocumentGeneration = doc.Generation;
  s.ServerGeneration = doc.ServerGeneration;
  s.Revision = revision;
  s.Claimed = claimed;
  s.Bound = binding != nullptr;
  s.Switching = switching;
  s.Grants = static_cast<int>(grants.size());
  s.PendingClose = static_cast<int>(active.size());
  return s;
}

void Coordinator::Close() {
  std::lock_guard lock(mu);
  revokeLocked();
  ++doc.Generation;
  doc.Nonce.clear();
  claimed = false;
  closed = true;
}

std::string Coordinator::Server() {
  std::lock_guard lock(mu);
  return c.Server;
}

}  // namespace desktoppreview
