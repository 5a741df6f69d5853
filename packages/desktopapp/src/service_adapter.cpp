/*
 * Adapts appcore::LocalService to the desktophost::Service interface the endpoints use. Each
 * method forwards to the shared local service and copies its result into desktophost's types field
 * by field. The adapter shares ownership of the service, so the service stays alive as long as any
 * holder of the adapter does.
 */
#include "desktopapp/service_adapter.hpp"

#include "appcore/local_service.hpp"

namespace desktopapp {

namespace {

class LocalAdapter final : public desktophost::Service {
 public:
  explicit LocalAdapter(std::shared_ptr<appcore::LocalService> local) : local_(std::move(local)) {}

  desktophost::AppInfo get_info() override {
    const auto info = local_->get_info();
    // Only name, role, version and platform are copied; the data directory that run uses is not
    // exposed.
    return desktophost::AppInfo{info.name, info.role, info.version, info.platform};
  }
  errs::Result<std::string> read_server() override { return local_->read_server(); }
  errs::Result<std::string> change_server(const std::string& address) override { return local_->change_server(address); }
  std::string resolve_configured_server(const std::string& address) override {
    return local_->resolve_configured_server(address);
  }
  errs::Error add_log(const std::string& action, const std::string& detail) override {
    // add_log's value is dropped; only its error reaches the endpoints, empty on success.
    return local_->add_log(action, detail).error();
  }
  errs::Result<std::vector<desktophost::OpLog>> list_logs(int limit) override {
    auto logs = local_->list_logs(limit);
    // An error passes through unchanged; on success each entry is copied in order.
    if (!logs) return logs.error();
    std::vector<desktophost::OpLog> out;
    out.reserve(logs->size());
    for (const auto& l : *logs) out.push_back(desktophost::OpLog{l.id, l.action, l.detail, l.created_at});
    return out;
  }
  errs::Result<std::vector<desktophost::SerialPort>> list_serial_ports() override {
    auto ports = local_->list_serial_ports();
    if (!ports) return ports.error();
    std::vector<desktophost::SerialPort> out;
    out.reserve(ports->size());
    for (const auto& p : *ports) out.push_back(desktophost::SerialPort{p.name});
    return out;
  }

 private:
  std::shared_ptr<appcore::LocalService> local_;
};

}  // namespace

// A null service gives a null pointer rather than an adapter that would dereference it.
std::shared_ptr<desktophost::Service> service_from(std::shared_ptr<appcore::LocalService> local) {
  if (!local) return nullptr;
  return std::make_shared<LocalAdapter>(std::move(local));
}

}  // namespace desktopapp
