#include "desktophost/server_address.hpp"

#include "nethttp/url.hpp"

namespace desktophost {

errs::Result<std::string> normalize_server(std::string_view text) {
  auto parsed = nethttp::parse_url(nethttp::trim_space(text));
  if (!parsed.ok()) return errs::make("请输入完整的 HTTPS 服务器地址");
  const nethttp::ParsedUrl& u = *parsed;
  if (u.host.empty() || u.has_userinfo || !u.query.empty() || !u.fragment.empty() || u.opaque)
    return errs::make("请输入完整的 HTTPS 服务器地址");

  if (u.path != "" && u.path != "/" && u.path != "/api" && u.path != "/api/")
    return errs::make("服务器地址不能包含业务页面路径");

  if (u.has_port && !nethttp::parse_port(u.port)) return errs::make("服务器端口必须介于 1 和 65535");

  // The host as typed: "localhost." is not treated as loopback here.
  const bool loopback = nethttp::is_loopback_host(u.host);
  if (!(u.scheme == "https" || (u.scheme == "http" && loopback)))
    return errs::make("远程服务器必须使用 HTTPS；HTTP 仅限本机调试");

  std::string out = u.scheme + "://" + u.host_and_port();
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace desktophost
