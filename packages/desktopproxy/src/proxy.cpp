#include "desktopproxy/proxy.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <boost/beast/core/string.hpp>
#include <boost/container/small_vector.hpp>
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "errs/log.hpp"
#include "internal.hpp"
#include "nethttp/reverse_proxy.hpp"
#include "nethttp/threads.hpp"
#include "nethttp/transport.hpp"
#include "nethttp/url.hpp"

namespace desktopproxy {

namespace http = nethttp::http;
namespace beast = boost::beast;
using nethttp::Request;
using nethttp::ResponseWriter;
using nethttp::Task;

namespace {

constexpr const char* kMsgBadPath = "请求路径无效";
constexpr const char* kMsgMethod = "请求方法不支持";
constexpr const char* kMsgConfigUnreadable = "无法读取本地服务器配置，请重启客户端后重试";
constexpr const char* kMsgBadServer = "服务器地址配置无效";
constexpr const char* kMsgAuthMethod = "认证接口仅支持POST";
constexpr const char* kMsgStamp = "桌面服务器已变更或页面会话无效，请重新打开登录页面";
constexpr const char* kMsgBadLogin = "认证请求必须是有效JSON对象";
constexpr const char* kMsgPreview = "预览已失效，请重新打开附件";
constexpr const char* kMsgUnavailable = "服务器暂时不可用";

// Request headers the server may see, in this order.
constexpr std::string_view kAllowed[] = {
    "Authorization",     "X-Platform-Code", "X-Request-Id",       "Idempotency-Key",     "X-Idempotency-Key",
    "X-Treatment-Entry-Version", "Accept", "Accept-Language",    "Accept-Encoding",     "Content-Type",
    "Content-Encoding",  "Range",           "If-Range",           "If-Match",            "If-None-Match",
    "If-Modified-Since", "If-Unmodified-Since", "Cache-Control",  "Pragma",              "Last-Event-Id",
};
static_assert(std::size(kAllowed) == 20);

// Where a request header stands in kAllowed (-1: not allowed). Every request
// passes here for each of its fields: a name the parser knows is one table
// look-up by its field code, the rest compare as text with the few allowed
// names the parser does not know.
class AllowList {
 public:
  AllowList() {
    by_code_.fill(-1);
    for (std::size_t i = 0; i < std::size(kAllowed); ++i) {
      code_[i] = http::string_to_field(kAllowed[i]);
      if (const auto c = static_cast<std::size_t>(code_[i]); c != 0 && c < by_code_.size())
        by_code_[c] = static_cast<std::int8_t>(i);
      else
        by_name_.push_back(static_cast<int>(i));
    }
  }
  int index(const http::fields::value_type& f) const {
    if (const auto c = static_cast<std::size_t>(f.name()); c != 0 && c < by_code_.size()) return by_code_[c];
    for (const int i : by_name_)
      if (beast::iequals(f.name_string(), kAllowed[static_cast<std::size_t>(i)])) return i;
    return -1;
  }
  http::field code(int i) const { return code_[static_cast<std::size_t>(i)]; }

 private:
  std::array<http::field, std::size(kAllowed)> code_{};
  std::array<std::int8_t, static_cast<std::size_t>(http::field::xref) + 1> by_code_{};
  boost::container::small_vector<int, std::size(kAllowed)> by_name_;  // names without a code of their own
};
const AllowList kAllowList;

bool allowed_method(std::string_view m) {
  return m == "GET" || m == "HEAD" || m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE" || m == "OPTIONS";
}

}  // namespace

// The request target must be a plain path that cannot be read two ways.
bool valid_path(const Request& r) {
  if (r.form != nethttp::TargetForm::origin) return false;
  const std::string_view target = r.target;
  if (target.empty() || target.front() != '/') return false;
  // Raw bytes outside ASCII: servers read them in different ways (the console encodes its paths).
  for (unsigned char c : target)
    if (c == '#' || c >= 0x80) return false;
  const std::string_view p = r.path;
  if (p.empty() || p.front() != '/') return false;
  // One walk over the decoded path: no backslash, control byte, empty
  // segment ("//") or dot segment. The end counts as a last separator.
  std::size_t segment = 1;
  for (std::size_t i = 1; i <= p.size(); ++i) {
    const unsigned char c = i < p.size() ? static_cast<unsigned char>(p[i]) : '/';
    if (c == '/') {
      const auto seg = p.substr(segment, i - segment);
      if ((seg.empty() && i < p.size()) || seg == "." || seg == "..") return false;
      segment = i + 1;
    } else if (c == '\\' || c < 32 || c == 127) {
      return false;
    }
  }
  // An escaped slash, backslash or percent sign (either case) reads two ways.
  const std::string_view raw = r.raw_path;
  for (auto i = raw.find('%'); i != std::string_view::npos && i + 2 < raw.size(); i = raw.find('%', i + 1)) {
    const char a = raw[i + 1];
    const char b = (raw[i + 2] >= 'A' && raw[i + 2] <= 'Z') ? static_cast<char>(raw[i + 2] + 32) : raw[i + 2];
    if ((a == '2' && (b == 'f' || b == '5')) || (a == '5' && b == 'c')) return false;
  }
  return true;
}

namespace {


Task<void> not_found(ResponseWriter& w) {
  w.headers().set(http::field::content_type, "text/plain; charset=utf-8");
  w.headers().set("X-Content-Type-Options", "nosniff");
  co_await nethttp::reply(w, 404, "text/plain; charset=utf-8", "404 page not found\n");
}

// The saved server as every request to it needs it, worked out once.
struct Upstream {
  explicit Upstream(ServerOrigin o)
      : origin(std::move(o)), authority(origin.authority()), port(std::to_string(origin.port_number())) {}
  ServerOrigin origin;
  std::string authority;  // the Host header
  std::string port;       // the port to connect to
};

// Everything one forwarded request needs, reachable through one pointer so
// the hooks stay small.
struct Forward {
  const Handler* h;
  const Upstream* upstream;
  PreviewExchange* preview;  // null unless a preview exchange runs
};

// The saved server and the page's stamp change rarely, and both checks are
// pure functions of their texts: each thread keeps its last answers instead
// of parsing the same URLs on every request.
struct OriginMemo {
  bool has_server = false;
  std::string server;
  // Of `server`; null when it did not parse. Shared: a request holds on to
  // its upstream while a later one on the thread may parse another server.
  std::shared_ptr<const Upstream> upstream;
  bool has_stamp = false;
  std::string stamp;
  std::string stamp_server;  // the server `stamp` was compared with
  bool stamp_matches = false;
};

OriginMemo& origin_memo() {
  thread_local OriginMemo memo;
  return memo;
}

std::shared_ptr<const Upstream> parsed_server(const std::string& server) {
  auto& m = origin_memo();
  if (!m.has_server || m.server != server) {
    auto parsed = server_origin(server);
    m.upstream = parsed ? std::make_shared<const Upstream>(std::move(*parsed)) : nullptr;
    m.server = server;
    m.has_server = true;
  }
  return m.upstream;
}

bool stamp_names_server(std::string_view stamp, const std::string& server, const ServerOrigin& origin) {
  auto& m = origin_memo();
  if (!m.has_stamp || m.stamp != stamp || m.stamp_server != server) {
    m.stamp_matches = matches_server_stamp(stamp, origin);
    m.stamp = stamp;
    m.stamp_server = server;
    m.has_stamp = true;
  }
  return m.stamp_matches;
}

}  // namespace

Task<void> write_error(ResponseWriter& w, unsigned code, std::string_view message) {
  const std::string body = "{\"code\":" + std::to_string(code) + ",\"message\":" +
                           nlohmann::json(std::string(message)).dump() + ",\"success\":false}\n";
  w.headers().set(http::field::content_type, "application/json;charset=UTF-8");
  w.headers().set(http::field::cache_control, "no-store");
  co_await nethttp::reply(w, code, "application/json;charset=UTF-8", body);
}

struct Handler::Private {};

Handler::Handler(Private, Config c, std::shared_ptr<nethttp::Transport> transport)
    : c_(std::move(c)), user_agent_("CorVaneDesktop/" + c_.version), transport_(std::move(transport)) {}

bool handles(std::string_view path) {
  return path.starts_with("/api/") || path.starts_with("/files/") || path.starts_with("/uploads/avatars/");
}

errs::Result<std::shared_ptr<nethttp::Transport>> make_transport() {
  auto o = nethttp::default_transport_options();
  o.connect_timeout = std::chrono::seconds(10);
  o.tcp_keepalive = std::chrono::seconds(30);
  o.tls_handshake_timeout = std::chrono::seconds(10);
  o.response_header_timeout = std::chrono::seconds(30);
  auto t = nethttp::ClientTransport::create(std::move(o));
  if (!t) return errs::wrap("desktopproxy: create transport: ", t.error());
  return std::shared_ptr<nethttp::Transport>(*t);
}

errs::Result<std::shared_ptr<Handler>> make_proxy(Config c) {
  if (c.realm != "ADMIN" && c.realm != "BUSINESS") return errs::Error("desktopproxy: invalid application realm");
  if (!c.resolve_server) return errs::Error("desktopproxy: missing server resolver");
  {
    bool ok = !nethttp::trim_space(c.version).empty() && c.version.size() <= 64;
    for (unsigned char ch : c.version)
      if (ch < 32 || ch == 127) ok = false;
    if (!ok) return errs::Error("desktopproxy: invalid client version");
  }
  std::shared_ptr<nethttp::Transport> transport = c.transport;
  if (!transport) {
    auto t = make_transport();
    if (!t) return t.error();
    transport = *t;
  }
  auto h = std::make_shared<Handler>(Handler::Private{}, std::move(c), std::move(transport));
  h->self_ = h;
  return h;
}

nethttp::Handler Handler::http() const {
  auto self = self_.lock();
  return [self](Request& r, ResponseWriter& w) { return self->serve_http(r, w); };
}

Task<void> Handler::serve_http(Request& r, ResponseWriter& w) const {
  // Failures are handled as values below; a request that ends early shows
  // up as errors of the operations in flight, not as exceptions.
  co_await boost::asio::this_coro::throw_if_cancelled(false);

  // 1-3: prefix, path, method.
  if (!handles(r.path)) {
    co_await not_found(w);
    co_return;
  }
  if (!valid_path(r)) {
    co_await write_error(w, 400, kMsgBadPath);
    co_return;
  }
  if (!allowed_method(r.method_text)) {
    co_await write_error(w, 405, kMsgMethod);
    co_return;
  }

  // 4-5: the server, read afresh for every request.
  auto resolved = c_.resolve_server();
  if (!resolved) {
    errs::log::warn("proxy: read server: " + resolved.error().text());
    co_await write_error(w, 503, kMsgConfigUnreadable);
    co_return;
  }
  const auto parsed = parsed_server(*resolved);
  if (!parsed) {
    co_await write_error(w, 502, kMsgBadServer);
    co_return;
  }
  const ServerOrigin& origin = parsed->origin;

  // 6-7: authentication endpoints and the server stamp.
  const bool auth = is_auth_endpoint(r.path);
  if (auth && r.method_text != "POST") {
    co_await write_error(w, 405, kMsgAuthMethod);
    co_return;
  }
  {
    std::size_t count = 0, authorizations = 0;
    std::string_view stamp;
    for (const auto& field : r.headers) {
      if (field.name() == http::field::authorization) {
        ++authorizations;
      } else if (beast::iequals(field.name_string(), "X-Desktop-Server")) {
        ++count;
        stamp = field.value();
      }
    }
    const bool required = authorizations >= 1 || auth;
    const bool pass = (count == 0 && !required) || (count == 1 && stamp_names_server(stamp, *resolved, origin));
    if (!pass) {
      co_await write_error(w, 409, kMsgStamp);
      co_return;
    }
  }

  // 8: login bodies.
  if (auth) {
    if (auto e = co_await rewrite_session_body(r, c_.realm, c_.version); e) {
      co_await write_error(w, 400, kMsgBadLogin);
      co_return;
    }
  }

  // 9: a body that reports no length still streams.
  if (body_needs_probe(r)) co_await probe_body(r);

  // 10: document previews.
  auto executor = nethttp::unwrap_strand(co_await boost::asio::this_coro::executor);
  std::shared_ptr<PreviewExchange> exchange;
  if (c_.preview) {
    auto x = preview_request(c_.preview, c_.realm, r, origin, executor);
    if (!x) {
      co_await write_error(w, 403, kMsgPreview);
      co_return;
    }
    exchange = std::move(*x);
  }

  // 11: forward.
  Forward fw{this, parsed.get(), exchange.get()};
  std::optional<PreviewTransport> preview_transport;
  nethttp::ReverseProxy proxy;
  if (exchange) {
    preview_transport.emplace(*transport_, exchange, executor);
    // Not owning: the preview transport lives in this frame.
    proxy.transport = std::shared_ptr<nethttp::Transport>(std::shared_ptr<void>(), &*preview_transport);
  } else {
    proxy.transport = transport_;
  }
  proxy.rewrite = [f = &fw](nethttp::ProxyRequest& pr) {
    auto& out = pr.out;
    out.scheme = f->upstream->origin.scheme;
    out.host = f->upstream->origin.host;
    out.port = f->upstream->port;
    // A fresh set of fields: the ones of our own are inserted, with no
    // lookup for an earlier one (none of them is on the allow-list).
    http::fields headers;
    headers.insert(http::field::host, f->upstream->authority);
    // In the allow-list's order; fields of one name keep theirs.
    boost::container::small_vector<std::pair<int, const http::fields::value_type*>, 16> kept;
    for (const auto& field : out.headers)
      if (const int i = kAllowList.index(field); i >= 0) kept.emplace_back(i, &field);
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [i, field] : kept) headers.insert(kAllowList.code(i), kAllowed[i], field->value());
    headers.insert("X-App-Client", f->h->config().realm);
    headers.insert(http::field::user_agent, f->h->user_agent_);
    if (f->preview) {
      f->preview->rewrite(headers);
      out.context = f->preview->op().context;
    }
    out.headers = std::move(headers);
    return errs::Error{};
  };
  proxy.modify_response = [f = &fw](nethttp::IncomingResponse& res) {
    if (res.status >= 300 && res.status <= 399 && res.status != 304)
      return errs::Error("desktopproxy: upstream redirects are not allowed");
    const bool keep_cookies = f->preview && f->preview->prepare();
    // One walk, not a lookup per name.
    for (auto it = res.headers.begin(); it != res.headers.end();) {
      const auto name = it->name();
      if ((name == http::field::set_cookie && !keep_cookies) || name == http::field::location ||
          beast::iequals(it->name_string(), "Refresh"))
        it = res.headers.erase(it);
      else
        ++it;
    }
    if (f->preview) {
      if (auto e = f->preview->op().check(); e) return e;
    }
    return errs::Error{};
  };
  proxy.error_handler = [](Request& in, ResponseWriter& rw, const errs::Error& e) -> Task<void> {
    // The path only: a query may carry credentials.
    errs::log::warn("proxy: " + in.method_text + " " + in.raw_path + ": " + e.text());
    rw.headers().clear();
    co_await write_error(rw, 502, kMsgUnavailable);
  };
  co_await proxy.serve(r, w);
}

}  // namespace desktopproxy
