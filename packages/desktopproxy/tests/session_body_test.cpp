/*
 * Tests rewrite_session_json, parse_media_type, and the session endpoints end to end through the
 * proxy. rewrite_session_json takes the page's JSON object, sets the client fields for login and
 * service-login or only clientType for refresh, and emits compact JSON whose top-level names are
 * sorted by bytes. The SessionBody tests show the proxy applying it to the forwarded body,
 * recomputing the length, and refusing with one fixed 400 envelope any body that is not a single
 * JSON object within 64 KiB with an accepted type and encoding.
 */
#include <gtest/gtest.h>

#include "internal.hpp"
#include "proxy_fixture.hpp"

using namespace proxytest;
using desktopproxy::rewrite_session_json;

// Without refresh, clientPlatform, clientType and clientVersion are set, overriding the page's
// values; with refresh only clientType is set and the other two are removed. Other members are
// kept; only top-level names are sorted, so the nested "b" stays before "a". An escaped name is
// written decoded, while the escape inside the value stays as written.
TEST(SessionJSON, SetsRemovesAndSorts) {
  struct Case {
    const char* in;
    bool refresh;
    const char* out;
  } cases[] = {
      {"{}", false, R"({"clientPlatform":"DESKTOP","clientType":"BUSINESS","clientVersion":"1.2.3"})"},
      {R"({"clientType":"ADMIN","username":"u","password":"p"})", false,
       R"({"clientPlatform":"DESKTOP","clientType":"BUSINESS","clientVersion":"1.2.3","password":"p","username":"u"})"},
      {R"({"refreshToken":"r","clientPlatform":"WEB","clientVersion":"9","clientType":"ADMIN"})", true,
       R"({"clientType":"BUSINESS","refreshToken":"r"})"},
      // The last of repeated names wins.
      {R"({"a":1,"a":2,"b":[1,{"x":null}]})", true, R"({"a":2,"b":[1,{"x":null}],"clientType":"BUSINESS"})"},
      // Values keep their exact JSON value: no rounding through a double.
      {R"({"big":123456789012345678901234567890,"dec":0.1000000000000000055511151231257827,"neg":-9223372036854775809,"exp":1E400})",
       true,
       R"({"big":123456789012345678901234567890,"clientType":"BUSINESS","dec":0.1000000000000000055511151231257827,"exp":1E400,"neg":-9223372036854775809})"},
      // Nested objects pass through as they are, white space removed.
      {"{ \"z\" : { \"b\" : 1 , \"a\" : [ true , false ] } , \"\\u4e2d\" : \"\\u6587\\n\" }", true,
       "{\"clientType\":\"BUSINESS\",\"z\":{\"b\":1,\"a\":[true,false]},\"\xe4\xb8\xad\":\"\\u6587\\n\"}"},
      // Names compare decoded: "\u0061" and "a" are the same member.
      {R"({"a":1,"\u0061":2})", true, R"({"a":2,"clientType":"BUSINESS"})"},
      // Byte order of names (upper case before lower case).
      {R"({"b":1,"B":2,"a":3})", true, R"({"B":2,"a":3,"b":1,"clientType":"BUSINESS"})"},
  };
  for (const auto& c : cases) {
    auto out = rewrite_session_json(c.in, "BUSINESS", "1.2.3", c.refresh);
    ASSERT_TRUE(out.ok()) << c.in;
    EXPECT_EQ(*out, c.out) << c.in;
  }
}

// Anything but exactly one object with nothing after it is refused: empty, scalars, arrays, two
// objects, trailing text or commas, single quotes, truncation, and leading bytes before the brace.
TEST(SessionJSON, RefusesAnythingButOneObject) {
  for (const char* bad : {"", " ", "[]", "null", "\"x\"", "1", "true", "{} {}", "{}x", "{\"a\":}", "{\"a\":1,}",
                          "{'a':1}", "[{}]", "{\"a\":1", "\xef\xbb\xbf{}"}) {
    auto out = rewrite_session_json(bad, "BUSINESS", "1", false);
    ASSERT_FALSE(out.ok()) << bad;
    EXPECT_EQ(out.error().text(), "invalid JSON object") << bad;
  }
}

// The type is lower-cased and parameters dropped; quoted values and a trailing semicolon pass. A
// bare type with no slash passes but an empty subtype or type does not; a parameter without a
// value, a repeated parameter or trailing text is refused.
TEST(MediaType, Parses) {
  struct Case {
    const char* in;
    const char* type;  // nullptr: refused
  } cases[] = {
      {"application/json", "application/json"},
      {"Application/JSON", "application/json"},
      {"application/json; charset=utf-8", "application/json"},
      {"application/json;charset=\"utf-8\"", "application/json"},
      {" application/json ; charset=utf-8 ;", "application/json"},
      {"text/plain", "text/plain"},
      {"application", "application"},
      {"", nullptr},
      {"application/", nullptr},
      {"application/json x", nullptr},
      {"application/json; charset", nullptr},
      {"application/json; charset=a; charset=b", nullptr},
      {"/json", nullptr},
  };
  for (const auto& c : cases) {
    auto mt = desktopproxy::parse_media_type(c.in);
    if (c.type) {
      ASSERT_TRUE(mt.ok()) << c.in;
      EXPECT_EQ(mt->type, c.type) << c.in;
    } else {
      EXPECT_FALSE(mt.ok()) << c.in;
    }
  }
}

namespace {

// Echoes the forwarded body, so the tail of the raw response is what upstream received.
bool echo_body(FakeUpstream::Conn& c, const SeenRequest& r) {
  return c.respond(200, {{"Content-Type", "application/json"}}, r.body);
}

// Always sends the right stamp, so only body handling is tested; with_length false omits
// Content-Length, leaving the request with no body.
std::string stamped_post(const Env& env, const std::string& path, const std::vector<std::pair<std::string, std::string>>& headers,
                        const std::string& body, bool with_length = true) {
  std::string req = "POST " + path + " HTTP/1.1\r\nHost: corvane.localhost\r\nConnection: close\r\n";
  req += "X-Desktop-Server: " + env.server + "\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  if (with_length) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  return env.raw(req);
}

// The single envelope every refused session body ends with.
const std::string kBadLogin = envelope(400, "认证请求必须是有效JSON对象");

}  // namespace

TEST(SessionBody, ForwardedLoginBodies) {
  Env env(echo_body);
  for (const char* path : {"/api/auth-service/login", "/api/auth-service/service-login"}) {
    const auto text = stamped_post(env, path, {{"Content-Type", "application/json"}}, "{}");
    EXPECT_TRUE(text.starts_with("HTTP/1.1 200")) << text;
    EXPECT_TRUE(text.ends_with(R"({"clientPlatform":"DESKTOP","clientType":"BUSINESS","clientVersion":"1.2.3"})")) << text;
  }
  // The refresh body loses clientPlatform and clientVersion and gains clientType.
  const auto text = stamped_post(env, "/api/auth-service/saas-refresh", {{"Content-Type", "application/json; charset=utf-8"}},
                                R"({"refreshToken":"r","clientPlatform":"WEB","clientVersion":"0.1"})");
  EXPECT_TRUE(text.ends_with(R"({"clientType":"BUSINESS","refreshToken":"r"})")) << text;

  auto seen = env.up->requests();
  ASSERT_EQ(seen.size(), 3u);
  // Whatever the page sent, upstream gets the JSON Content-Type, a Content-Length equal to the new
  // body size, no chunking and no Content-Encoding.
  for (const auto& s : seen) {
    EXPECT_EQ(s.headers[http::field::content_type], "application/json;charset=UTF-8");
    EXPECT_EQ(s.headers[http::field::content_length], std::to_string(s.body.size()));
    EXPECT_FALSE(s.chunked);
    EXPECT_EQ(s.headers.count(http::field::content_encoding), 0u);
  }
}

TEST(SessionBody, LengthFollowsTheNewBodyWhateverThePageDeclared) {
  Env env(echo_body);
  // Chunked from the page, with an identity Content-Encoding.
  std::string req = "POST /api/auth-service/login HTTP/1.1\r\nHost: corvane.localhost\r\nConnection: close\r\n";
  req += "X-Desktop-Server: " + env.server + "\r\nContent-Encoding: identity\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunks of 8 and 4 bytes rejoin into a 12-byte object; upstream gets the rewritten body with a
  // length counted from it.
  req += "8\r\n{\"user\":\r\n4\r\n\"u\"}\r\n0\r\n\r\n";
  const auto text = env.raw(req);
  EXPECT_TRUE(text.starts_with("HTTP/1.1 200")) << text;
  auto seen = env.up->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"clientPlatform":"DESKTOP","clientType":"BUSINESS","clientVersion":"1.2.3","user":"u"})");
  EXPECT_EQ(seen[0].headers[http::field::content_length], std::to_string(seen[0].body.size()));
}

TEST(SessionBody, SizeLimit) {
  Env env(echo_body);
  // Builds an object of exactly total bytes: a 6-byte head, a 2-byte tail and total minus 8 'x's.
  auto padded = [](std::size_t total) {
    const std::string head = "{\"p\":\"", tail = "\"}";
    return head + std::string(total - head.size() - tail.size(), 'x') + tail;
  };
  // 65536 bytes pass and 65537 are refused, so the limit is 64 KiB inclusive; only the first
  // reaches upstream.
  const auto at_limit = stamped_post(env, "/api/auth-service/login", {}, padded(65536));
  EXPECT_TRUE(at_limit.starts_with("HTTP/1.1 200")) << at_limit.substr(0, 100);
  const auto over = stamped_post(env, "/api/auth-service/login", {}, padded(65537));
  EXPECT_TRUE(over.starts_with("HTTP/1.1 400")) << over.substr(0, 100);
  EXPECT_TRUE(over.ends_with(kBadLogin));
  EXPECT_EQ(env.up->requests().size(), 1u);
}

TEST(SessionBody, Refusals) {
  Env env(echo_body);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool ok;
  } cases[] = {
      {"json", {{"Content-Type", "application/json"}}, "{}", true},
      {"mixed case type", {{"Content-Type", "Application/JSON"}}, "{}", true},
      {"no type", {}, "{}", true},
      {"identity", {{"Content-Encoding", "identity"}}, "{}", true},
      {"text/plain", {{"Content-Type", "text/plain"}}, "{}", false},
      {"broken type", {{"Content-Type", "application/json; charset"}}, "{}", false},
      {"empty type", {{"Content-Type", ""}}, "{}", false},
      {"gzip", {{"Content-Encoding", "gzip"}}, "{}", false},
      {"IDENTITY", {{"Content-Encoding", "IDENTITY"}}, "{}", false},
      {"array", {}, "[]", false},
      {"null", {}, "null", false},
      {"trailing text", {}, "{} x", false},
      {"empty body", {}, "", false},
  };
  std::size_t forwarded = 0;
  for (const auto& c : cases) {
    const auto text = stamped_post(env, "/api/auth-service/login", c.headers, c.body);
    if (c.ok) {
      ++forwarded;
      EXPECT_TRUE(text.starts_with("HTTP/1.1 200")) << c.name << "\n" << text;
    } else {
      EXPECT_TRUE(text.starts_with("HTTP/1.1 400")) << c.name << "\n" << text;
      EXPECT_TRUE(text.ends_with(kBadLogin)) << c.name;
    }
  }
  // No length at all: no body.
  const auto none = stamped_post(env, "/api/auth-service/login", {}, "", false);
  EXPECT_TRUE(none.starts_with("HTTP/1.1 400")) << none;
  // Only the accepted cases reached upstream; every refusal was answered by the proxy.
  EXPECT_EQ(env.up->requests().size(), forwarded);
}
