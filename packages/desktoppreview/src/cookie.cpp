// The prepared-cookie rules: the only preview cookie that may reach the web
// view is one narrowly scoped to a single preview address.
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>

#include "desktoppreview/coordinator.hpp"
#include "nethttp/url.hpp"

namespace desktoppreview {

namespace {

// The request path must start with this prefix, followed by exactly two 32-character lower-case
// hex ids: the file id, then the context id.
constexpr std::string_view kPathPrefix = "/knowledge-service/preview/files/";
// The expected cookie name is this prefix followed by the file id taken from the path.
constexpr std::string_view kCookiePrefix = "kb_preview_v2_";
// A Set-Cookie header longer than this many bytes is denied before any parsing.
constexpr std::size_t kMaxSetCookie = 8192;

// Cookie text is trimmed of HTTP white space only (SP, HT, CR, LF), as a
// browser reads it back; other bytes must fail the checks below, not vanish.
std::string_view trim(std::string_view s) {
  const auto ws = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Name bytes are printable ASCII above space, minus the separators below; controls, space, DEL and
// bytes of 128 or more are rejected.
bool token_char(unsigned char ch) {
  if (ch <= 32 || ch >= 127) return false;
  static constexpr std::string_view separators = "()<>@,;:\\\"/[]?={}";
  return separators.find(static_cast<char>(ch)) == std::string_view::npos;
}

bool valid_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) { return token_char(static_cast<unsigned char>(ch)); });
}

// Printable ASCII except double quote, semicolon and backslash; inner spaces are allowed.
bool value_byte(unsigned char ch) { return ch >= 0x20 && ch < 0x7f && ch != '"' && ch != ';' && ch != '\\'; }

// A cookie or attribute value; the cookie's own value may be enclosed in double quotes.
std::optional<std::string_view> cookie_value(std::string_view raw, bool allow_quotes) {
  // Quotes are stripped only when both ends are quotes and there are at least two bytes. "\"ab\""
  // gives "ab", and "\"\"" gives an empty value, which prepared_cookie denies.
  if (allow_quotes && raw.size() > 1 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
  if (!std::all_of(raw.begin(), raw.end(), [](char ch) { return value_byte(static_cast<unsigned char>(ch)); }))
    return std::nullopt;
  return raw;
}

// Returns 0 for "Jan" through 11 for "Dec", or -1; the match is case-sensitive.
int month_index(std::string_view m) {
  static constexpr std::array<std::string_view, 12> names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == m) return static_cast<int>(i);
  return -1;
}

bool digits(std::string_view s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Callers check with digits first, and inputs here are at most four digits.
int number(std::string_view s) {
  int v = 0;
  for (char ch : s) v = v * 10 + (ch - '0');
  return v;
}

// "Mon, 02 Jan 2006 15:04:05 GMT" or "Mon, 02-Jan-2006 15:04:05 GMT".
bool http_date(std::string_view v) {
  static constexpr std::array<std::string_view, 7> days{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  // 29 bytes covers the fixed prefix through the seconds (25), a space and a three-letter zone.
  // Layout: weekday 0-2, ", " 3-4, day 5-6, separator 7, month 8-10, separator 11, year 12-15,
  // space 16, clock 17-24, space 25, zone from 26.
  if (v.size() < 29) return false;
  if (std::find(days.begin(), days.end(), v.substr(0, 3)) == days.end() || v.substr(3, 2) != ", ") return false;
  const char sep = v[7];
  // Both separators around the month must be the same character.
  if ((sep != ' ' && sep != '-') || v[11] != sep || v[16] != ' ') return false;
  const auto day = v.substr(5, 2), year = v.substr(12, 4), clock = v.substr(17, 8);
  if (!digits(day, 2) || month_index(v.substr(8, 3)) < 0 || !digits(year, 4)) return false;
  if (!digits(clock.substr(0, 2), 2) || clock[2] != ':' || !digits(clock.substr(3, 2), 2) || clock[5] != ':' ||
      !digits(clock.substr(6, 2), 2))
    return false;
  const int d = number(day), h = number(clock.substr(0, 2)), mi = number(clock.substr(3, 2)), s = number(clock.substr(6, 2));
  // Only ranges are checked here: day 1 to 31, hour up to 23, minute and second up to 59.
  if (d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
  if (v[25] != ' ') return false;
  const auto zone = v.substr(26);
  // The zone runs to the end and must be 3 to 5 upper-case letters, e.g. "GMT".
  return zone.size() >= 3 && zone.size() <= 5 &&
         std::all_of(zone.begin(), zone.end(), [](char ch) { return std::isupper(static_cast<unsigned char>(ch)); });
}

// Accepts 1 to 9 decimal digits with no sign and no leading zero. "0" alone passes here but fails
// the later 1 to 600 range.
std::optional<std::int64_t> max_age(std::string_view v) {
  if (v.empty() || v.size() > 9 || !std::all_of(v.begin(), v.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return std::nullopt;
  if (v.size() > 1 && v.front() == '0') return std::nullopt;
  std::int64_t n = 0;
  for (char ch : v) n = n * 10 + (ch - '0');
  return n;
}


}  // namespace

// Takes exactly one Set-Cookie header and a preview file path. Returns the file and context ids
// from the path, plus the cookie's name, value and Max-Age. Every failure returns the same
// grant-denied error.
errs::Result<PreparedCookie> prepared_cookie(const std::vector<std::string>& set_cookies, std::string_view path) {
  const auto& deny = err_grant_denied();
  if (set_cookies.size() != 1 || set_cookies[0].size() > kMaxSetCookie) return deny;
  if (!path.starts_with(kPathPrefix)) return deny;
  const auto ids = nethttp::split(path.substr(kPathPrefix.size()), '/');
  if (ids.size() != 2 || !is_hex32(ids[0]) || !is_hex32(ids[1])) return deny;

  PreparedCookie out;
  out.file = std::string(ids[0]);
  out.context = std::string(ids[1]);
  const std::string want_name = std::string(kCookiePrefix) + out.file;
  // The cookie's Path attribute must equal the request path with "/api" in front.
  const std::string want_path = "/api" + std::string(path);

  const auto pieces = nethttp::split(set_cookies[0], ';');
  // The cookie itself.
  const auto pair = trim(pieces[0]);
  const auto eq = pair.find('=');
  if (eq == std::string_view::npos) return deny;
  const auto name = trim(pair.substr(0, eq));
  const auto value = cookie_value(trim(pair.substr(eq + 1)), true);
  // The name must match exactly, with case, and the unquoted value must not be empty.
  if (!valid_name(name) || !value || name != want_name || value->empty()) return deny;
  out.name = std::string(name);
  out.value = std::string(*value);

  // Attributes: only the expected ones, each once, every one understood.
  std::set<std::string> seen;
  bool secure = false, http_only = false, strict = false, expires = false;
  std::optional<std::int64_t> age;
  std::optional<std::string> cookie_path;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const auto attr = trim(pieces[i]);
    if (attr.empty()) return deny;
    // The piece is trimmed, its name and value are not: "Path =x" names no known attribute.
    const auto aeq = attr.find('=');
    // With no '=', substr from npos takes the whole piece as the key.
    const std::string key = nethttp::ascii_lower(attr.substr(0, aeq));
    const bool has_value = aeq != std::string_view::npos;
    const auto raw = has_value ? attr.substr(aeq + 1) : std::string_view{};
    // Keys are compared after lower-casing, so "Secure" and "secure" together are a duplicate and
    // are denied.
    if (!seen.insert(key).second) return deny;
    // Every attribute value must pass the byte check; a piece without '=' has an empty value,
    // which passes.
    const auto val = cookie_value(raw, false);
    if (!val) return deny;
    if (key == "secure" || key == "httponly") {
      // "Secure=" has a value part, even an empty one, and is denied.
      if (has_value) return deny;
      (key == "secure" ? secure : http_only) = true;
    } else if (key == "path") {
      cookie_path = std::string(*val);
    } else if (key == "expires") {
      if (!http_date(*val)) return deny;
      expires = true;
    } else if (key == "max-age") {
      age = max_age(*val);
      if (!age) return deny;
    } else if (key == "samesite") {
      // Any SameSite value other than Strict, in any case, leaves strict false, and the final
      // check then denies.
      strict = nethttp::ascii_lower(*val) == "strict";
    } else {
      return deny;  // domain and anything else
    }
  }
  // Secure, HttpOnly, SameSite=Strict, Expires and Max-Age are all required, and Max-Age must be 1
  // to 600 seconds. The Expires date is checked for form only and is not used.
  if (!secure || !http_only || !strict || !expires || !age || *age < 1 || *age > 600) return deny;
  if (!cookie_path || *cookie_path != want_path) return deny;
  // commit_prepared later caps the grant lifetime with this value.
  out.max_age = *age;
  return out;
}

}  // namespace desktoppreview
