/*
 * Reduces a URL text to a canonical origin string, so two spellings of the same server compare
 * equal as text. It parses with nethttp, rejects anything beyond scheme, host and port, and
 * rebuilds the origin.
 */
#include "desktoppreview/origin.hpp"

#include "nethttp/url.hpp"

namespace desktoppreview {

errs::Result<std::string> canonical_origin(std::string_view text) {
  const auto invalid = [] { return errs::make("PREVIEW_INPUT_INVALID"); };

  auto parsed = nethttp::parse_url(text);
  if (!parsed.ok()) return invalid();
  const nethttp::ParsedUrl& u = *parsed;
  if (u.host.empty() || u.has_userinfo) return invalid();
  if (u.path != "" && u.path != "/") return invalid();
  if (u.has_query || !u.fragment.empty() || u.opaque) return invalid();

  std::string host = nethttp::ascii_lower(u.host);
  // Only one trailing dot is dropped: "Example.COM." gives "example.com", while "a.." keeps one
  // dot.
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty() || host.find_first_of("\\% \t\r\n") != std::string::npos) return invalid();

  const bool loopback = nethttp::is_loopback_host(host);
  if (!(u.scheme == "https" || (u.scheme == "http" && loopback))) return invalid();

  std::string port;
  if (u.has_port) {
    const auto number = nethttp::parse_port(u.port);
    if (!number) return invalid();
    const bool default_port = (u.scheme == "https" && *number == 443) || (u.scheme == "http" && *number == 80);
    if (!default_port) port = std::to_string(*number);
  }

  std::string out = u.scheme + "://";
  if (host.find(':') != std::string::npos) out += "[" + host + "]";
  else out += host;
  if (!port.empty()) out += ":" + port;
  return out;
}

}  // namespace desktoppreview
