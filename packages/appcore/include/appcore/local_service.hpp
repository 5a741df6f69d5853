// The local service: the host's single owner of local state. It holds the
// application's identity, the per-user store, the saved server address with
// the realm rules, the stored login session, the operation log and the
// serial-port list.
#pragma once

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
  std::string Name;      // the application title
  std::string Role;      // the application name ("enterprise")
  std::string Version;
  std::string Platform;  // this build's operating system and processor, e.g. "linux/amd64"
  std::string DataDir;   // empty when the per-user configuration directory is unknown
  std::string DBFile;    // DataDir joined with "local.db"
};

struct OpLog {
  std::int64_t ID = 0;
  std::string Action;
  std::string Detail;
  std::string CreatedAt;  // local time, "2026-03-05 14:07:09"
};

// A login session as stored under the setting "auth.session".
struct AuthSession {
  std::string ClientType;
  std::string AccessToken;
  std::string RefreshToken;
  std::int64_t ExpiresAt = 0;
  std::string UserName;
  std::string UserCode;
  std::string RealName;
  std::string Avatar;
  std::string Role;
  std::vector<std::string> Roles;
  std::string OrgCode;
  std::string OrgName;
  std::string PlatformCode;
  std::vector<std::string> Permissions;
  std::int64_t LoginAt = 0;
};

// Reads a stored session. Keys that are absent or null keep their zero
// value; a key of the wrong type, or a text that is not a JSON object (or
// null), fails.
errs::Result<AuthSession> ParseAuthSession(std::string_view text);

// Build settings of the deployment.
const std::string& DefaultBusinessServer();
const std::string& DefaultAdminServer();
const std::vector<std::string>& PlatformHostAliases();  // lower-case host names

// "os/arch" of this build, from the compiler's target.
const char* BuildPlatform();

// The store's schema: 1 creates op_logs, 2 creates settings.
const std::vector<storage::Migration>& Migrations();

// Test seams. Production code uses the defaults.
struct Options {
  // The data directory to use in place of the per-user one.
  std::optional<std::string> DataDir;
  // The sysfs tty directory read for serial ports; empty means the system's.
  std::string SerialSysfsDir;
};

class LocalService {
 public:
  LocalService(std::string_view app_name, std::string_view version, Options options);
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  AppInfo GetInfo() const { return info_; }
  // "ADMIN" for the application "admin", otherwise "BUSINESS".
  const std::string& ClientType() const { return client_type_; }

  // Closes the store's handle when there is one.
  errs::Error Close();

  // The current server address: the saved "server.base" after the realm
  // mapping; the realm's default when nothing is saved.
  errs::Result<std::string> ReadServer();

  // Persists an already normalised address in one transaction and returns
  // the saved address (after the realm mapping). A change of the effective
  // server also empties the stored session, logs "server.change" and drops
  // the session held in memory. Database errors come back unwrapped.
  errs::Result<std::string> ChangeServer(std::string_view address);

  // The realm mapping applied to every address read or saved: blank gives
  // the realm's default; one of the platform's public hosts (no port, path
  // empty or "/api", no query, no user information) gives the realm's
  // default; anything else is kept as typed, trimmed of white space and of
  // trailing "/".
  std::string ResolveConfiguredServer(std::string_view address) const { return realmServer(address); }

  errs::Result<OpLog> AddLog(std::string_view action, std::string_view detail);

  // Newest first. A limit outside 1..500 becomes 100.
  errs::Result<std::vector<OpLog>> ListLogs(int limit);

  errs::Result<std::vector<hardware::SerialPort>> ListSerialPorts();

  // The session kept in memory, if the stored one passed the token check at
  // start and no server change has dropped it since.
  std::optional<AuthSession> Session() const;

  // The error met while opening the store; empty when it opened.
  const errs::Error& StoreError() const { return store_error_; }

 private:
  std::string realmServer(std::string_view address) const;
  void loadSessionFromDisk();

  AppInfo info_;
  std::string client_type_;
  std::unique_ptr<storage::DB> store_;
  errs::Error store_error_;
  mutable std::mutex mu_;  // serialises server changes; guards session_
  std::optional<AuthSession> session_;
  std::string serial_sysfs_dir_;
};

// Creates the service with the per-user data directory. Never fails: a store
// that cannot be opened is kept as an error that the store-backed operations
// report ("appcore: open local db: <cause>").
std::shared_ptr<LocalService> NewLocalService(std::string_view app_name, std::string_view version);
std::shared_ptr<LocalService> NewLocalService(std::string_view app_name, std::string_view version, Options options);

// JSON forms with the keys the console reads.
template <class J, nlohmann::detail::enable_if_t<nlohmann::detail::is_basic_json<J>::value, int> = 0>
void to_json(J& j, const AppInfo& v) {
  j = J::object();
  j["name"] = v.Name;
  j["role"] = v.Role;
  j["version"] = v.Version;
  j["platform"] = v.Platform;
  j["dataDir"] = v.DataDir;
  j["dbFile"] = v.DBFile;
}

template <class J, nlohmann::detail::enable_if_t<nlohmann::detail::is_basic_json<J>::value, int> = 0>
void to_json(J& j, const OpLog& v) {
  j = J::object();
  j["id"] = v.ID;
  j["action"] = v.Action;
  j["detail"] = v.Detail;
  j["createdAt"] = v.CreatedAt;
}

template <class J, nlohmann::detail::enable_if_t<nlohmann::detail::is_basic_json<J>::value, int> = 0>
void to_json(J& j, const AuthSession& v) {
  j = J::object();
  j["clientType"] = v.ClientType;
  j["accessToken"] = v.AccessToken;
  j["refreshToken"] = v.RefreshToken;
  j["expiresAt"] = v.ExpiresAt;
  j["userName"] = v.UserName;
  j["userCode"] = v.UserCode;
  j["realName"] = v.RealName;
  j["avatar"] = v.Avatar;
  j["role"] = v.Role;
  j["roles"] = v.Roles;
  j["orgCode"] = v.OrgCode;
  j["orgName"] = v.OrgName;
  j["platformCode"] = v.PlatformCode;
  j["permissions"] = v.Permissions;
  j["loginAt"] = v.LoginAt;
}

}  // namespace appcore

namespace hardware {

template <class J, nlohmann::detail::enable_if_t<nlohmann::detail::is_basic_json<J>::value, int> = 0>
void to_json(J& j, const SerialPort& v) {
  j = J::object();
  j["name"] = v.Name;
}

}  // namespace hardware
