/*
 * Table tests of check_client_token that build tokens from a fixed header, a payload encoded here
 * as unpadded base64url and a dummy signature, and expect either acceptance or one exact message
 * for each input. The messages are repeated here, so a change to the text in token.cpp makes these
 * tests fail. A second test covers payloads whose encodings end at every leftover length.
 */
#include "apiclient/token.hpp"

#include <gtest/gtest.h>

#include <string>

namespace apiclient {
namespace {

const std::string kUpgraded = "登录会话已升级，请重新登录";
const std::string kInvalid = "登录会话无效，请重新登录";
const std::string kOtherClient = "登录会话不属于本端，请重新登录";
const std::string kMismatch = "账号与客户端不匹配，请使用对应的管理端或企业端登录";

// The encoder's inverse: 8 bits go in and 6 come out per character, with no '=' padding. Example
// "A" (65): the first character is 65>>2 = 16 ('Q') with 2 bits left, then (65<<4)&63 = 16 gives a
// second 'Q', so "QQ".
std::string b64url(const std::string& in) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char c : in) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(alphabet[(buffer >> bits) & 63]);
    }
  }
  // Leftover bits are moved to the top of one last character, with zero bits below them.
  if (bits > 0) out.push_back(alphabet[(buffer << (6 - bits)) & 63]);
  return out;
}

// Only the payload varies; the header and the signature are fixed text, which passes because the
// signature is never verified.
std::string token(const std::string& payload_json) { return "eyJhbGciOiJIUzI1NiJ9." + b64url(payload_json) + ".sig"; }

// expected is the client type asked for.
struct Case {
  const char* name;
  std::string token;
  const char* expected;
  std::string message;  // empty: accepted
};

TEST(CheckClientToken, Table) {
  // Notes on some cases: '=' is outside the alphabet, so padding gives kInvalid; an empty payload
  // decodes to empty text, which is not JSON, so kOtherClient; a role claim holding a comma is
  // compared whole and matches no admin name; a roles number is ignored, which leaves no roles and
  // gives kMismatch; null claims count as absent.
  const Case cases[] = {
      // Layout.
      {"two parts", "a.b", "BUSINESS", kUpgraded},
      {"four parts", token(R"({"clientType":"BUSINESS","role":"ROLE_USER"})") + ".x", "BUSINESS", kUpgraded},
      {"opaque token", "f3a9c2d1e0", "BUSINESS", kUpgraded},
      {"empty token", "", "BUSINESS", kUpgraded},
      // Payload encoding.
      {"padding", "h." + b64url(R"({"clientType":"BUSINESS","role":"ROLE_USER"})") + "==.s", "BUSINESS", kInvalid},
      {"standard alphabet", "h.ab+/cd.s", "BUSINESS", kInvalid},
      {"lone trailing char", "h.abcde.s", "BUSINESS", kInvalid},
      // Claims.
      {"not an object", token("[1,2]"), "BUSINESS", kOtherClient},
      {"not json", token("not json"), "BUSINESS", kOtherClient},
      {"empty payload", "h..s", "BUSINESS", kOtherClient},
      {"lower-case client type", token(R"({"clientType":"business","role":"ROLE_USER"})"), "BUSINESS", kOtherClient},
      {"other client", token(R"({"clientType":"ADMIN","role":"ROLE_SUPER_ADMIN"})"), "BUSINESS", kOtherClient},
      {"client type missing", token(R"({"role":"ROLE_USER"})"), "BUSINESS", kOtherClient},
      {"client type a number", token(R"({"clientType":1,"role":"ROLE_USER"})"), "BUSINESS", kOtherClient},
      {"role a number", token(R"({"clientType":"BUSINESS","role":5})"), "BUSINESS", kOtherClient},
      // Roles.
      {"ordinary role", token(R"({"clientType":"BUSINESS","role":"ROLE_ENTERPRISE_USER"})"), "BUSINESS", ""},
      {"ordinary role with admin in list",
       token(R"({"clientType":"BUSINESS","role":"ROLE_ENTERPRISE_USER","roles":["ROLE_ENTERPRISE_USER","ROLE_SYSTEM_ADMIN"]})"),
       "BUSINESS", kMismatch},
      {"admin text list split at comma",
       token(R"({"clientType":"ADMIN","roles":"ROLE_OPS,ROLE_SUPER_ADMIN"})"), "ADMIN", ""},
      {"admin text list split at blanks",
       token(R"({"clientType":"ADMIN","roles":" ROLE_OPS  ROLE_PLATFORM_ADMIN "})"), "ADMIN", ""},
      {"role claim is not split", token(R"({"clientType":"ADMIN","role":"ROLE_OPS,ROLE_SUPER_ADMIN"})"), "ADMIN",
       kMismatch},
      {"admin token for admin", token(R"({"clientType":"ADMIN","role":"ROLE_SYSTEM_ADMIN"})"), "ADMIN", ""},
      {"ordinary token for admin", token(R"({"clientType":"ADMIN","roles":["ROLE_OPS"]})"), "ADMIN", kMismatch},
      {"no role, no roles, business", token(R"({"clientType":"BUSINESS","role":""})"), "BUSINESS", kMismatch},
      {"no role, no roles, admin", token(R"({"clientType":"ADMIN"})"), "ADMIN", kMismatch},
      {"roles a number", token(R"({"clientType":"BUSINESS","roles":7})"), "BUSINESS", kMismatch},
      {"roles a number, admin", token(R"({"clientType":"ADMIN","roles":7})"), "ADMIN", kMismatch},
      {"non-text list entries skipped", token(R"({"clientType":"BUSINESS","roles":[1,null,"ROLE_USER"]})"),
       "BUSINESS", ""},
      {"only empty entries", token(R"({"clientType":"BUSINESS","roles":["",""]})"), "BUSINESS", kMismatch},
      {"only separators", token(R"({"clientType":"BUSINESS","roles":" , ,"})"), "BUSINESS", kMismatch},
      {"admin role case-sensitive", token(R"({"clientType":"ADMIN","role":"role_super_admin"})"), "ADMIN", kMismatch},
      {"null claims ignored", token(R"({"clientType":"BUSINESS","role":null,"roles":["ROLE_USER"]})"), "BUSINESS",
       ""},
      {"other claims ignored",
       token(R"({"clientType":"BUSINESS","role":"ROLE_USER","exp":1,"sub":{"a":[1]}})"), "BUSINESS", ""},
  };
  // An empty message means the token must be accepted; otherwise the error text must match
  // exactly. The case name goes into the failure output.
  for (const Case& c : cases) {
    const errs::Error e = check_client_token(c.token, c.expected);
    if (c.message.empty()) {
      EXPECT_TRUE(e.ok()) << c.name << ": " << e.text();
    } else {
      EXPECT_EQ(e.text(), c.message) << c.name;
    }
  }
}

// Each added space lengthens the JSON by one byte without changing its claims, since trailing
// white space is valid JSON; three consecutive lengths cover every remainder modulo 3.
TEST(CheckClientToken, DecodesWithoutPaddingAtEveryLength) {
  // Payloads whose encodings end with 0, 2 and 3 leftover characters.
  for (const std::string pad : {"", " ", "  "}) {
    const std::string t = token(R"({"clientType":"BUSINESS","role":"ROLE_USER"})" + pad);
    EXPECT_TRUE(check_client_token(t, "BUSINESS").ok()) << t;
  }
}

}  // namespace
}  // namespace apiclient
