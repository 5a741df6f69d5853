/*
 * Runs the desktop endpoints over the real local service, reached through service_from, with a
 * preview coordinator attached. Posting the address the service already holds to /desktop/settings
 * must write no log. Posting a new address must write exactly one "server.change" log and move the
 * coordinator to that server. The helpers build the settings JSON, holding the server and a
 * claimed ticket, and post it with the X-Desktop-Request header that allowed_request requires.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "appcore/local_service.hpp"
#include "desktophost/endpoints.hpp"
#include "desktophost/preview.hpp"
#include "desktopapp/service_adapter.hpp"
#include "nethttp/testing.hpp"

namespace desktopapp {
namespace {

namespace dp = desktoppreview;

std::string settings_body(const std::string& server, const dp::Ticket& t) {
  desktophost::Json j = desktophost::Json::object();
  j["server"] = server;
  j["ticket"] = desktophost::ticket_json(t);
  return j.dump();
}

nethttp::testkit::Recorded post(const nethttp::Handler& handler, const std::string& body) {
  auto req = nethttp::testkit::make_request("POST", "/desktop/settings",
                                            {{"X-Desktop-Request", "1"}}, body);
  return nethttp::testkit::serve(handler, std::move(req));
}

// The endpoints over the real local service: an unchanged address writes no
// log, a changed one logs and moves the coordinator.
TEST(ServiceAdapter, UnchangedAddressWritesNoLog) {
  // The process id keeps concurrent runs apart, and removing the folder first drops a previous
  // run's store.
  const auto dir = std::filesystem::temp_directory_path() / ("desktopapp-adapter-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  appcore::Options options;
  options.data_dir = dir.string();
  auto local = appcore::make_local_service("enterprise", "0.2.118", options);
  // Checked first so that a store that failed to open reports its own text instead of later
  // confusing failures.
  ASSERT_TRUE(local->store_error().ok()) << local->store_error().text();
  auto current = local->read_server();
  ASSERT_TRUE(current.ok());

  auto co = dp::make_coordinator(dp::Config{"BUSINESS", ""});
  ASSERT_TRUE(co.ok());
  desktophost::Config c;
  c.service = service_from(local);
    c.preview = *co;
  auto handler = desktophost::make_endpoints(c);

  // Each post carries a fresh ticket, claimed for a newly begun current document; both results are
  // dereferenced without checks.
  auto claim = [&] {
    auto d = (*co)->begin_current_document();
    return *(*co)->claim_document(*d);
  };
  // Posts the very address the service reads back, so nothing has changed.
  auto rec = post(handler, settings_body(*current, claim()));
  EXPECT_EQ(rec.status, 200u) << rec.body;
  auto logs = local->list_logs(100);
  ASSERT_TRUE(logs.ok());
  EXPECT_TRUE(logs->empty());

  // A different address, which must produce the single log entry and update the coordinator.
  rec = post(handler, settings_body("https://127.0.0.1:9443", claim()));
  EXPECT_EQ(rec.status, 200u) << rec.body;
  logs = local->list_logs(100);
  ASSERT_TRUE(logs.ok());
  ASSERT_EQ(logs->size(), 1u);
  EXPECT_EQ((*logs)[0].action, "server.change");
  EXPECT_EQ((*co)->server(), "https://127.0.0.1:9443");
  // Closes the service before its data folder is removed.
  local->close();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace desktopapp
