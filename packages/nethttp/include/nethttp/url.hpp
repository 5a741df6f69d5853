// The one absolute-URL parser the host uses for server addresses, stamps and
// links. Boost.URL does the RFC 3986 grammar; on top of it we lower-case the
// scheme, decode the host, keep the port exactly as written, tell the opaque
// form ("scheme:rest" without "//") apart, and refuse what the host never
// wants to see in an address: control characters, non-numeric ports and
// bracketed literals other than IPv6 addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errs/errs.hpp"

namespace nethttp {

enum class HostKind { none, name, ipv4, ipv6 };

struct ParsedUrl {
  std::string scheme;          // lower-cased
  bool has_authority = false;  // "//" followed the scheme
  bool opaque = false;         // "scheme:" followed by something that is neither "//" nor "/"
  bool has_userinfo = false;   // an "@" was present in the authority, even with nothing before it
  std::string userinfo;        // as written (still escaped)
  HostKind host_kind = HostKind::none;
  std::string host;            // percent-decoded, without brackets, letter case unchanged
  std::string host_text;       // as written: still escaped, IPv6 inside its brackets
  bool has_port = false;       // a ":" followed the host, even with nothing after it
  std::string port;            // digits exactly as written (may be empty, may have leading zeros)
  std::string path;            // percent-decoded
  std::string raw_path;        // as written
  bool has_query = false;      // a "?" was present, even with nothing after it
  std::string query;           // as written, without the "?"
  bool has_fragment = false;   // a "#" was present, even with nothing after it
  std::string fragment;        // as written, without the "#"

  // host_text, then ":" and the port when one was written.
  std::string host_and_port() const;
};

// Parses an absolute URL. Relative references, control characters, spaces,
// non-digit ports and malformed bracketed literals fail.
errs::Result<ParsedUrl> parse_url(std::string_view text);

// A port written as decimal digits (leading zeros allowed) whose value is in
// 1..65535.
std::optional<int> parse_port(std::string_view text);

// An IP literal (dotted IPv4, or IPv6 without brackets) in the loopback range:
// 127.0.0.0/8, ::1, or an IPv4-mapped address in 127.0.0.0/8. Names never
// count, even ones that would resolve to loopback.
bool is_loopback_ip(std::string_view host);

// "localhost" in any letter case, or a loopback IP literal. A trailing dot is
// not removed here; callers that want it gone drop it first.
bool is_loopback_host(std::string_view host);

// Removes white space (ASCII and the Unicode space characters) from both ends.
std::string_view trim_space(std::string_view text);

// ASCII lower-casing.
std::string ascii_lower(std::string_view text);

// The pieces between separators; n separators give n + 1 pieces (empty ones kept).
std::vector<std::string_view> split(std::string_view text, char sep);

}  // namespace nethttp
