/*
 * Tables for server_origin, which parses a configured server address into scheme, host and port,
 * and matches_server_stamp, which compares a page's stamp with such a parsed origin. Accepted
 * inputs keep the host as written; refused inputs report only the first failing check, and the
 * cases show that order: structure, then host, then port, then scheme and the loopback rule for
 * http.
 */
#include "desktopproxy/server_origin.hpp"

#include <gtest/gtest.h>

namespace desktopproxy {
namespace {

// One accepted input and the scheme, host, authority and numeric port it must parse to.
struct Accepted {
  std::string input;
  std::string scheme, host, authority;
  std::uint16_t port;
};

// Surrounding white space, a trailing slash and an empty "?" are tolerated. The scheme is
// lower-cased but the host keeps its case. Authority keeps the written port, "0443", while
// port_number is 443; with no port it defaults to 80 or 443. IPv6 hosts lose their brackets in
// host and regain them in authority.
TEST(ServerOrigin, AcceptedKeepTheWrittenHost) {
  const Accepted cases[] = {
      {"  https://Example.COM:0443/  ", "https", "Example.COM", "Example.COM:0443", 443},
      {"https://example.com", "https", "example.com", "example.com", 443},
      {"https://example.com?", "https", "example.com", "example.com", 443},
      {"https://example.com:65535", "https", "example.com", "example.com:65535", 65535},
      {"http://localhost:8080", "http", "localhost", "localhost:8080", 8080},
      {"http://127.0.0.5", "http", "127.0.0.5", "127.0.0.5", 80},
      {"http://[::1]:9000", "http", "::1", "[::1]:9000", 9000},
      {"HTTP://LOCALHOST", "http", "LOCALHOST", "LOCALHOST", 80},
      {"http://localhost.", "http", "localhost.", "localhost.", 80},
      {"https://[2001:db8::1]", "https", "2001:db8::1", "[2001:db8::1]", 443},
  };
  for (const Accepted& c : cases) {
    auto r = server_origin(c.input);
    ASSERT_TRUE(r.ok()) << '"' << c.input << "\": " << r.error().text();
    EXPECT_EQ(r->scheme, c.scheme) << c.input;
    EXPECT_EQ(r->host, c.host) << c.input;
    EXPECT_EQ(r->authority(), c.authority) << c.input;
    EXPECT_EQ(r->string(), c.scheme + "://" + c.authority) << c.input;
    EXPECT_EQ(r->port_number(), c.port) << c.input;
  }
}

// Credentials, a query with content, a fragment or a path are structural failures; a non-numeric
// port counts as structure, while an empty, zero or over-65535 port is a port failure.
TEST(ServerOrigin, RefusedWithTheFirstFailingCheck) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "invalid origin"},
      {"example.com", "invalid origin"},
      {"https:example.com", "invalid origin"},
      {"https://", "invalid origin"},
      {"https://user@example.com", "invalid origin"},
      {"https://example.com?x=1", "invalid origin"},
      {"https://example.com#f", "invalid origin"},
      {"https://example.com/api", "invalid origin"},
      {"https://example.com:8a", "invalid origin"},
      {"http://192.0.2.10/api", "invalid origin"},  // structure before scheme
      {"https://.", "invalid host"},
      {"https://ex%25ample.com", "invalid host"},
      {"https://ex%5Cample.com", "invalid host"},
      {"https://ex%00ample.com", "invalid host"},
      {"https://ex%7Fample.com", "invalid host"},
      {"https://ex%1Fample.com:0", "invalid host"},  // host before port
      {"https://example.com:0", "invalid port"},
      {"https://example.com:65536", "invalid port"},
      {"https://example.com:", "invalid port"},
      {"ftp://example.com:0", "invalid port"},  // port before scheme
      {"http://192.0.2.10", "HTTP only allowed for loopback development server"},
      {"http://localhost.example", "HTTP only allowed for loopback development server"},
      {"ftp://example.com", "unsupported scheme"},
      {"wss://localhost", "unsupported scheme"},
  };
  for (const auto& [input, message] : cases) {
    auto r = server_origin(input);
    ASSERT_FALSE(r.ok()) << '"' << input << "\" gave " << r->string();
    EXPECT_EQ(r.error().text(), message) << '"' << input << '"';
  }
}

// Default ports equal their explicit form, but a zero-padded port matches only the same padded
// text. A trailing-dot host, a path, another scheme or port never matches, and the stamp itself
// must pass server_origin.
TEST(MatchesServerStamp, Table) {
  struct Case {
    std::string stamp, upstream;
    bool match;
  };
  const Case cases[] = {
      {"https://LOCALHOST", "https://localhost:443", true},
      {"http://localhost:80", "http://localhost", true},
      {"https://localhost/", "https://localhost", true},
      {" https://example.com ", "https://example.com", true},
      {"https://[::1]:443", "https://[::1]", true},
      {"https://localhost:0443", "https://localhost:0443", true},
      {"https://localhost/api", "https://localhost", false},
      {"https://localhost.", "https://localhost", false},
      {"https://localhost:0443", "https://localhost:443", false},
      {"https://localhost:0443", "https://localhost", false},
      {"http://localhost", "https://localhost", false},
      {"https://localhost:80", "http://localhost", false},
      {"https://example.com:8443", "https://example.com", false},
      {"https://other.example", "https://example.com", false},
      {"", "https://example.com", false},
      {"http://192.0.2.10", "http://192.0.2.10", false},  // the stamp itself must be a valid origin
  };
  for (const Case& c : cases) {
    // Upstreams are built from server_origin except the last, which it would refuse.
    ServerOrigin upstream;
    if (auto u = server_origin(c.upstream); u.ok()) {
      upstream = *u;
    } else {
      // Built by hand because server_origin would refuse this address; the case then turns only on
      // the stamp failing its own parse.
      upstream = ServerOrigin{"http", "192.0.2.10", "192.0.2.10", ""};
    }
    EXPECT_EQ(matches_server_stamp(c.stamp, upstream), c.match) << c.stamp << " vs " << c.upstream;
  }
}

}  // namespace
}  // namespace desktopproxy
