// What the desktop endpoints need from the local service. The assembly hands
// in an adapter over the real service; tests hand in fakes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "errs/errs.hpp"

namespace appcore {
class LocalService;
}

namespace desktophost {

struct AppInfo {
  std::string Name;     // the application title
  std::string Role;     // the application name ("enterprise")
  std::string Version;
  std::string Platform;
};

struct OpLog {
  std::int64_t ID = 0;
  std::string Action;
  std::string Detail;
  std::string CreatedAt;  // local time, "2026-03-05 14:07:09"
};

struct SerialPort {
  std::string Name;
};

class Service {
 public:
  virtual ~Service() = default;
  virtual AppInfo GetInfo() = 0;
  virtual errs::Result<std::string> ReadServer() = 0;
  // Persists an already normalised address; returns the saved address.
  virtual errs::Result<std::string> ChangeServer(const std::string& address) = 0;
  // The realm mapping applied to every address that is read or saved.
  virtual std::string ResolveConfiguredServer(const std::string& address) = 0;
  virtual errs::Error AddLog(const std::string& action, const std::string& detail) = 0;
  virtual errs::Result<std::vector<OpLog>> ListLogs(int limit) = 0;
  virtual errs::Result<std::vector<SerialPort>> ListSerialPorts() = 0;
};

// The endpoints' view of the application's local service.
std::shared_ptr<Service> ServiceFrom(std::shared_ptr<appcore::LocalService> local);

}  // namespace desktophost
