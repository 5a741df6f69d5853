/*
 * Parses and checks the upstream server's origin, and compares an origin stamp against it. An
 * origin is a scheme, a host and an optional port, with no user info, query, fragment or path
 * other than "/". server_origin accepts https for any host but plain http only for a loopback
 * host. matches_server_stamp runs that same parse on the stamp, so a stamp that would be rejected
 * as an origin never matches.
 */
#include "desktopproxy/server_origin.hpp"

#include "nethttp/url.hpp"

namespace desktopproxy {

std::string ServerOrigin::authority() const { return port.empty() ? host_text : host_text + ":" + port; }

std::string ServerOrigin::string() const { return scheme + "://" + authority(); }

// An empty or unparsable port falls back to the scheme default: 443 for https, 80 for any other
// scheme.
std::uint16_t ServerOrigin::port_number() const {
  if (auto n = nethttp::parse_port(port)) return static_cast<std::uint16_t>(*n);
  return scheme == "https" ? 443 : 80;
}

errs::Result<ServerOrigin> server_origin(std::string_view text) {
  auto parsed = nethttp::parse_url(nethttp::trim_space(text));
  if (!parsed.ok()) return errs::make("invalid origin");
  const nethttp::ParsedUrl& u = *parsed;
  if (u.host.empty() || u.has_userinfo || !u.query.empty() || !u.fragment.empty() || u.opaque)
    return errs::make("invalid origin");
  if (u.path != "" && u.path != "/") return errs::make("invalid origin");

  // The lowercased copy with the trailing dot removed is used only for the checks below. The
  // returned origin keeps u.host and u.host_text as parsed.
  std::string host = nethttp::ascii_lower(u.host);
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return errs::make("invalid host");
  for (unsigned char c : host)
    if (c < 32 || c == 127 || c == '\\' || c == '%') return errs::make("invalid host");

  if (u.has_port && !nethttp::parse_port(u.port)) return errs::make("invalid port");

  // Plain http is refused unless the checked host is loopback, and any scheme other than http or
  // https is refused outright.
  const bool loopback = nethttp::is_loopback_host(host);
  if (u.scheme == "http") {
    if (!loopback) return errs::make("HTTP only allowed for loopback development server");
  } else if (u.scheme != "https") {
    return errs::make("unsupported scheme");
  }

  return ServerOrigin{u.scheme, u.host, u.host_text, u.port};
}

namespace {

std::string effective_port(const ServerOrigin& o) {
  if (!o.port.empty()) return o.port;
  return o.scheme == "https" ? "443" : "80";
}

}  // namespace

bool matches_server_stamp(std::string_view stamp, const ServerOrigin& upstream) {
  auto parsed = server_origin(stamp);
  if (!parsed.ok()) return false;
  const ServerOrigin& s = *parsed;
  if (s.scheme != upstream.scheme) return false;
  if (nethttp::ascii_lower(s.host) != nethttp::ascii_lower(upstream.host)) return false;
  return effective_port(s) == effective_port(upstream);
}

}  // namespace desktopproxy
