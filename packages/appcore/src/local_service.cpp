/*
 * Implements the local service over a SQL store opened with the two migrations. The constructor
 * resolves the data directory, opens the store or keeps its error, fills in AppInfo and loads the
 * stored session, which is kept only when its token passes check_client_token for this client
 * type. Every server read and save goes through realm_server. read_server answers from a
 * per-thread memo stamped with the service id and a generation; change_server and close move that
 * generation on under mu_. The operation log, the session and the save folders are kept in the
 * op_logs and settings tables.
 */
#include "appcore/local_service.hpp"

#include <ctime>
#include <filesystem>
#include <limits>

#include "apiclient/token.hpp"
#include "errs/log.hpp"
#include "nethttp/url.hpp"

#ifndef CORVANE_DEFAULT_BUSINESS_SERVER
#error "CORVANE_DEFAULT_BUSINESS_SERVER must be set by the build"
#endif
#ifndef CORVANE_DEFAULT_ADMIN_SERVER
#error "CORVANE_DEFAULT_ADMIN_SERVER must be set by the build"
#endif
#ifndef CORVANE_PLATFORM_HOST_ALIASES
#error "CORVANE_PLATFORM_HOST_ALIASES must be set by the build"
#endif

namespace appcore {

namespace {

// Keys of the settings table.
const char* const kServerKey = "server.base";
const char* const kSessionKey = "auth.session";
// Folders saves were written to, newest first, as a JSON array of paths.
const char* const kSaveFoldersKey = "save.folders";
// Most folders remember_save_folder keeps; older ones fall off the end.
constexpr std::size_t kMaxSaveFolders = 32;
const char* const kInsertLogSQL = "INSERT INTO op_logs(action, detail) VALUES (?, ?)";

// Known application names get their titles; any other name is used as its own title.
std::string title_for(std::string_view app_name) {
  if (app_name == "admin") return "Corvane运维平台 · 管理端";
  if (app_name == "enterprise") return "Corvane运维平台 · 企业端";
  return std::string(app_name);
}

// The clock at the moment of the call, in the same layout list_logs reads back from the store.
std::string local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Typed reads of one stored-session member; absent and null keep the zero value.
bool read_text(const nlohmann::json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Unsigned values above the int64 maximum fail instead of wrapping; non-integer numbers such as
// 1.5 fail too.
bool read_int(const nlohmann::json& obj, const char* key, std::int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (it->is_number_integer()) {
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return false;
    out = it->get<std::int64_t>();
    return true;
  }
  return false;
}

// Null entries become empty texts; any other non-text entry fails the whole read. clear() drops
// earlier content.
bool read_list(const nlohmann::json& obj, const char* key, std::vector<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  out.clear();
  for (const auto& e : *it) {
    if (e.is_null()) {
      out.emplace_back();
    } else if (e.is_string()) {
      out.push_back(e.get<std::string>());
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// The && chain stops at the first member of the wrong type, and the partly filled session is then
// discarded.
errs::Result<AuthSession> parse_auth_session(std::string_view text) {
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return errs::make("appcore: parse session: invalid JSON");
  AuthSession s;
  // The text "null" gives a session with every member at its zero value.
  if (doc.is_null()) return s;
  if (!doc.is_object()) return errs::make("appcore: parse session: not an object");
  const bool ok = read_text(doc, "clientType", s.client_type) && read_text(doc, "accessToken", s.access_token) &&
                  read_text(doc, "refreshToken", s.refresh_token) && read_int(doc, "expiresAt", s.expires_at) &&
                  read_text(doc, "userName", s.user_name) && read_text(doc, "userCode", s.user_code) &&
                  read_text(doc, "realName", s.real_name) && read_text(doc, "avatar", s.avatar) &&
                  read_text(doc, "role", s.role) && read_list(doc, "roles", s.roles) &&
                  read_text(doc, "orgCode", s.org_code) && read_text(doc, "orgName", s.org_name) &&
                  read_text(doc, "platformCode", s.platform_code) && read_list(doc, "permissions", s.permissions) &&
                  read_int(doc, "loginAt", s.login_at);
  if (!ok) return errs::make("appcore: parse session: a member has the wrong type");
  return s;
}

const std::string& default_business_server() {
  static const std::string v = CORVANE_DEFAULT_BUSINESS_SERVER;
  return v;
}

const std::string& default_admin_server() {
  static const std::string v = CORVANE_DEFAULT_ADMIN_SERVER;
  return v;
}

// Built once from the build setting: split at commas, trimmed, lower-cased, with empty items
// skipped, so " Api.Example.com ,, b.example.com" gives two hosts.
const std::vector<std::string>& platform_host_aliases() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    const std::string_view all = CORVANE_PLATFORM_HOST_ALIASES;
    std::size_t start = 0;
    // The <= also reads the item after the last comma; start then becomes size + 1 and the loop
    // ends.
    while (start <= all.size()) {
      std::size_t comma = all.find(',', start);
      if (comma == std::string_view::npos) comma = all.size();
      const std::string_view item = nethttp::trim_space(all.substr(start, comma - start));
      if (!item.empty()) out.push_back(nethttp::ascii_lower(item));
      start = comma + 1;
    }
    return out;
  }();
  return v;
}

// OS and processor are chosen at compile time and joined by literal concatenation into one static
// text, e.g. "linux/amd64"; the macros are undefined again after use.
const char* build_platform() {
#if defined(_WIN32)
#define CORVANE_OS "windows"
#elif defined(__APPLE__)
#define CORVANE_OS "darwin"
#elif defined(__linux__)
#define CORVANE_OS "linux"
#elif defined(__FreeBSD__)
#define CORVANE_OS "freebsd"
#else
#define CORVANE_OS "unknown"
#endif
#if defined(__x86_64__) || defined(_M_X64)
#define CORVANE_ARCH "amd64"
#elif defined(__aarch64__) || defined(_M_ARM64)
#define CORVANE_ARCH "arm64"
#elif defined(__i386__) || defined(_M_IX86)
#define CORVANE_ARCH "386"
#elif defined(__arm__)
#define CORVANE_ARCH "arm"
#elif defined(__riscv) && __riscv_xlen == 64
#define CORVANE_ARCH "riscv64"
#else
#define CORVANE_ARCH "unknown"
#endif
  return CORVANE_OS "/" CORVANE_ARCH;
#undef CORVANE_OS
#undef CORVANE_ARCH
}

// Numbered steps handed to storage::open_store; IF NOT EXISTS lets a step meet a table that is
// already there.
const std::vector<storage::Migration>& migrations() {
  static const std::vector<storage::Migration> v = {
      {1,
       "CREATE TABLE IF NOT EXISTS op_logs ("
       "id INTEGER PRIMARY KEY AUTOINCREMENT, "
       "action TEXT NOT NULL, "
       "detail TEXT NOT NULL DEFAULT '', "
       "created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP)"},
      {2,
       "CREATE TABLE IF NOT EXISTS settings ("
       "key TEXT PRIMARY KEY, "
       "value TEXT NOT NULL, "
       "updated_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP)"},
  };
  return v;
}

namespace {
// Tells services apart in the per-thread memo of read_server, also one made
// later at the address of one that has gone.
std::uint64_t next_service_id() {
  // Relaxed order is enough: only the uniqueness of each id matters.
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// client_type_ is set in the initialiser list because load_session_from_disk at the end of the
// body checks tokens against it.
LocalService::LocalService(std::string_view app_name, std::string_view version, Options options)
    : client_type_(app_name == "admin" ? "ADMIN" : "BUSINESS"),
      id_(next_service_id()),
      serial_sysfs_dir_(std::move(options.serial_sysfs_dir)) {
  const std::string title = title_for(app_name);

  std::string data_dir;
  errs::Error failure;
  // A given data directory wins; when the per-user one cannot be found, no store is opened and
  // that error is kept.
  if (options.data_dir) {
    data_dir = *options.data_dir;
  } else if (auto dir = storage::default_data_dir("corvaneop", app_name); dir.ok()) {
    data_dir = *dir;
  } else {
    failure = dir.error();
  }
  if (!failure) {
    auto db = storage::open_store(data_dir, "local.db", migrations());
    if (db.ok()) store_ = std::move(*db);
    else failure = db.error();
  }
  // On failure store_ stays null and every store-backed call returns this wrapped error.
  if (failure) store_error_ = errs::wrap("appcore: open local db: ", failure);

  info_.name = title;
  info_.role = std::string(app_name);
  info_.version = std::string(version);
  info_.platform = build_platform();
  info_.data_dir = data_dir;
  // Still computed when data_dir is empty, in which case it is just "local.db".
  info_.db_file = (std::filesystem::path(data_dir) / "local.db").lexically_normal().string();

  load_session_from_disk();
}

errs::Error LocalService::close() {
  if (!store_) return {};
  std::lock_guard lock(mu_);
  // Bumped under mu_ so that every thread's memo of read_server is stale before the store closes.
  server_generation_.fetch_add(1, std::memory_order_release);
  return store_->close();
}

std::string LocalService::realm_server(std::string_view address) const {
  const std::string& fallback = client_type_ == "ADMIN" ? default_admin_server() : default_business_server();
  std::string_view trimmed = nethttp::trim_space(address);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  if (trimmed.empty()) return fallback;

  auto parsed = nethttp::parse_url(trimmed);
  // Addresses that do not parse, or that name a port, are never mapped to the default.
  if (!parsed.ok() || parsed->has_port) return std::string(trimmed);
  const nethttp::ParsedUrl& u = *parsed;
  if ((!u.path.empty() && u.path != "/api") || !u.query.empty() || u.has_userinfo) return std::string(trimmed);

  const std::string host = nethttp::ascii_lower(u.host);
  // The host compares case-insensitively: an upper-case spelling of an alias still maps to the
  // realm's default.
  for (const std::string& alias : platform_host_aliases())
    if (host == alias) return fallback;
  return std::string(trimmed);
}

errs::Result<std::string> LocalService::read_server() {
  if (store_error_) return store_error_;
  if (!store_) return errs::make("本地配置存储不可用");
  // Every request reads the server: no lock and no store read while
  // nothing has changed.
  struct Memo {
    std::uint64_t service = 0;
    std::uint64_t generation = 0;
    std::string server;
  };
  thread_local Memo memo;
  // Fast path: the same service and the same generation mean no change since this thread's last
  // read, so neither the lock nor the store is touched.
  if (memo.service == id_ && memo.generation == server_generation_.load(std::memory_order_acquire))
    return memo.server;
  std::lock_guard lock(mu_);
  // Under mu_ the generation cannot move: it and the store read below belong together.
  const auto generation = server_generation_.load(std::memory_order_relaxed);
  auto setting = store_->get_setting(kServerKey);
  if (!setting.ok()) return setting.error();
  auto server = realm_server(setting->value);
  // The memo is stamped with the generation read under the lock, so a later change_server or close
  // makes it stale.
  memo = Memo{id_, generation, server};
  return server;
}

errs::Result<std::string> LocalService::change_server(std::string_view address) {
  if (store_error_) return store_error_;
  if (!store_) return errs::make("本地配置存储不可用");
  std::lock_guard lock(mu_);
  // Whatever the transaction's outcome, the next read goes to the store.
  struct DropCached {
    LocalService* self;
    ~DropCached() { self->server_generation_.fetch_add(1, std::memory_order_release); }
  } drop_cached{this};

  const std::string target = realm_server(address);
  bool changed = false;
  errs::Error e = store_->transaction([&](storage::Tx& tx) -> errs::Error {
    auto rows = tx.query(storage::kSelectSettingSQL, {std::string(kServerKey)});
    if (!rows.ok()) return rows.error();
    std::string stored;
    if (!rows->empty()) {
      auto value = rows->front().text(0);
      if (!value.ok()) return value.error();
      stored = std::move(*value);
    }
    // Effective servers are compared, not texts: with nothing saved and the platform's public host
    // typed, both sides map to the default, so the session survives.
    changed = target != realm_server(stored);

    // The row is rewritten only when its text differs, for example to store the mapped form of
    // what was typed.
    if (stored != target) {
      if (auto r = tx.exec(storage::kUpsertSettingSQL, {std::string(kServerKey), target}); !r.ok()) return r.error();
    }
    // Erasing the session and the log entry happen in the same transaction as the address, so
    // either all of them are saved or none is.
    if (changed) {
      if (auto r = tx.exec(storage::kUpsertSettingSQL, {std::string(kSessionKey), std::string()}); !r.ok())
        return r.error();
      if (auto r = tx.exec(kInsertLogSQL, {std::string("server.change"), std::string("服务器地址已更新，请重新登录")});
          !r.ok())
        return r.error();
    }
    return {};
  });
  if (e) return e;
  // The session in memory goes only after the commit succeeded.
  if (changed) session_.reset();
  return target;
}

errs::Result<OpLog> LocalService::add_log(std::string_view action, std::string_view detail) {
  if (store_error_) return store_error_;
  if (!store_) return errs::make("本地配置存储不可用");
  // The id is read under the same hold of the connection as the insert.
  auto r = store_->exec(kInsertLogSQL, {std::string(action), std::string(detail)});
  if (!r.ok()) return errs::wrap("appcore: insert op_log: ", r.error());
  // created_at is this process's clock, not the row's stored timestamp.
  return OpLog{r->last_insert_id, std::string(action), std::string(detail), local_now()};
}

errs::Result<std::vector<OpLog>> LocalService::list_logs(int limit) {
  if (store_error_) return store_error_;
  if (!store_) return errs::make("本地配置存储不可用");
  // 0, a negative limit or 1000 all become 100.
  if (limit < 1 || limit > 500) limit = 100;
  auto rows = store_->query(
      "SELECT id, action, detail, datetime(created_at, 'localtime') FROM op_logs ORDER BY id DESC LIMIT ?",
      {std::int64_t{limit}});
  if (!rows.ok()) return errs::wrap("appcore: query op_logs: ", rows.error());
  std::vector<OpLog> out;
  out.reserve(rows->size());
  for (const storage::Row& row : *rows) {
    auto id = row.integer(0);
    auto action = row.text(1);
    auto detail = row.text(2);
    auto created = row.text(3);
    // One unreadable column fails the whole listing.
    for (const errs::Error& err : {id.error(), action.error(), detail.error(), created.error()})
      if (err) return errs::wrap("appcore: scan op_log: ", err);
    out.push_back(OpLog{*id, std::move(*action), std::move(*detail), std::move(*created)});
  }
  return out;
}

errs::Result<std::vector<hardware::SerialPort>> LocalService::list_serial_ports() {
  // An empty directory means the system's list; a test directory is read through
  // list_serial_ports_at.
  if (serial_sysfs_dir_.empty()) return hardware::list_serial_ports();
  return hardware::list_serial_ports_at(serial_sysfs_dir_);
}

std::optional<AuthSession> LocalService::session() const {
  // A copy is returned under the lock, so a later change_server cannot alter what the caller
  // holds.
  std::lock_guard lock(mu_);
  return session_;
}

// Runs only from the constructor. A failed read or a missing or blank setting leaves no session
// and writes nothing.
void LocalService::load_session_from_disk() {
  if (!store_) return;
  auto stored = store_->get_setting(kSessionKey);
  if (!stored.ok() || !stored->found || nethttp::trim_space(stored->value).empty()) return;

  auto session = parse_auth_session(stored->value);
  // check_client_token returns an empty error on acceptance, hence the negation.
  if (session.ok() && !apiclient::check_client_token(session->access_token, client_type_)) {
    std::lock_guard lock(mu_);
    session_ = std::move(*session);
    return;
  }
  // A session that fails to parse and one whose token is refused both end here and are erased.
  errs::log::info("stored session dropped: it did not pass the token check");
  // A failed erase is only logged; the session is still not kept in memory.
  if (auto e = store_->set_setting(kSessionKey, ""); e) errs::log::warn("stored session not erased: " + e.text());
}

errs::Error LocalService::remember_save_folder(std::string_view dir) {
  if (store_error_) return store_error_;
  if (!store_) return errs::make("本地配置存储不可用");
  std::lock_guard lock(mu_);
  auto folders = save_folders_locked();
  if (!folders) return folders.error();
  // The new folder goes first and its earlier copy is dropped: remembering a with [b, a] stored
  // gives [a, b]. The result holds at most 32 folders.
  std::vector<std::string> next{std::string(dir)};
  for (auto& f : *folders)
    if (f != dir && next.size() < kMaxSaveFolders) next.push_back(std::move(f));
  // An unchanged list, such as remembering the newest folder again, writes nothing.
  if (next == *folders) return {};
  return store_->set_setting(kSaveFoldersKey, nlohmann::json(next).dump());
}

errs::Result<std::vector<std::string>> LocalService::save_folders() {
  if (store_error_) return store_error_;
  if (!store_) return errs::make("本地配置存储不可用");
  std::lock_guard lock(mu_);
  return save_folders_locked();
}

// The caller holds mu_.
errs::Result<std::vector<std::string>> LocalService::save_folders_locked() {
  auto stored = store_->get_setting(kSaveFoldersKey);
  if (!stored.ok()) return stored.error();
  std::vector<std::string> out;
  if (!stored->found) return out;
  const auto value = nlohmann::json::parse(stored->value, nullptr, false);
  // A value this program did not write reads as no folders.
  if (!value.is_array()) return out;
  // Entries that are not text are skipped.
  for (const auto& item : value)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

std::shared_ptr<LocalService> make_local_service(std::string_view app_name, std::string_view version) {
  return make_local_service(app_name, version, Options{});
}

std::shared_ptr<LocalService> make_local_service(std::string_view app_name, std::string_view version, Options options) {
  return std::make_shared<LocalService>(app_name, version, std::move(options));
}

}  // namespace appcore
