// Test doubles for the desktop endpoints.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktophost/endpoints.hpp"
#include "desktophost/service.hpp"
#include "nethttp/testing.hpp"

namespace desktophost::testing {

// A local service in memory.
class FakeService final : public Service {
 public:
  AppInfo info{"Corvane运维平台 · 企业端", "enterprise", "0.2.118", "windows/amd64"};
  errs::Error store_error;  // set: every store-backed call fails with it
  std::string server = "https://www.corvane.cn";
  std::vector<OpLog> logs;
  std::vector<SerialPort> ports{{"COM3"}, {"COM4"}};
  errs::Error change_error;               // change_server fails with it
  std::optional<std::string> saved_as;    // change_server reports this instead of the mapping
  std::function<std::string(const std::string&)> resolve;  // the realm mapping; identity when empty
  int changes = 0;
  int list_limit = 0;

  AppInfo get_info() override { return info; }
  errs::Result<std::string> read_server() override;
  errs::Result<std::string> change_server(const std::string& address) override;
  std::string resolve_configured_server(const std::string& address) override;
  errs::Error add_log(const std::string& action, const std::string& detail) override;
  errs::Result<std::vector<OpLog>> list_logs(int limit) override;
  errs::Result<std::vector<SerialPort>> list_serial_ports() override;
};

// An upstream in memory: records requests, answers from a script.
class FakeTransport final : public nethttp::Transport {
 public:
  struct Answer {
    unsigned status = 200;
    std::string content_type = "application/json";
    std::string body;
  };
  std::optional<Answer> answer;   // empty: the round trip fails
  bool hang = false;              // wait until the request's context ends, then fail
  std::vector<nethttp::OutgoingRequest> seen;  // as sent, without their contexts
  std::vector<bool> had_deadline;
  errs::Error context_error;      // the context's error seen by a hanging round trip
  bool body_closed = false;

  nethttp::Task<errs::Result<nethttp::IncomingResponse>> round_trip(nethttp::OutgoingRequest& request,
                                                                    nethttp::InterimHook interim) override;
};

// Headers every console call to /desktop/ carries.
std::map<std::string, std::string> desktop_headers(std::map<std::string, std::string> extra = {});

// Runs `handler` on a request with the desktop headers.
nethttp::testkit::Recorded call(const nethttp::Handler& handler, const std::string& method, const std::string& target,
                                const std::string& body = {}, std::map<std::string, std::string> extra = {});

// The parsed envelope of a recorded answer.
nlohmann::json envelope(const nethttp::testkit::Recorded& rec);

// The preview document injected into a served page.
errs::Result<desktoppreview::Document> page_document(const std::string& page);

}  // namespace desktophost::testing
