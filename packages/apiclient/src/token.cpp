/*
 * Checks a stored access token by its middle, payload part alone: the token is split at dots into
 * exactly three parts, the payload is decoded from unpadded base64url, clientType, role and roles
 * are read from its JSON, and then the client type and the presence of an admin role are compared
 * with the client asked for. Each failing stage gives its own message: kUpgraded for the wrong
 * number of parts, kInvalid for a bad encoding, kOtherClient for unreadable claims or another
 * client type, and kMismatch when the roles do not fit. The signature part is never decoded.
 */
#include "apiclient/token.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace apiclient {

namespace {

const char* const kUpgraded = "登录会话已升级，请重新登录";
const char* const kInvalid = "登录会话无效，请重新登录";
const char* const kOtherClient = "登录会话不属于本端，请重新登录";
const char* const kMismatch = "账号与客户端不匹配，请使用对应的管理端或企业端登录";

// Exact, case-sensitive role names that make a token an administration one.
const char* const kAdminRoles[] = {"ROLE_SUPER_ADMIN", "ROLE_SYSTEM_ADMIN", "ROLE_PLATFORM_ADMIN"};

// Value 0..63 of one URL-safe character; -1 for anything else, including '=', '+' and '/', which
// makes the whole decode fail.
int b64url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Base64 with the URL-safe alphabet and no padding.
std::optional<std::string> decode_b64url(std::string_view in) {
  if (in.size() % 4 == 1) return std::nullopt;  // a lone trailing character carries no whole byte
  std::string out;
  out.reserve(in.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : in) {
    const int v = b64url_value(c);
    if (v < 0) return std::nullopt;
    // Bits pile up in buffer and only the low ones are used. Example "QQ": Q is 16, so after two
    // characters buffer is 16<<6|16 = 1040 with 12 bits, and (1040>>4)&0xFF = 65 is emitted; the 4
    // bits left over are dropped.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// Members left empty mean the claim was absent or null.
struct Claims {
  std::string client_type;
  std::string role;
  std::vector<std::string> roles;
};

// A claim that is present must have the type the record declares; `roles`
// may be anything, and only a list or a text is used.
std::optional<Claims> read_claims(const std::string& payload) {
  // Parsing without exceptions: bad JSON comes back as a discarded value instead of throwing.
  const auto doc = nlohmann::json::parse(payload, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  Claims c;
  // Null counts as absent; any other non-text value fails the whole read, which the caller reports
  // as kOtherClient.
  for (const auto& [key, slot] : {std::pair{"clientType", &c.client_type}, std::pair{"role", &c.role}}) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *slot = it->get<std::string>();
  }
  auto roles = doc.find("roles");
  if (roles != doc.end()) {
    // In a list, entries that are not text are skipped, not rejected.
    if (roles->is_array()) {
      for (const auto& r : *roles)
        if (r.is_string()) c.roles.push_back(r.get<std::string>());
    } else if (roles->is_string()) {
      const std::string text = roles->get<std::string>();
      std::string piece;
      for (char ch : text) {
        // Commas and ASCII white space separate; empty pieces are dropped, so " , ," yields no
        // roles and " ROLE_OPS  ROLE_X " yields two.
        if (ch == ',' || ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f') {
          if (!piece.empty()) c.roles.push_back(std::move(piece));
          piece.clear();
        } else {
          piece.push_back(ch);
        }
      }
      if (!piece.empty()) c.roles.push_back(std::move(piece));
    }
  }
  return c;
}

}  // namespace

errs::Error check_client_token(std::string_view token, std::string_view expected_client_type) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = token.find('.', start);
    // "a.b.c" gives three parts; "a..c" gives three with an empty payload; an empty token gives
    // one empty part.
    parts.push_back(token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return errs::make(kUpgraded);

  const auto payload = decode_b64url(parts[1]);
  if (!payload) return errs::make(kInvalid);

  const auto claims = read_claims(*payload);
  // A missing clientType stays empty and so never equals "BUSINESS" or "ADMIN".
  if (!claims || claims->client_type != expected_client_type) return errs::make(kOtherClient);

  std::vector<std::string> all;
  // The role claim is taken whole, never split, and joins the list even when empty; empty entries
  // do not count as roles below.
  all.push_back(claims->role);
  all.insert(all.end(), claims->roles.begin(), claims->roles.end());
  bool has_roles = false, admin = false;
  for (const std::string& r : all) {
    if (!r.empty()) has_roles = true;
    for (const char* a : kAdminRoles)
      if (r == a) admin = true;
  }
  // Accepted only with at least one non-empty role and an admin role present exactly when "ADMIN"
  // is expected: a business token that also lists an admin role is refused, and so is an admin
  // token without one.
  if (has_roles && admin == (expected_client_type == "ADMIN")) return {};
  return errs::make(kMismatch);
}

}  // namespace apiclient
