// The /desktop/* dispatcher, its access check and the helpers the endpoint
// sources share. The endpoints themselves live in settings.cpp, files.cpp
// and preview.cpp.
#include "desktophost/endpoints.hpp"

#include <algorithm>

#include "desktophost/preview.hpp"
#include "handlers.hpp"
#include "nethttp/reverse_proxy.hpp"
#include "nethttp/transport.hpp"
#include "nethttp/url.hpp"

namespace desktophost {

namespace detail {

// Error replies use the same envelope, with null data.
nethttp::Task<void> fail(nethttp::ResponseWriter& w, unsigned status, std::string_view message) {
  const Json none;
  co_await write_envelope(w, status, none, message);
}

// Anything but a JSON string is refused, and out is left as it was.
errs::Error set_string(const Json& v, std::string& out) {
  if (!v.is_string()) return errs::Error("desktophost: json: want a string");
  out = v.get<std::string>();
  return {};
}

}  // namespace detail

namespace {

using namespace detail;

constexpr const char* kForbidden = "仅允许桌面内置页面访问";
constexpr const char* kNotFound = "桌面功能不存在";

// Stands in when the assembly gave no service: every store-backed call fails.
class NoService final : public Service {
 public:
  AppInfo get_info() override { return {}; }
  errs::Result<std::string> read_server() override { return unavailable(); }
  errs::Result<std::string> change_server(const std::string&) override { return unavailable(); }
  // Returns the address unchanged, so no realm mapping applies without a real service.
  std::string resolve_configured_server(const std::string& address) override { return address; }
  errs::Error add_log(const std::string&, const std::string&) override { return unavailable(); }
  errs::Result<std::vector<OpLog>> list_logs(int) override { return unavailable(); }
  errs::Result<std::vector<SerialPort>> list_serial_ports() override { return unavailable(); }

 private:
  // The one error every store-backed call returns.
  static errs::Error unavailable() { return errs::Error("desktophost: local service unavailable"); }
};


nethttp::Task<void> serve(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w) {
  // The access check runs before routing, so a refused caller gets 403 even for an unknown path.
  if (!allowed_request(r)) {
    co_await fail(w, 403, kForbidden);
    co_return;
  }
  const std::string& m = r.method_text;
  const std::string& p = r.path;
  // Routes by exact method and path; for example, GET /desktop/save falls through to 404.
  if (m == "POST" && (p == "/desktop/preview/claim" || p == "/desktop/preview/bind" || p == "/desktop/preview/invalidate")) {
    co_await preview_action(c, w, r);
  } else if (m == "GET" && p == "/desktop/info") {
    co_await info(c, w);
  } else if (m == "GET" && p == "/desktop/logs") {
    co_await logs(c, w);
  } else if (m == "GET" && p == "/desktop/ports") {
    co_await ports(c, w);
  } else if (m == "GET" && p == "/desktop/health") {
    co_await health(c, r, w);
  } else if (m == "POST" && p == "/desktop/settings") {
    // Which settings handler runs depends only on whether a preview coordinator is configured.
    if (c.preview)
      co_await settings(c, r, w);
    else
      co_await settings_plain(c, r, w);
  } else if (m == "POST" && p == "/desktop/save") {
    co_await save(c, r, w);
  } else if (m == "POST" && p == "/desktop/open") {
    co_await open(c, r, w);
  } else if (m == "POST" && p == "/desktop/print") {
    co_await print(c, r, w);
  } else {
    co_await fail(w, 404, kNotFound);
  }
}

bool is_ascii_alnum(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}


}  // namespace

nethttp::Handler make_endpoints(Config config) {
  // Store-backed calls then fail with the "unavailable" error instead of dereferencing a null
  // service.
  if (!config.service) config.service = std::make_shared<NoService>();
  if (!config.health_client.transport) {
    auto transport = nethttp::ClientTransport::create();
    // If the client transport cannot be created, the health client's transport stays empty.
    if (transport) config.health_client.transport = *transport;
  }
  // Zero or negative time-outs fall back to the 8-second default.
  if (config.health_client.timeout <= std::chrono::milliseconds::zero()) config.health_client.timeout = std::chrono::seconds(8);
  // The config is frozen behind a shared const pointer, so every copy of the handler reads the
  // same settings.
  auto shared = std::make_shared<const Config>(std::move(config));
  return [shared](nethttp::Request& r, nethttp::ResponseWriter& w) { return serve(*shared, r, w); };
}

bool is_local_origin(std::string_view text) {
  auto url = nethttp::parse_url(text);
  // Only plain http to exactly the local host name passes; https, another host or any explicit
  // port, even 80, is refused.
  return url && url->scheme == "http" && url->host_text == kLocalHost && !url->has_port;
}

bool allowed_request(const nethttp::Request& r) {
  // The header must be exactly "1"; an absent header reads as empty and fails.
  if (r.headers["X-Desktop-Request"] != "1") return false;
  for (const char* name : {"Origin", "Referer"}) {
    const auto value = r.headers[name];
    // An absent or empty Origin or Referer is allowed; one that is present must be the local
    // origin.
    if (!value.empty() && !is_local_origin(std::string_view(value.data(), value.size()))) return false;
  }
  return true;
}

bool valid_print_request_id(std::string_view id) {
  // Both bounds are inclusive: 16 and 80 characters pass, 15 and 81 fail.
  if (id.size() < 16 || id.size() > 80) return false;
  return std::all_of(id.begin(), id.end(), [](char ch) { return is_ascii_alnum(ch) || ch == '-' || ch == '_'; });
}

std::string query_value(std::string_view raw_query, std::string_view key) {
  std::size_t i = 0;
  // The `<=` visits the segment after a final "&"; an empty query yields one empty pair, which is
  // skipped.
  while (i <= raw_query.size()) {
    auto j = raw_query.find('&', i);
    if (j == std::string_view::npos) j = raw_query.size();
    const auto pair = raw_query.substr(i, j - i);
    i = j + 1;
    // Pairs with a semicolon are malformed and skipped.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const auto eq = pair.find('=');
    // A pair without "=" has an empty value; for example, key "a" in "a&b=1" returns "".
    const auto k = nethttp::query_unescape(pair.substr(0, eq));
    const auto v = nethttp::query_unescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    // Pairs whose key or value fails to unescape are skipped, not treated as matches.
    if (!k || !v) continue;
    // The first matching pair wins, and later repeats are ignored.
    if (*k == key) return *v;
  }
  return {};
}

}  // namespace desktophost
