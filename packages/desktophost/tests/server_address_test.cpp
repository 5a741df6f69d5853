/*
 * Table tests for normalize_server. It trims surrounding whitespace, including Unicode spaces, and
 * writes back an origin: the scheme in lower case plus host and port exactly as typed. It drops a
 * trailing /api path and empty query or fragment marks. Refusals carry one of four fixed messages,
 * and the table pins the order of checks: form first, then path, then port, then scheme. Plain
 * HTTP passes only for loopback hosts.
 */
#include "desktophost/server_address.hpp"

#include <gtest/gtest.h>

namespace desktophost {
namespace {

// Refusals are compared against these texts exactly.
const std::string kIncomplete = "请输入完整的 HTTPS 服务器地址";
const std::string kPath = "服务器地址不能包含业务页面路径";
const std::string kPort = "服务器端口必须介于 1 和 65535";
const std::string kHttps = "远程服务器必须使用 HTTPS；HTTP 仅限本机调试";

struct Case {
  std::string input;
  std::string result;   // when accepted
  std::string message;  // when refused
};

TEST(NormalizeServer, Table) {
  const Case cases[] = {
      // Accepted, and how they are written back.
      {"  https://192.0.2.10/api/  ", "https://192.0.2.10", ""},
      {"https://192.0.2.10:8443/", "https://192.0.2.10:8443", ""},
      {"HTTPS://LocalHost:0443", "https://LocalHost:0443", ""},
      {"https://Example.COM/api", "https://Example.COM", ""},
      {"https://example.com/", "https://example.com", ""},
      {"https://example.com", "https://example.com", ""},
      {"https://example.com?", "https://example.com", ""},   // an empty query is no query
      {"https://example.com#", "https://example.com", ""},
      {"https://example.com:65535", "https://example.com:65535", ""},
      {"https://example.com:1", "https://example.com:1", ""},
      {"http://localhost:8080", "http://localhost:8080", ""},
      {"http://127.0.0.5", "http://127.0.0.5", ""},
      {"http://[::1]:9000", "http://[::1]:9000", ""},
      {"http://[::ffff:127.0.0.1]/api", "http://[::ffff:127.0.0.1]", ""},
      {"HTTP://LOCALHOST", "http://LOCALHOST", ""},
      {"https://[2001:db8::1]:8443/api/", "https://[2001:db8::1]:8443", ""},
      {"\t\n https://example.com \r\n", "https://example.com", ""},
      {"\xC2\xA0https://example.com\xE3\x80\x80", "https://example.com", ""},  // Unicode spaces trimmed
      // Incomplete addresses.
      {"", "", kIncomplete},
      {"   ", "", kIncomplete},
      {"example.com", "", kIncomplete},
      {"//example.com", "", kIncomplete},
      {"https:example.com", "", kIncomplete},  // opaque form
      {"https:/example.com", "", kIncomplete},
      {"https://", "", kIncomplete},
      {"https://:443", "", kIncomplete},
      {"https://user@example.com", "", kIncomplete},
      {"https://user:pw@example.com", "", kIncomplete},
      {"https://example.com?x=1", "", kIncomplete},
      {"https://example.com/api?x", "", kIncomplete},  // query is checked before the path
      {"https://example.com#top", "", kIncomplete},
      {"https://exa mple.com", "", kIncomplete},
      {"https://example.com:8a", "", kIncomplete},  // a non-digit port does not parse
      {"https://[::1", "", kIncomplete},
      {"https://example.com/\x01", "", kIncomplete},
      // Paths.
      {"https://192.0.2.10/API", "", kPath},
      {"https://192.0.2.10/api/data", "", kPath},
      {"https://192.0.2.10/app", "", kPath},
      {"https://192.0.2.10//", "", kPath},
      {"https://example.com:99999/app", "", kPath},  // path is checked before the port
      // Ports.
      {"https://example.com:0", "", kPort},
      {"https://example.com:65536", "", kPort},
      {"https://example.com:", "", kPort},
      {"http://example.com:0/", "", kPort},  // port is checked before the scheme
      // Schemes.
      {"http://192.0.2.10", "", kHttps},
      {"http://localhost.", "", kHttps},  // no trailing-dot removal here
      {"http://localhost.example", "", kHttps},
      {"http://127.1", "", kHttps},
      {"ftp://example.com", "", kHttps},
      {"wss://example.com", "", kHttps},
  };
  for (const Case& c : cases) {
    auto r = normalize_server(c.input);
    if (c.message.empty()) {
      // On an unexpected refusal the error text is printed with the input.
      ASSERT_TRUE(r.ok()) << '"' << c.input << "\": " << r.error().text();
      EXPECT_EQ(*r, c.result) << '"' << c.input << '"';
    } else {
      ASSERT_FALSE(r.ok()) << '"' << c.input << "\" gave " << *r;
      EXPECT_EQ(r.error().text(), c.message) << '"' << c.input << '"';
    }
  }
}

// Normalizing an already normalized value returns it unchanged.
TEST(NormalizeServer, ResultIsStable) {
  for (const char* input : {"https://192.0.2.10/api/", "HTTPS://LocalHost:0443", "http://[::1]:9000/"}) {
    auto once = normalize_server(input);
    ASSERT_TRUE(once.ok());
    auto twice = normalize_server(*once);
    ASSERT_TRUE(twice.ok());
    EXPECT_EQ(*twice, *once);
  }
}

}  // namespace
}  // namespace desktophost
