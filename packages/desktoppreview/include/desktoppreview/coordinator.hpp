// The preview coordinator: the host's in-memory authority over which console
// page (document) may preview restricted files, which login is bound to it,
// which preview grants the server issued and which preview transfers are in
// flight. Tokens and cookie values are only ever held as SHA-256 digests.
// One lock guards everything; every public call holds it for its whole run.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "errs/errs.hpp"
#include "nethttp/context.hpp"

namespace desktoppreview {

using Clock = std::chrono::system_clock;
using Time = Clock::time_point;

// The four error texts. Callers test with err.is(kOwnerStale) etc.
inline constexpr const char* kInputInvalid = "PREVIEW_INPUT_INVALID";  // malformed input
inline constexpr const char* kOwnerStale = "PREVIEW_OWNER_STALE";      // ticket/document/operation/server gone
inline constexpr const char* kGrantDenied = "PREVIEW_GRANT_DENIED";    // no matching permission
inline constexpr const char* kCapacity = "PREVIEW_CAPACITY";           // a table is full

// The same Error object on every call, so errors can also be compared by identity.
const errs::Error& err_input_invalid();
const errs::Error& err_owner_stale();
const errs::Error& err_grant_denied();
const errs::Error& err_capacity();

// Identity of one served console page. JSON: generation, serverGeneration, nonce.
struct Document {
  std::uint64_t generation = 0;
  std::uint64_t server_generation = 0;
  std::string nonce;  // 32 lower-case hex; empty while no document is current
  bool operator==(const Document&) const = default;
};

// What the page presents for everything it does. JSON: document, revision.
struct Ticket {
  ::desktoppreview::Document document;
  std::uint64_t revision = 0;
  bool operator==(const Ticket&) const = default;
};

// The login bound to the document. JSON: tokenSHA256, scopeSHA256, expiresAt.
struct Binding {
  std::string token_sha256;  // 64 lower-case hex
  std::string scope_sha256;  // 64 lower-case hex; checked for form only
  Time expires_at{};
};

// One preview permission issued by the server.
struct Grant {
  std::string file;     // 32-hex file id
  std::string context;  // 32-hex preview context id
  Time expires_at{};
};

// A pending server change.
struct Change {
  std::uint64_t id = 0;
  std::string target;  // canonical origin
};

// Diagnostic snapshot.
struct State {
  std::uint64_t document_generation = 0;
  std::uint64_t server_generation = 0;
  std::uint64_t revision = 0;
  bool claimed = false;
  bool bound = false;
  bool switching = false;
  int grants = 0;
  int pending_close = 0;  // operations not yet finished
};

struct Config {
  std::string realm;   // "ADMIN" or "BUSINESS"
  std::string server;  // canonical origin of the configured server, or empty
  std::function<Time()> now;  // system clock when empty
  // Fills the buffer completely or fails; the OS secure source when empty.
  std::function<errs::Error(unsigned char* out, std::size_t n)> random;
  int max_grants = 0;      // 0 means 32; 1..128
  int max_operations = 0;  // 0 means 64; 1..128
};

class Coordinator;

// Handle of one preview transfer, given to the proxy. Copyable; all copies
// name the same operation. `Context` ends on revocation, at the operation's
// deadline (a timer, so a stalled transfer is cut off on time) and when the
// request that started it ends. Work that reacts to its end must register
// with Context->on_done(executor, ...), which never runs on the cancelling
// thread, and may then call finish_closed.
struct Operation {
  std::weak_ptr<Coordinator> owner;
  std::uint64_t id = 0;
  nethttp::ContextPtr context;

  // kOwnerStale unless the operation is still current.
  errs::Error check() const;
  // Cancels the context and forgets the operation; safe to call repeatedly.
  void finish_closed() const;
};

// The cookie admitted by the prepared-cookie rules.
struct PreparedCookie {
  std::string name;   // "kb_preview_v2_" + file id
  std::string value;  // surrounding double quotes removed, as a cookie parser reads it back
  std::int64_t max_age = 0;  // seconds, 1..600
  std::string file;
  std::string context;
};

// Checks the Set-Cookie values of a prepare answer against its data path
// ("/knowledge-service/preview/files/<file>/<context>"); kGrantDenied on refusal.
errs::Result<PreparedCookie> prepared_cookie(const std::vector<std::string>& set_cookies, std::string_view path);

// SHA-256 of the text's bytes as 64 lower-case hex characters.
std::string digest(std::string_view text);
// Exactly 32 / 64 characters of "0123456789abcdef".
bool is_hex32(std::string_view text);
bool is_hex64(std::string_view text);

class Coordinator : public std::enable_shared_from_this<Coordinator> {
 public:
  struct Private;  // construction goes through make_coordinator
  Coordinator(Private, Config config);
  Coordinator(const Coordinator&) = delete;
  Coordinator& operator=(const Coordinator&) = delete;

  // Starts a new document for the current server (serving the main page).
  errs::Result<Document> begin_current_document();
  // Starts a new document for the given server text.
  errs::Result<Document> begin_document(std::string_view server);
  errs::Result<Ticket> claim_document(const Document& document);
  errs::Result<Ticket> bind(const Ticket& ticket, const Binding& binding);
  errs::Result<Ticket> invalidate(const Ticket& ticket);
  errs::Result<Change> begin_server_change(const Ticket& ticket, std::string_view target);
  errs::Error complete_server_change(const Change& change, bool commit);

  // `ctx` is the request's context; the operation's context is derived from
  // it. `timers` runs the deadline timer (the caller's I/O executor).
  errs::Result<Operation> begin_prepare(const nethttp::ContextPtr& ctx, const boost::asio::any_io_executor& timers,
                                       const Ticket& ticket, std::string_view realm, std::string_view origin,
                                       std::string_view file, std::string_view token_sha256);
  errs::Result<Grant> commit_prepared(const Operation& op, const std::vector<std::string>& set_cookies,
                                     std::string_view path);
  errs::Result<Operation> open_media(const nethttp::ContextPtr& ctx, const boost::asio::any_io_executor& timers,
                                    std::string_view realm, std::string_view origin, std::string_view method,
                                    std::string_view file, std::string_view context_id, std::string_view cookie_value);

  ::desktoppreview::State state();
  void close();

  // The current server's canonical origin (empty when none).
  std::string server();

 private:
  friend struct Operation;
  struct Entry {
    Grant grant;
    Ticket ticket;
    std::string cookie_sha256;
  };
  struct Active {
    Ticket ticket;
    nethttp::CancelFunc cancel;
    nethttp::ContextPtr ctx;
    Time deadline{};
    std::string file;
    bool prepare = false;
    bool committed = false;
  };

  Time now() const;
  void revoke_locked();
  bool ticket_locked(const Ticket& ticket, bool need_binding) const;
  errs::Result<Document> begin_locked(std::string_view server);
  errs::Result<Operation> operation_locked(const nethttp::ContextPtr& ctx, const boost::asio::any_io_executor& timers,
                                          const Ticket& ticket, bool prepare, const std::string& file, Time deadline);
  bool operation_current_locked(const Operation& op);
  void prune_locked();
  errs::Error check(const Operation& op);
  void finish(const Operation& op);

  std::mutex mu;
  Config c;
  ::desktoppreview::Document doc;
  bool claimed = false;
  bool switching = false;
  bool closed = false;
  bool recovery = false;
  std::uint64_t revision = 0;
  std::uint64_t operation_id = 0;
  std::uint64_t change_id = 0;
  std::unique_ptr<Binding> binding;
  std::map<std::string, Entry> grants;
  std::map<std::uint64_t, Active> active;
};

// Validates the configuration (realm, server canonical form, table limits)
// and creates the coordinator; kInputInvalid on any failure.
errs::Result<std::shared_ptr<Coordinator>> make_coordinator(Config config);

}  // namespace desktoppreview
