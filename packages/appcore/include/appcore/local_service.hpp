// The local service: the host's single owner of local state. It holds the
// application's identity, the per-user store, the saved server address with
// the realm rules, the stored login session, the operation log and the
// serial-port list.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "errs/errs.hpp"
#include "hardware/serial.hpp"
#include "storage/storage.hpp"

namespace appcore {

struct AppInfo {
  std::string name;      // the application title
  std::string role;      // the application name ("enterprise")
  std::string version;
  std::string platform;  // this build's operating system and processor, e.g. "linux/amd64"
  std::string data_dir;   // empty when the per-user configuration directory is unknown
  std::string db_file;    // data_dir joined with "local.db"
};

struct OpLog {
  std::int64_t id = 0;
  std::string action;
  std::string detail;
  std::string created_at;  // local time, "2026-03-05 14:07:09"
};

// A login session as stored under the setting "auth.session".
struct AuthSession {
  std::string client_type;
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_at = 0;
  std::string user_name;
  std::string user_code;
  std::string real_name;
  std::string avatar;
  std::string role;
  std::vector<std::string> roles;
  std::string org_code;
  std::string org_name;
  std::string platform_code;
  std::vector<std::string> permissions;
  std::int64_t login_at = 0;
};

// Reads a stored session. Keys that are absent or null keep their zero
// value; a key of the wrong type, or a text that is not a JSON object (or
// null), fails.
errs::Result<AuthSession> parse_auth_session(std::string_view text);

// Build settings of the deployment.
const std::string& default_business_server();
const std::string& default_admin_server();
const std::vector<std::string>& platform_host_aliases();  // lower-case host names

// "os/arch" of this build, from the compiler's target.
const char* build_platform();

// The store's schema: 1 creates op_logs, 2 creates settings.
const std::vector<storage::Migration>& migrations();

// Test seams. Production code uses the defaults.
struct Options {
  // The data directory to use in place of the per-user one.
  std::optional<std::string> data_dir;
  // The sysfs tty directory read for serial ports; empty means the system's.
  std::string serial_sysfs_dir;
};

class LocalService {
 public:
  LocalService(std::string_view app_name, std::string_view version, Options options);
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  AppInfo get_info() const { return info_; }
  // "ADMIN" for the application "admin", otherwise "BUSINESS".
  const std::string& client_type() const { return client_type_; }

  // Closes the store's handle when there is one.
  errs::Error close();

  // The current server address: the saved "server.base" after the realm
  // mapping; the realm's default when nothing is saved. Read from the store
  // once and kept until change_server, which drops it under the service's
  // lock: a change is seen by the very next read.
  errs::Result<std::string> read_server();

  // Persists an already normalised address in one transaction and returns
  // the saved address (after the realm mapping). A change of the effective
  // server also empties the stored session, logs "server.change" and drops
  // the session held in memory. Database errors come back unwrapped.
  errs::Result<std::string> change_server(std::string_view address);

  // The realm mapping applied to every address read or saved: blank gives
  // the realm's default; one of the platform's public hosts (no port, path
  // empty or "/api", no query, no user information) gives the realm's
  // default; anything else is kept as typed, trimmed of white space and of
  // trailing "/".
  std::string resolve_configured_server(std::string_view address) const { return realm_server(address); }

  errs::Result<OpLog> add_log(std::string_view action, std::string_view detail);

  // Newest first. A limit outside 1..500 becomes 100.
  errs::Result<std::vector<OpLog>> list_logs(int limit);

  errs::Result<std::vector<hardware::SerialPort>> list_serial_ports();

  // Remembers a folder a save was written to (newest first, at most 32), so
  // temporary files a killed save left there can be removed at the next start.
  errs::Error remember_save_folder(std::string_view dir);
  errs::Result<std::vector<std::string>> save_folders();

  // The session kept in memory, if the stored one passed the token check at
  // start and no server change has dropped it since.
  std::optional<AuthSession> session() const;

  // The error met while opening the store; empty when it opened.
  const errs::Error& store_error() const { return store_error_; }

 private:
  std::string realm_server(std::string_view address) const;
  void load_session_from_disk();
  errs::Result<std::vector<std::string>> save_folders_locked();

  AppInfo info_;
  std::string client_type_;
  std::unique_ptr<storage::DB> store_;
  errs::Error store_error_;
  mutable std::mutex mu_;  // serialises server changes and save-folder updates; guards session_
  std::optional<AuthSession> session_;
  // read_server's answers are kept per thread, stamped with this service's
  // id and the generation they were read at; change_server and close move
  // the generation on under mu_, so every thread's copy is stale at once.
  const std::uint64_t id_;
  std::atomic<std::uint64_t> server_generation_{1};
  std::string serial_sysfs_dir_;
};

// Creates the service with the per-user data directory. Never fails: a store
// that cannot be opened is kept as an error that the store-backed operations
// report ("appcore: open local db: <cause>").
std::shared_ptr<LocalService> make_local_service(std::string_view app_name, std::string_view version);
std::shared_ptr<LocalService> make_local_service(std::string_view app_name, std::string_view version, Options options);

// JSON forms with the keys the console reads.
template <class J, nlohmann::detail::enable_if_t<nlohmann::detail::is_basic_json<J>::value, int> = 0>
void to_json(J& j, const AppInfo& v) {
  j = J::object();
  j["name"] = v.name;
  j["role"] = v.role;
  j["version"] = v.version;
  j["platform"] = v.platform;
  j["dataDir"] = v.data_dir;
  j["dbFile"] = v.db_file;
}

template <class J, nlohmann::detail::enable_if_t<nlohmann::detail::is_basic_json<J>::value, int> = 0>
void to_json(J& j, const OpLog& v) {
  j = J::object();
  j["id"] = v.id;
  j["action"] = v.action;
  j["detail"] = v.detail;
  j["createdAt"] = v.created_at;
}

template <class J, nlohmann::detail::enable_if_t<nlohmann::detail::is_basic_json<J>::value, int> = 0>
void to_json(J& j, const AuthSession& v) {
  j = J::object();
  j["clientType"] = v.client_type;
  j["accessToken"] = v.access_token;
  j["refreshToken"] = v.refresh_token;
  j["expiresAt"] = v.expires_at;
  j["userName"] = v.user_name;
  j["userCode"] = v.user_code;
  j["realName"] = v.real_name;
  j["avatar"] = v.avatar;
  j["role"] = v.role;
  j["roles"] = v.roles;
  j["orgCode"] = v.org_code;
  j["orgName"] = v.org_name;
  j["platformCode"] = v.platform_code;
  j["permissions"] = v.permissions;
  j["loginAt"] = v.login_at;
}

}  // namespace appcore

namespace hardware {

template <class J, nlohmann::detail::enable_if_t<nlohmann::detail::is_basic_json<J>::value, int> = 0>
void to_json(J& j, const SerialPort& v) {
  j = J::object();
  j["name"] = v.name;
}

}  // namespace hardware
