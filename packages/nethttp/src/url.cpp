#include "nethttp/url.hpp"

#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace nethttp {

namespace urls = boost::urls;

std::string ParsedUrl::host_and_port() const {
  if (!has_port) return host_text;
  return host_text + ":" + port;
}

errs::Result<ParsedUrl> parse_url(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return errs::make("nethttp: parse url: control character in url");

  auto parsed = urls::parse_uri(urls::string_view(text.data(), text.size()));
  if (!parsed) return errs::make("nethttp: parse url: " + parsed.error().message());
  const urls::url_view& u = *parsed;

  ParsedUrl out;
  out.scheme = ascii_lower(u.scheme());
  out.has_authority = u.has_authority();
  out.raw_path = std::string(u.encoded_path());
  out.path = u.path();
  out.opaque = !out.has_authority && !out.raw_path.empty() && out.raw_path.front() != '/';
  // After an authority the path is empty or starts with "/". Boost 1.81
  // lets "host:8a" through as port "8" and path "a"; the grammar does not.
  if (out.has_authority && !out.raw_path.empty() && out.raw_path.front() != '/')
    return errs::make("nethttp: parse url: invalid authority");

  if (out.has_authority) {
    switch (u.host_type()) {
      case urls::host_type::name: out.host_kind = HostKind::name; break;
      case urls::host_type::ipv4: out.host_kind = HostKind::ipv4; break;
      case urls::host_type::ipv6: out.host_kind = HostKind::ipv6; break;
      case urls::host_type::ipvfuture:
        return errs::make("nethttp: parse url: unsupported bracketed host literal");
      case urls::host_type::none: out.host_kind = HostKind::none; break;
    }
    out.has_userinfo = u.has_userinfo();
    if (out.has_userinfo) out.userinfo = std::string(u.encoded_userinfo());
    out.host = u.host_address();
    out.host_text = std::string(u.encoded_host());
    out.has_port = u.has_port();
    out.port = std::string(u.port());
  }

  out.has_query = u.has_query();
  if (out.has_query) out.query = std::string(u.encoded_query());
  out.has_fragment = u.has_fragment();
  if (out.has_fragment) out.fragment = std::string(u.encoded_fragment());
  return out;
}

std::optional<int> parse_port(std::string_view text) {
  if (text.empty()) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 65535) return std::nullopt;  // leading zeros never push it over
  }
  if (value < 1) return std::nullopt;
  return static_cast<int>(value);
}

bool is_loopback_ip(std::string_view host) {
  const urls::string_view s(host.data(), host.size());
  if (auto v4 = urls::parse_ipv4_address(s)) return v4->to_bytes()[0] == 127;
  if (auto v6 = urls::parse_ipv6_address(s)) {
    if (v6->is_loopback()) return true;
    if (v6->is_v4_mapped()) return v6->to_bytes()[12] == 127;
  }
  return false;
}

bool is_loopback_host(std::string_view host) {
  return ascii_lower(host) == "localhost" || is_loopback_ip(host);
}

namespace {

// Length of the white-space character that starts at `i`, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && i + 1 < s.size() && (b(i + 1) == 0x85 || b(i + 1) == 0xA0)) return 2;
  if (i + 2 >= s.size()) return 0;
  const unsigned c1 = b(i + 1), c2 = b(i + 2);
  if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;                  // U+1680
  if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
    return 3;                                                           // U+2000-200A, 2028, 2029, 202F
  if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;                  // U+205F
  if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;                  // U+3000
  return 0;
}

// Length of the white-space character that ends just before `end`, or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  for (std::size_t n = 1; n <= 3 && n <= end; ++n)
    if (space_at(s, end - n) == n) return n;
  return 0;
}

}  // namespace

std::string_view trim_space(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    const std::size_t n = space_at(text, begin);
    if (n == 0 || begin + n > end) break;
    begin += n;
  }
  while (end > begin) {
    const std::size_t n = space_before(text, end);
    if (n == 0 || end - n < begin) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace nethttp
