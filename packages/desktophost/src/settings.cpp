// GET /desktop/info, logs, ports and health; POST /desktop/settings.
#include <boost/asio/this_coro.hpp>

#include "desktophost/preview.hpp"
#include "desktophost/server_address.hpp"
#include "desktoppreview/origin.hpp"
#include "errs/log.hpp"
#include "handlers.hpp"
#include "nethttp/transport.hpp"
#include "nethttp/url.hpp"

namespace desktophost::detail {

namespace dp = desktoppreview;

namespace {

constexpr const char* kConfigUnreadable = "无法读取本地服务器配置，请重启客户端后重试";
constexpr const char* kSettingsStale = "桌面页面已失效，请重新打开设置";
constexpr const char* kBadServer = "服务器地址无效";
constexpr const char* kUnconfirmed = "无法确认服务器配置，请重新打开客户端页面";
constexpr const char* kSaveFailedStore = "无法保存服务器配置，请检查本地存储后重试";
constexpr const char* kHealthDown = "无法连接认证服务";
constexpr const char* kHealthUp = "网关及认证接口可达";

// Cap on the bytes of the probe's reply that are read before parsing.
constexpr std::size_t kHealthBodyLimit = 16384;

// The canonical origin of an address after normalising it, or nothing.
std::optional<std::string> canonical_of_normalized(std::string_view address) {
  // Both steps must succeed. settings compares two addresses only after each has gone through this
  // same function.
  auto norm = normalize_server(address);
  if (!norm) return std::nullopt;
  auto canon = dp::canonical_origin(*norm);
  if (!canon) return std::nullopt;
  return *canon;
}

// ---- GET /desktop/health ----

// Asks the server's user-info endpoint without credentials. Reachable when
// the answer is a JSON object with a non-null "code" and the status is 200,
// 401 or 403; the status of any other answer, 0 when none arrived.
nethttp::Task<std::pair<bool, unsigned>> probe(const HTTPClient& client, const nethttp::ContextPtr& parent,
                                               const std::string& server, const std::string& app_name) {
  // No transport or an unparsable server counts as no answer: status 0.
  if (!client.transport) co_return std::pair<bool, unsigned>{false, 0};
  auto url = nethttp::parse_url(server);
  if (!url) co_return std::pair<bool, unsigned>{false, 0};
  auto executor = co_await boost::asio::this_coro::executor;
  // The timeout context derives from the request's context, or from background when there is none.
  // cancel is called on every path once the round trip has been attempted.
  auto [ctx, cancel] = nethttp::Context::with_timeout(parent ? parent : nethttp::Context::background(),
                                                      client.timeout, executor);
  nethttp::OutgoingRequest req;
  req.method = nethttp::http::verb::get;
  req.method_text = "GET";
  req.scheme = url->scheme;
  req.host = url->host;
  req.port = url->port;
  // The fixed target ignores the URL's path; normalize_server has already dropped it.
  req.target = "/api/auth-service/saas-user-info";
  // Only the role "admin" sends ADMIN; every other role sends BUSINESS.
  req.headers.set("X-App-Client", app_name == "admin" ? "ADMIN" : "BUSINESS");
  req.context = ctx;
  const nethttp::InterimHook no_interim;
  auto res = co_await client.transport->round_trip(req, no_interim);
  if (!res) {
    cancel();
    co_return std::pair<bool, unsigned>{false, 0};
  }
  std::string body;
  char buf[4096];
  // Reading stops at 16384 bytes, at end of body, on error, or when the context is done. A
  // truncated body fails to parse and so counts as unreachable.
  while (body.size() < kHealthBodyLimit && !ctx->done()) {
    const std::size_t want = std::min(sizeof buf, kHealthBodyLimit - body.size());
    auto n = co_await res->body->read_some(nethttp::asio::buffer(buf, want));
    if (!n || *n == 0) break;
    body.append(buf, *n);
  }
  res->body->close();
  cancel();
  const unsigned status = res->status;
  const Json value = Json::parse(body, nullptr, false);
  // Example: status 401 with {"code":401} is reachable. Status 500 with the same body is not and
  // reports 500. Status 200 with [] is not.
  const bool reachable = !value.is_discarded() && value.is_object() && (status == 200 || status == 401 || status == 403) &&
                         value.contains("code") && !value["code"].is_null();
  co_return std::pair<bool, unsigned>{reachable, status};
}

}  // namespace

// ---- GET /desktop/info ----

nethttp::Task<void> info(const Config& c, nethttp::ResponseWriter& w) {
  const AppInfo app = c.service->get_info();
  auto server = c.service->read_server();
  if (!server) {
    co_await fail(w, 503, kConfigUnreadable);
    co_return;
  }
  std::string base = *server;
  if (base.ends_with("/api")) base.resize(base.size() - 4);
  // Role "enterprise" gives BUSINESS; any other role gives ADMIN.
  const std::string client_type = app.role == "enterprise" ? "BUSINESS" : "ADMIN";
  Json data = Json::object();
  data["name"] = app.name;
  data["role"] = app.role;
  data["version"] = app.version;
  data["platform"] = app.platform;
  data["clientType"] = client_type;
  data["server"] = base;
  data["publicWebBase"] = client_type == "BUSINESS" ? base + "/app/" : base + "/";
  co_await write_envelope(w, 200, data, "");
}

// ---- GET /desktop/logs, /desktop/ports ----

nethttp::Task<void> logs(const Config& c, nethttp::ResponseWriter& w) {
  // At most 100 entries are asked for; a service error's text is shown to the page as it stands.
  auto entries = c.service->list_logs(100);
  if (!entries) {
    const std::string text = entries.error().text();
    co_await fail(w, 400, text);
    co_return;
  }
  Json data = Json::array();
  for (const auto& e : *entries) {
    Json item = Json::object();
    item["id"] = e.id;
    item["action"] = e.action;
    item["detail"] = e.detail;
    item["createdAt"] = e.created_at;
    data.push_back(std::move(item));
  }
  co_await write_envelope(w, 200, data, "");
}

nethttp::Task<void> ports(const Config& c, nethttp::ResponseWriter& w) {
  auto list = c.service->list_serial_ports();
  if (!list) {
    const std::string text = list.error().text();
    co_await fail(w, 400, text);
    co_return;
  }
  Json data = Json::array();
  for (const auto& p : *list) {
    Json item = Json::object();
    item["name"] = p.name;
    data.push_back(std::move(item));
  }
  co_await write_envelope(w, 200, data, "");
}

nethttp::Task<void> health(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w) {
  auto server = c.service->read_server();
  if (!server) {
    co_await fail(w, 503, kConfigUnreadable);
    co_return;
  }
  bool reachable = false;
  std::string message = kHealthDown;
  // The stored address is normalised again. If that fails, its error text becomes the message, and
  // the reply is still 200 with reachable false.
  auto normalized = normalize_server(*server);
  if (!normalized) {
    message = normalized.error().text();
  } else {
    const std::string app_name = c.service->get_info().role;
    const std::string target = *normalized;
    const auto [ok, status] = co_await probe(c.health_client, r.context, target, app_name);
    if (ok) {
      reachable = true;
      message = kHealthUp;
    } else if (status != 0) {
      message = "服务响应异常（HTTP " + std::to_string(status) + "）";
    }
  }
  Json data = Json::object();
  data["reachable"] = reachable;
  data["message"] = message;
  co_await write_envelope(w, 200, data, "");
}

// ---- POST /desktop/settings ----

// Without a coordinator: only the address, no change protocol.
nethttp::Task<void> settings_plain(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w) {
  std::string server;
  const std::function<errs::Error(const Json&)> bind = [&](const Json& v) {
    return decode_fields(v, {{"server", [&](const Json& m) { return set_string(m, server); }}});
  };
  if (auto e = co_await decode(r, bind); e) {
    co_await fail(w, 400, kBadRequest);
    co_return;
  }
  auto normalized = normalize_server(server);
  if (!normalized) {
    const std::string text = normalized.error().text();
    co_await fail(w, 400, text);
    co_return;
  }
  // The service receives the normalised address, and the value it returns as stored is what is
  // echoed and logged.
  auto saved = c.service->change_server(*normalized);
  if (!saved) {
    errs::log::error("server change not stored: " + saved.error().text());
    co_await fail(w, 503, kSaveFailedStore);
    co_return;
  }
  errs::log::info("server changed to " + *saved);
  Json data = Json::object();
  data["server"] = *saved;
  // Every successful change asks the page to log in again.
  data["reloginRequired"] = true;
  co_await write_envelope(w, 200, data, "");
}

// The server change, bracketed by the coordinator's change protocol.
nethttp::Task<void> settings(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w) {
  std::string server;
  // Optional so that an absent or null ticket, which decode_fields leaves untouched, can be told
  // apart from a decoded one.
  std::optional<dp::Ticket> ticket;
  const std::function<errs::Error(const Json&)> bind = [&](const Json& v) {
    return decode_fields(v, {{"server", [&](const Json& m) { return set_string(m, server); }},
                            {"ticket", [&](const Json& m) {
                               dp::Ticket t;
                               if (auto e = decode_ticket(m, t); e) return e;
                               ticket = t;
                               return errs::Error{};
                             }}});
  };
  // Uses the strict preview decoder; every refusal it makes answers 400.
  if (auto e = co_await decode_preview(r, bind); e) {
    co_await fail(w, 400, kBadRequest);
    co_return;
  }
  auto normalized = normalize_server(server);
  if (!normalized) {
    const std::string text = normalized.error().text();
    co_await fail(w, 400, text);
    co_return;
  }
  // The address is checked before the ticket, so a bad address answers 400 even when no ticket was
  // sent.
  if (!ticket) {
    co_await fail(w, 409, kSettingsStale);
    co_return;
  }
  // The target is the canonical origin of the address as the service would resolve it. That is the
  // value the coordinator is told about and the stored result must match.
  const auto target = canonical_of_normalized(c.service->resolve_configured_server(*normalized));
  if (!target) {
    co_await fail(w, 400, kBadServer);
    co_return;
  }
  // The change must begin before anything is stored. If the coordinator refuses, the store is
  // never touched.
  auto change = c.preview->begin_server_change(*ticket, *target);
  if (!change) {
    co_await fail(w, 409, kSettingsStale);
    co_return;
  }
  auto saved = c.service->change_server(*normalized);
  // Confirmed only when the store succeeded and what it holds canonicalises to the same target.
  const bool confirmed = saved.ok() && canonical_of_normalized(*saved) == *target;
  // Called whether or not the change was confirmed, so every change the coordinator began is
  // closed. A non-empty error means completion failed.
  const auto completed = c.preview->complete_server_change(*change, confirmed);
  // Answers 503 on any failure; the log names the first cause in the order store failure,
  // mismatch, completion failure.
  if (!confirmed || completed) {
    if (!saved)
      errs::log::error("server change not stored: " + saved.error().text());
    else if (!confirmed)
      errs::log::error("server change not confirmed: the store holds " + *saved);
    else
      errs::log::error("server change not completed: " + completed.text());
    co_await fail(w, 503, kUnconfirmed);
    co_return;
  }
  errs::log::info("server changed to " + *saved);
  Json data = Json::object();
  data["server"] = *saved;
  data["reloginRequired"] = true;
  co_await write_envelope(w, 200, data, "");
}

}  // namespace desktophost::detail
