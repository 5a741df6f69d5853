/*
 * Adapts a shared appcore::LocalService to the host's Service interface. Each override forwards to
 * the local service and copies its records field by field into the host's own AppInfo, OpLog and
 * SerialPort types. Error results pass through unchanged. ServiceFrom is how the adapter is built;
 * it returns null for a null local service, so callers must check the result.
 */
#include "desktophost/service.hpp"

#include "appcore/local_service.hpp"

namespace desktophost {

namespace {

class LocalAdapter final : public Service {
 public:
  explicit LocalAdapter(std::shared_ptr<appcore::LocalService> local) : local_(std::move(local)) {}

  AppInfo GetInfo() override {
    const auto info = local_->GetInfo();
    return AppInfo{info.Name, info.Role, info.Version, info.Platform};
  }
  errs::Result<std::string> ReadServer() override { return local_->ReadServer(); }
  errs::Result<std::string> ChangeServer(const std::string& address) override { return local_->ChangeServer(address); }
  std::string ResolveConfiguredServer(const std::string& address) override {
    return local_->ResolveConfiguredServer(address);
  }
  errs::Error AddLog(const std::string& action, const std::string& detail) override {
    // Only the error of the local result is kept; any value it carries is dropped.
    return local_->AddLog(action, detail).error();
  }
  errs::Result<std::vector<OpLog>> ListLogs(int limit) override {
    auto logs = local_->ListLogs(limit);
    if (!logs) return logs.error();
    std::vector<OpLog> out;
    out.reserve(logs->size());
    for (const auto& l : *logs) out.push_back(OpLog{l.ID, l.Action, l.Detail, l.CreatedAt});
    return out;
  }
  errs::Result<std::vector<SerialPort>> ListSerialPorts() override {
    auto ports = local_->ListSerialPorts();
    if (!ports) return ports.error();
    std::vector<SerialPort> out;
    out.reserve(ports->size());
    for (const auto& p : *ports) out.push_back(SerialPort{p.Name});
    return out;
  }

 private:
  std::shared_ptr<appcore::LocalService> local_;
};

}  // namespace

// A null input yields null instead of an adapter that would dereference an empty pointer on its
// first call.
std::shared_ptr<Service> ServiceFrom(std::shared_ptr<appcore::LocalService> local) {
  if (!local) return nullptr;
  return std::make_shared<LocalAdapter>(std::move(local));
}

}  // namespace desktophost
