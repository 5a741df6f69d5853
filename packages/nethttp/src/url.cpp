/*
 * Parses URL text into a ParsedUrl with Boost.URL and adds small text helpers. parse_url refuses
 * control bytes and lets Boost parse. When Boost reports an IPv4 host followed by a path that does
 * not start with "/", the text goes to reparse_named_host, which splits the authority by hand.
 * Both routes end in from_view, which copies Boost's view into owned strings. Port parsing,
 * loopback checks, trimming, lowercasing and splitting sit alongside.
 */
#include "nethttp/url.hpp"

#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/url_view.hpp>

namespace nethttp {

namespace urls = boost::urls;

// Example: host_text "example.com" and port "8080" give "example.com:8080"; whenever has_port is
// set the colon is added, even if port is empty.
std::string ParsedUrl::host_and_port() const {
  if (!has_port) return host_text;
  return host_text + ":" + port;
}

namespace {

errs::Result<ParsedUrl> from_view(const urls::url_view& u) {
  ParsedUrl out;
  out.scheme = ascii_lower(u.scheme());
  out.has_authority = u.has_authority();
  out.raw_path = std::string(u.encoded_path());
  out.path = u.path();
  // Example: "mailto:a@b" is opaque, while "file:/x" (rooted path) and "urn:" (empty path) are
  // not.
  out.opaque = !out.has_authority && !out.raw_path.empty() && out.raw_path.front() != '/';
  // After an authority the path is empty or starts with "/". Boost 1.81
  // lets "host:8a" through as port "8" and path "a"; the grammar does not.
  if (out.has_authority && !out.raw_path.empty() && out.raw_path.front() != '/')
    return errs::make("nethttp: parse url: invalid authority");

  // Host, userinfo and port are filled only when there is an authority; otherwise they keep
  // ParsedUrl's defaults.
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
    // host is the decoded address, while host_text keeps the encoded form that host_and_port
    // joins.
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

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// reg-name = *( unreserved / pct-encoded / sub-delims )
bool reg_name(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    if (std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos) continue;
    // A "%" counts only when two hex digits follow it, and those digits are then skipped: "a%2Fb"
    // passes, while "a%2" and "a%zz" fail.
    if (c == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) && hex_digit(s[i + 2])) {
      i += 2;
      continue;
    }
    // Any other byte fails the name, including ':', '@', '[' and non-ASCII bytes.
    return false;
  }
  return true;
}

// Boost 1.81 takes the dotted-quad prefix of a host as the whole host, so
// the registered name "10.0.0.5.nip.io" comes back as 10.0.0.5 with the path
// ".nip.io". Split the authority ourselves, let Boost check everything else
// with a stand-in host, and put the name back.
errs::Result<ParsedUrl> reparse_named_host(std::string_view text, std::size_t scheme_size) {
  const errs::Error bad = errs::make("nethttp: parse url: invalid authority");
  if (text.substr(scheme_size, 3) != "://") return bad;
  const std::size_t begin = scheme_size + 3;
  std::size_t end = text.find_first_of("/?#", begin);
  if (end == std::string_view::npos) end = text.size();
  const std::string_view authority = text.substr(begin, end - begin);
  // The last "@" ends the userinfo, which keeps that "@" so it can be pasted back unchanged.
  const std::size_t at = authority.rfind('@');
  const std::string_view userinfo = at == std::string_view::npos ? std::string_view{} : authority.substr(0, at + 1);
  const std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  const std::size_t colon = host_port.rfind(':');
  const std::string_view host = host_port.substr(0, colon);
  const std::string_view port = colon == std::string_view::npos ? std::string_view{} : host_port.substr(colon);
  if (host.empty() || !reg_name(host)) return bad;

  std::string stand_in(text.substr(0, begin));
  stand_in += userinfo;
  stand_in += "h";
  stand_in += port;
  stand_in += text.substr(end);
  auto parsed = urls::parse_uri(stand_in);
  if (!parsed || parsed->host_type() != urls::host_type::name) return bad;
  auto out = from_view(*parsed);
  if (!out.ok()) return out;
  out->host_kind = HostKind::name;
  out->host_text = std::string(host);
  // reg_name has already checked every "%" escape, so the result is dereferenced unchecked and
  // decoded into host; host_text keeps the written form.
  out->host = urls::make_pct_string_view(urls::string_view(host.data(), host.size()))->decode();
  return out;
}

}  // namespace

errs::Result<ParsedUrl> parse_url(std::string_view text) {
  // Any C0 control byte or DEL, including tab, CR and LF, refuses the whole URL before Boost sees
  // it.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return errs::make("nethttp: parse url: control character in url");

  auto parsed = urls::parse_uri(urls::string_view(text.data(), text.size()));
  if (!parsed) return errs::make("nethttp: parse url: " + parsed.error().message());
  const urls::url_view& u = *parsed;
  if (u.has_authority() && u.host_type() == urls::host_type::ipv4 && !u.encoded_path().empty() &&
      u.encoded_path().front() != '/')
    return reparse_named_host(text, u.scheme().size());
  return from_view(u);
}

// Accepts 1 to 65535 in plain decimal digits: "08080" gives 8080, while "", "0", "+80", " 80" and
// "65536" give nullopt.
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
  // Only the exact name "localhost", in any letter case, matches; "api.localhost" and "localhost."
  // do not.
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

// Returns a view into text, so text must outlive the result. A string made only of white space
// gives an empty view.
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

// Only A to Z change; every other byte, including UTF-8 sequences, is copied as is.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Returns at least one piece, as views into text. "" gives one empty piece, "a,,b" gives "a", ""
// and "b", and a trailing separator adds an empty last piece.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  for (;;) {
    const auto j = text.find(sep, i);
    if (j == std::string_view::npos) {
      out.push_back(text.substr(i));
      return out;
    }
    out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
}

}  // namespace nethttp
