// What the desktop endpoints need from the local service. The assembly hands
// in an adapter over the real service; tests hand in fakes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "errs/errs.hpp"

namespace desktophost {

struct AppInfo {
  std::string name;     // the application title
  std::string role;     // the application name ("enterprise")
  std::string version;
  std::string platform;
};

struct OpLog {
  std::int64_t id = 0;
  std::string action;
  std::string detail;
  std::string created_at;  // local time, "2026-03-05 14:07:09"
};

struct SerialPort {
  std::string name;
};

class Service {
 public:
  virtual ~Service() = default;
  virtual AppInfo get_info() = 0;
  virtual errs::Result<std::string> read_server() = 0;
  // Persists an already normalised address; returns the saved address.
  virtual errs::Result<std::string> change_server(const std::string& address) = 0;
  // The realm mapping applied to every address that is read or saved.
  virtual std::string resolve_configured_server(const std::string& address) = 0;
  virtual errs::Error add_log(const std::string& action, const std::string& detail) = 0;
  virtual errs::Result<std::vector<OpLog>> list_logs(int limit) = 0;
  virtual errs::Result<std::vector<SerialPort>> list_serial_ports() = 0;
};

}  // namespace desktophost
