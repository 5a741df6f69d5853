#include "desktophost/endpoints.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "body.hpp"
#include "desktophost/preview.hpp"
#include "desktophost/server_address.hpp"
#include "desktoppreview/origin.hpp"
#include "nethttp/transport.hpp"
#include "nethttp/url.hpp"

namespace desktophost {

namespace dp = desktoppreview;

namespace {

constexpr const char* kForbidden = "仅允许桌面内置页面访问";
constexpr const char* kNotFound = "桌面功能不存在";
constexpr const char* kBadRequest = "请求格式不正确";
constexpr const char* kConfigUnreadable = "无法读取本地服务器配置，请重启客户端后重试";
constexpr const char* kSettingsStale = "桌面页面已失效，请重新打开设置";
constexpr const char* kBadServer = "服务器地址无效";
constexpr const char* kUnconfirmed = "无法确认服务器配置，请重新打开客户端页面";
constexpr const char* kSaveFailedStore = "无法保存服务器配置，请检查本地存储后重试";
constexpr const char* kSaveUnavailable = "文件保存不可用";
constexpr const char* kSaveTooLargeMessage = "文件超过 1024 MB，无法保存";
constexpr const char* kBadLink = "不支持的链接类型";
constexpr const char* kNoBrowser = "外部浏览器不可用";
constexpr const char* kBadPrintID = "打印请求标识无效";
constexpr const char* kNoPrint = "打印不可用";
constexpr const char* kHealthDown = "无法连接认证服务";
constexpr const char* kHealthUp = "网关及认证接口可达";

constexpr std::size_t kHealthBodyLimit = 16384;

// Stands in when the assembly gave no service: every store-backed call fails.
class NoService final : public Service {
 public:
  AppInfo GetInfo() override { return {}; }
  errs::Result<std::string> ReadServer() override { return unavailable(); }
  errs::Result<std::string> ChangeServer(const std::string&) override { return unavailable(); }
  std::string ResolveConfiguredServer(const std::string& address) override { return address; }
  errs::Error AddLog(const std::string&, const std::string&) override { return unavailable(); }
  errs::Result<std::vector<OpLog>> ListLogs(int) override { return unavailable(); }
  errs::Result<std::vector<SerialPort>> ListSerialPorts() override { return unavailable(); }

 private:
  static errs::Error unavailable() { return errs::Error("desktophost: local service unavailable"); }
};

// A body that fails once more than kSaveLimit bytes were read from it.
class LimitedBody final : public nethttp::BodyReader {
 public:
  explicit LimitedBody(nethttp::BodyReader& inner) : inner_(inner) {}
  nethttp::Task<errs::Result<std::size_t>> read_some(nethttp::asio::mutable_buffer buffer) override {
    if (read_ > kSaveLimit) co_return errs::Error(kSaveTooLarge);
    // Never ask for more than one byte past the limit.
    const std::uint64_t room = kSaveLimit + 1 - read_;
    if (buffer.size() > room) buffer = nethttp::asio::buffer(buffer.data(), static_cast<std::size_t>(room));
    auto n = co_await inner_.read_some(buffer);
    if (!n) co_return n;
    read_ += *n;
    if (read_ > kSaveLimit) co_return errs::Error(kSaveTooLarge);
    co_return n;
  }
  errs::Error close() override { return inner_.close(); }

 private:
  nethttp::BodyReader& inner_;
  std::uint64_t read_ = 0;
};

nethttp::Task<void> fail(nethttp::ResponseWriter& w, unsigned status, std::string_view message) {
  const Json none;
  co_await writeEnvelope(w, status, none, message);
}

errs::Error setString(const Json& v, std::string& out) {
  if (!v.is_string()) return errs::Error("desktophost: json: want a string");
  out = v.get<std::string>();
  return {};
}

// The canonical origin of an address after normalising it, or nothing.
std::optional<std::string> canonicalOfNormalized(std::string_view address) {
  auto norm = NormalizeServer(address);
  if (!norm) return std::nullopt;
  auto canon = dp::CanonicalOrigin(*norm);
  if (!canon) return std::nullopt;
  return *canon;
}

// ---- GET /desktop/info ----

nethttp::Task<void> info(const Config& c, nethttp::ResponseWriter& w) {
  const AppInfo app = c.Service->GetInfo();
  auto server = c.Service->ReadServer();
  if (!server) {
    co_await fail(w, 503, kConfigUnreadable);
    co_return;
  }
  std::string base = *server;
  if (base.ends_with("/api")) base.resize(base.size() - 4);
  const std::string client_type = app.Role == "enterprise" ? "BUSINESS" : "ADMIN";
  Json data = Json::object();
  data["name"] = app.Name;
  data["role"] = app.Role;
  data["version"] = app.Version;
  data["platform"] = app.Platform;
  data["clientType"] = client_type;
  data["server"] = base;
  data["publicWebBase"] = client_type == "BUSINESS" ? base + "/app/" : base + "/";
  co_await writeEnvelope(w, 200, data, "");
}

// ---- GET /desktop/logs, /desktop/ports ----

nethttp::Task<void> logs(const Config& c, nethttp::ResponseWriter& w) {
  auto entries = c.Service->ListLogs(100);
  if (!entries) {
    const std::string text = entries.error().text();
    co_await fail(w, 400, text);
    co_return;
  }
  Json data = Json::array();
  for (const auto& e : *entries) {
    Json item = Json::object();
    item["id"] = e.ID;
    item["action"] = e.Action;
    item["detail"] = e.Detail;
    item["createdAt"] = e.CreatedAt;
    data.push_back(std::move(item));
  }
  co_await writeEnvelope(w, 200, data, "");
}

nethttp::Task<void> ports(const Config& c, nethttp::ResponseWriter& w) {
  auto list = c.Service->ListSerialPorts();
  if (!list) {
    const std::string text = list.error().text();
    co_await fail(w, 400, text);
    co_return;
  }
  Json data = Json::array();
  for (const auto& p : *list) {
    Json item = Json::object();
    item["name"] = p.Name;
    data.push_back(std::move(item));
  }
  co_await writeEnvelope(w, 200, data, "");
}

// ---- GET /desktop/health ----

// Asks the server's user-info endpoint without credentials. Reachable when
// the answer is a JSON object with a non-null "code" and the status is 200,
// 401 or 403; the status of any other answer, 0 when none arrived.
nethttp::Task<std::pair<bool, unsigned>> probe(const HTTPClient& client, const nethttp::ContextPtr& parent,
                                               const std::string& server, const std::string& app_name) {
  if (!client.Transport) co_return std::pair<bool, unsigned>{false, 0};
  auto url = nethttp::parse_url(server);
  if (!url) co_return std::pair<bool, unsigned>{false, 0};
  auto executor = co_await boost::asio::this_coro::executor;
  auto [ctx, cancel] = nethttp::Context::with_timeout(parent ? parent : nethttp::Context::background(),
                                                      client.Timeout, executor);
  nethttp::OutgoingRequest req;
  req.method = nethttp::http::verb::get;
  req.method_text = "GET";
  req.scheme = url->scheme;
  req.host = url->host;
  req.port = url->port;
  req.target = "/api/auth-service/saas-user-info";
  req.headers.set("X-App-Client", app_name == "admin" ? "ADMIN" : "BUSINESS");
  req.context = ctx;
  const nethttp::InterimHook no_interim;
  auto res = co_await client.Transport->round_trip(req, no_interim);
  if (!res) {
    cancel();
    co_return std::pair<bool, unsigned>{false, 0};
  }
  std::string body;
  char buf[4096];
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
  const bool reachable = !value.is_discarded() && value.is_object() && (status == 200 || status == 401 || status == 403) &&
                         value.contains("code") && !value["code"].is_null();
  co_return std::pair<bool, unsigned>{reachable, status};
}

nethttp::Task<void> health(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w) {
  auto server = c.Service->ReadServer();
  if (!server) {
    co_await fail(w, 503, kConfigUnreadable);
    co_return;
  }
  bool reachable = false;
  std::string message = kHealthDown;
  auto normalized = NormalizeServer(*server);
  if (!normalized) {
    message = normalized.error().text();
  } else {
    const std::string app_name = c.Service->GetInfo().Role;
    const std::string target = *normalized;
    const auto [ok, status] = co_await probe(c.HTTP, r.context, target, app_name);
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
  co_await writeEnvelope(w, 200, data, "");
}

// ---- POST /desktop/settings ----

// Without a coordinator: only the address, no change protocol.
nethttp::Task<void> settingsPlain(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w) {
  std::string server;
  const std::function<errs::Error(const Json&)> bind = [&](const Json& v) {
    return decodeFields(v, {{"server", [&](const Json& m) { return setString(m, server); }}});
  };
  if (auto e = co_await decode(r, bind); e) {
    co_await fail(w, 400, kBadRequest);
    co_return;
  }
  auto normalized = NormalizeServer(server);
  if (!normalized) {
    const std::string text = normalized.error().text();
    co_await fail(w, 400, text);
    co_return;
  }
  auto saved = c.Service->ChangeServer(*normalized);
  if (!saved) {
    co_await fail(w, 503, kSaveFailedStore);
    co_return;
  }
  Json data = Json::object();
  data["server"] = *saved;
  data["reloginRequired"] = true;
  co_await writeEnvelope(w, 200, data, "");
}

// The server change, bracketed by the coordinator's change protocol.
nethttp::Task<void> settings(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w) {
  std::string server;
  std::optional<dp::Ticket> ticket;
  const std::function<errs::Error(const Json&)> bind = [&](const Json& v) {
    return decodeFields(v, {{"server", [&](const Json& m) { return setString(m, server); }},
                            {"ticket", [&](const Json& m) {
                               dp::Ticket t;
                               if (auto e = decodeTicket(m, t); e) return e;
                               ticket = t;
                               return errs::Error{};
                             }}});
  };
  if (auto e = co_await decodePreview(r, bind); e) {
    co_await fail(w, 400, kBadRequest);
    co_return;
  }
  auto normalized = NormalizeServer(server);
  if (!normalized) {
    const std::string text = normalized.error().text();
    co_await fail(w, 400, text);
    co_return;
  }
  if (!ticket) {
    co_await fail(w, 409, kSettingsStale);
    co_return;
  }
  const auto target = canonicalOfNormalized(c.Service->ResolveConfiguredServer(*normalized));
  if (!target) {
    co_await fail(w, 400, kBadServer);
    co_return;
  }
  auto change = c.Preview->BeginServerChange(*ticket, *target);
  if (!change) {
    co_await fail(w, 409, kSettingsStale);
    co_return;
  }
  auto saved = c.Service->ChangeServer(*normalized);
  const bool confirmed = saved.ok() && canonicalOfNormalized(*saved) == *target;
  const auto completed = c.Preview->CompleteServerChange(*change, confirmed);
  if (!confirmed || completed) {
    co_await fail(w, 503, kUnconfirmed);
    co_return;
  }
  Json data = Json::object();
  data["server"] = *saved;
  data["reloginRequired"] = true;
  co_await writeEnvelope(w, 200, data, "");
}

// ---- POST /desktop/save ----

nethttp::Task<void> save(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w) {
  if (!c.Save) {
    co_await fail(w, 501, kSaveUnavailable);
    co_return;
  }
  if (r.content_length && *r.content_length > kSaveLimit) {
    co_await fail(w, 413, kSaveTooLargeMessage);
    co_return;
  }
  LimitedBody body(*r.body);
  const std::string name = safeFilename(queryValue(r.raw_query, "filename"));
  const SaveResult result = co_await c.Save(name, body);
  if (result.error) {
    if (result.error.is(kSaveTooLarge)) {
      co_await fail(w, 413, kSaveTooLargeMessage);
    } else {
      const std::string text = result.error.text();
      co_await fail(w, 400, text);
    }
    co_return;
  }
  if (!result.cancelled) c.Service->AddLog("file.save", "已保存导出文件");  // a failure to log is ignored
  Json data = Json::object();
  data["cancelled"] = result.cancelled;
  data["filename"] = name;
  co_await writeEnvelope(w, 200, data, "");
}

// ---- POST /desktop/open, /desktop/print ----

nethttp::Task<void> open(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w) {
  std::string link;
  const std::function<errs::Error(const Json&)> bind = [&](const Json& v) {
    return decodeFields(v, {{"url", [&](const Json& m) { return setString(m, link); }}});
  };
  if (auto e = co_await decode(r, bind); e) {
    co_await fail(w, 400, kBadRequest);
    co_return;
  }
  auto parsed = nethttp::parse_url(link);
  if (!parsed || parsed->host.empty() || parsed->has_userinfo || (parsed->scheme != "https" && parsed->scheme != "http")) {
    co_await fail(w, 400, kBadLink);
    co_return;
  }
  auto uri = boost::urls::parse_uri(link);
  if (!uri) {
    co_await fail(w, 400, kBadLink);
    co_return;
  }
  if (!c.OpenURL) {
    co_await fail(w, 400, kNoBrowser);
    co_return;
  }
  boost::urls::url normal(*uri);
  normal.normalize_scheme();
  const std::string text(normal.buffer());
  if (auto e = c.OpenURL(text); e) {
    const std::string message = e.text();
    co_await fail(w, 400, message);
    co_return;
  }
  const Json none;
  co_await writeEnvelope(w, 200, none, "");
}

nethttp::Task<void> print(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w) {
  std::string id;
  const std::function<errs::Error(const Json&)> bind = [&](const Json& v) {
    return decodeFields(v, {{"requestId", [&](const Json& m) { return setString(m, id); }}});
  };
  if (auto e = co_await decode(r, bind); e) {
    co_await fail(w, 400, kBadRequest);
    co_return;
  }
  if (!validPrintRequestID(id)) {
    co_await fail(w, 400, kBadPrintID);
    co_return;
  }
  if (!c.Print) {
    co_await fail(w, 400, kNoPrint);
    co_return;
  }
  if (auto e = c.Print(id); e) {
    const std::string message = e.text();
    co_await fail(w, 400, message);
    co_return;
  }
  const Json none;
  co_await writeEnvelope(w, 200, none, "");
}

nethttp::Task<void> serve(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w) {
  if (!allowedRequest(r)) {
    co_await fail(w, 403, kForbidden);
    co_return;
  }
  const std::string& m = r.method_text;
  const std::string& p = r.path;
  if (m == "POST" && (p == "/desktop/preview/claim" || p == "/desktop/preview/bind" || p == "/desktop/preview/invalidate")) {
    co_await previewAction(c, w, r);
  } else if (m == "GET" && p == "/desktop/info") {
    co_await info(c, w);
  } else if (m == "GET" && p == "/desktop/logs") {
    co_await logs(c, w);
  } else if (m == "GET" && p == "/desktop/ports") {
    co_await ports(c, w);
  } else if (m == "GET" && p == "/desktop/health") {
    co_await health(c, r, w);
  } else if (m == "POST" && p == "/desktop/settings") {
    if (c.Preview)
      co_await settings(c, r, w);
    else
      co_await settingsPlain(c, r, w);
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

bool isAsciiAlnum(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

int hexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a space, "%XX" a byte; nothing on a malformed escape.
std::optional<std::string> formUnescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

nethttp::Handler New(Config config) {
  if (!config.Service) config.Service = std::make_shared<NoService>();
  if (!config.HTTP.Transport) {
    auto transport = nethttp::ClientTransport::create();
    if (transport) config.HTTP.Transport = *transport;
  }
  if (config.HTTP.Timeout <= std::chrono::milliseconds::zero()) config.HTTP.Timeout = std::chrono::seconds(8);
  auto shared = std::make_shared<const Config>(std::move(config));
  return [shared](nethttp::Request& r, nethttp::ResponseWriter& w) { return serve(*shared, r, w); };
}

bool isLocalOrigin(std::string_view text) {
  auto url = nethttp::parse_url(text);
  return url && url->scheme == "http" && url->host_text == kLocalHost && !url->has_port;
}

bool allowedRequest(const nethttp::Request& r) {
  if (r.headers["X-Desktop-Request"] != "1") return false;
  for (const char* name : {"Origin", "Referer"}) {
    const auto value = r.headers[name];
    if (!value.empty() && !isLocalOrigin(std::string_view(value.data(), value.size()))) return false;
  }
  return true;
}

bool validPrintRequestID(std::string_view id) {
  if (id.size() < 16 || id.size() > 80) return false;
  return std::all_of(id.begin(), id.end(), [](char ch) { return isAsciiAlnum(ch) || ch == '-' || ch == '_'; });
}

std::string queryValue(std::string_view raw_query, std::string_view key) {
  std::size_t i = 0;
  while (i <= raw_query.size()) {
    auto j = raw_query.find('&', i);
    if (j == std::string_view::npos) j = raw_query.size();
    const auto pair = raw_query.substr(i, j - i);
    i = j + 1;
    // Pairs with a semicolon are malformed and skipped.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const auto eq = pair.find('=');
    const auto k = formUnescape(pair.substr(0, eq));
    const auto v = formUnescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!k || !v) continue;
    if (*k == key) return *v;
  }
  return {};
}

}  // namespace desktophost
