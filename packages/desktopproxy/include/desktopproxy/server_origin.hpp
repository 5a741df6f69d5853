// The proxy's upstream origin, taken from the stored server address on every
// request, and the check of a page's server stamp against it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "errs/errs.hpp"

namespace desktopproxy {

// A parsed server origin: what the proxy connects to and what it writes as
// the upstream scheme and authority. The host keeps the form it was written
// in (letter case, a trailing dot, the port's digits), so the Host header the
// server sees is the one the user typed.
struct ServerOrigin {
  std::string scheme;     // "https", or "http" for a loopback host
  std::string host;       // decoded, without brackets; case and trailing dot as written
  std::string host_text;  // as written in the URL: still escaped, IPv6 inside "[" "]"
  std::string port;       // decimal digits as written (value 1..65535); empty when none

  // host_text, then ":" and the port when one was written: the upstream
  // authority and Host header.
  std::string authority() const;
  // scheme "://" authority(): the URL with its path cleared.
  std::string string() const;
  // The port to connect to: the written port's value, else 443 for https and 80 for http.
  std::uint16_t port_number() const;
};

// Parses the stored server address (trimmed) as the upstream origin.
// Errors, by the first check that fails: "invalid origin" (not an absolute
// URL with a host, user information, a query, a fragment, an opaque form or
// a path other than "/"), "invalid host", "invalid port", "HTTP only allowed
// for loopback development server", "unsupported scheme".
errs::Result<ServerOrigin> server_origin(std::string_view text);

// Does the page's server stamp name this upstream? Same scheme, host equal
// ignoring case (no trailing-dot removal), and port text equal where a
// missing port counts as "443" for https and "80" otherwise.
bool matches_server_stamp(std::string_view stamp, const ServerOrigin& upstream);

}  // namespace desktopproxy
