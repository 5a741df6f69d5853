/*
 * Tests the URL helpers. parse_url should lower-case the scheme, keep the host's case, and keep
 * port text with its leading zeros. It should keep both a raw and a percent-decoded path, and set
 * has_* flags that tell a present but empty part from an absent one. parse_port takes only decimal
 * text in 1–65535. is_loopback_host and is_loopback_ip match strict loopback forms. trim_space
 * strips ASCII and multibyte space characters.
 */
#include "nethttp/url.hpp"

#include <gtest/gtest.h>

namespace nethttp {
namespace {

TEST(ParseUrl, SplitsTheGenericSyntax) {
  auto r = parse_url("HTTPS://User:pw@Example.COM:0443/a%20b/c?x=1&y#frag");
  ASSERT_TRUE(r.ok()) << r.error().text();
  const ParsedUrl& u = *r;
  EXPECT_EQ(u.scheme, "https");
  EXPECT_TRUE(u.has_authority);
  EXPECT_FALSE(u.opaque);
  EXPECT_TRUE(u.has_userinfo);
  EXPECT_EQ(u.userinfo, "User:pw");
  EXPECT_EQ(u.host_kind, HostKind::name);
  EXPECT_EQ(u.host, "Example.COM");
  EXPECT_EQ(u.host_text, "Example.COM");
  EXPECT_TRUE(u.has_port);
  EXPECT_EQ(u.port, "0443");
  // raw_path keeps the percent escape, while path holds the decoded text.
  EXPECT_EQ(u.raw_path, "/a%20b/c");
  EXPECT_EQ(u.path, "/a b/c");
  EXPECT_TRUE(u.has_query);
  EXPECT_EQ(u.query, "x=1&y");
  EXPECT_TRUE(u.has_fragment);
  EXPECT_EQ(u.fragment, "frag");
  // host_and_port joins host_text and the port text as written, leading zeros included.
  EXPECT_EQ(u.host_and_port(), "Example.COM:0443");
}

TEST(ParseUrl, PresenceOfEmptyParts) {
  // Every delimiter is present with nothing after it, so each flag is true and each value empty.
  auto r = parse_url("https://@host:?#");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(r->has_userinfo);
  EXPECT_EQ(r->userinfo, "");
  EXPECT_TRUE(r->has_port);
  EXPECT_EQ(r->port, "");
  EXPECT_TRUE(r->has_query);
  EXPECT_EQ(r->query, "");
  EXPECT_TRUE(r->has_fragment);
  // With no slash after the authority, the path is empty, not "/".
  EXPECT_EQ(r->path, "");

  auto plain = parse_url("https://host");
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->has_userinfo);
  EXPECT_FALSE(plain->has_port);
  EXPECT_FALSE(plain->has_query);
  EXPECT_FALSE(plain->has_fragment);
}

TEST(ParseUrl, HostKindsAndDecoding) {
  struct Case {
    const char* text;
    HostKind kind;
    const char* host;
    const char* host_text;
  };
  // host holds the decoded value without brackets; host_text keeps the authority's text as
  // written.
  const Case cases[] = {
      {"http://[::1]:9000/", HostKind::ipv6, "::1", "[::1]"},
      {"https://[2001:DB8::1]", HostKind::ipv6, "2001:DB8::1", "[2001:DB8::1]"},
      {"http://127.0.0.5", HostKind::ipv4, "127.0.0.5", "127.0.0.5"},
      {"https://www%2Droot.example.com", HostKind::name, "www-root.example.com", "www%2Droot.example.com"},
      {"http://localhost./", HostKind::name, "localhost.", "localhost."},
      {"https://", HostKind::name, "", ""},
      // Names that begin like an IPv4 address stay names.
      {"https://10.0.0.5.nip.io:8443/x", HostKind::name, "10.0.0.5.nip.io", "10.0.0.5.nip.io"},
      {"http://127.0.0.1.", HostKind::name, "127.0.0.1.", "127.0.0.1."},
      {"http://u@1.2.3.4%2Dx?q", HostKind::name, "1.2.3.4-x", "1.2.3.4%2Dx"},
  };
  for (const auto& c : cases) {
    auto r = parse_url(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
    EXPECT_EQ(r->host_kind, c.kind) << c.text;
    EXPECT_EQ(r->host, c.host) << c.text;
    EXPECT_EQ(r->host_text, c.host_text) << c.text;
  }
}

TEST(ParseUrl, NameLookingLikeAnAddressKeepsPortPathAndQuery) {
  auto r = parse_url("HTTPS://me@10.0.0.5.nip.io:0443/api?x=1#f");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->scheme, "https");
  EXPECT_TRUE(r->has_userinfo);
  EXPECT_EQ(r->userinfo, "me");
  EXPECT_EQ(r->host, "10.0.0.5.nip.io");
  EXPECT_EQ(r->port, "0443");
  EXPECT_EQ(r->path, "/api");
  EXPECT_EQ(r->query, "x=1");
  EXPECT_EQ(r->fragment, "f");
}

TEST(ParseUrl, OpaqueAndAuthorityLessForms) {
  // A scheme with no slash is opaque; a single slash gives a rooted path that is not opaque, and
  // neither has an authority.
  auto opaque = parse_url("https:example.com");
  ASSERT_TRUE(opaque.ok());
  EXPECT_TRUE(opaque->opaque);
  EXPECT_FALSE(opaque->has_authority);
  EXPECT_EQ(opaque->host, "");

  auto rooted = parse_url("https:/example.com");
  ASSERT_TRUE(rooted.ok());
  EXPECT_FALSE(rooted->opaque);
  EXPECT_FALSE(rooted->has_authority);
  EXPECT_EQ(rooted->host, "");
}

TEST(ParseUrl, Rejects) {
  // Each text must be refused as a whole; there is no partial or trimmed parse.
  const char* cases[] = {
      "",
      "example.com",            // no scheme
      "//example.com",          // relative reference
      "https://example.com:8a",  // non-digit port
      "https://example.com:-1",
      "https://a:1:2",
      "https://1.2.3.4:8a",
      "https://1.2.3.4x:8a",
      "https://1.2.3.4[x]",
      "https://[::1]x",
      "https://exa mple.com",    // space
      " https://example.com",    // surrounding white space is not trimmed here
      "https://example.com/\t",  // control characters anywhere
      "https://example.com\n",
      "https://exa\x7fmple.com",
      "https://[::1",            // malformed bracketed literals
      "https://[::g]",
      "https://[127.0.0.1]",
      "https://[v1.abc]/",       // a future literal is not an address we can use
      "https://ex\\ample.com",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parse_url(text).ok()) << '"' << text << '"';
  }
}

TEST(ParsePort, DecimalInRange) {
  EXPECT_EQ(parse_port("1"), 1);
  EXPECT_EQ(parse_port("0443"), 443);
  EXPECT_EQ(parse_port("65535"), 65535);
  // Any number of leading zeros is accepted. Zero, values above 65535, overflowing digit runs,
  // signs and inner spaces all give nullopt.
  EXPECT_EQ(parse_port("0000000000000080"), 80);
  EXPECT_EQ(parse_port("0"), std::nullopt);
  EXPECT_EQ(parse_port("65536"), std::nullopt);
  EXPECT_EQ(parse_port("99999999999999999999"), std::nullopt);
  EXPECT_EQ(parse_port(""), std::nullopt);
  EXPECT_EQ(parse_port("+80"), std::nullopt);
  EXPECT_EQ(parse_port("8 0"), std::nullopt);
}

TEST(Loopback, Table) {
  struct Case {
    const char* host;
    bool loopback;
  };
  // Names match case-insensitively, but a trailing dot is refused. IPv4 must have four parts
  // without leading zeros. IPv4-mapped IPv6 loopback counts, while bracketed literals do not.
  const Case cases[] = {
      {"localhost", true},        {"LocalHost", true},         {"localhost.", false},
      {"127.0.0.1", true},        {"127.255.255.254", true},   {"127.0.0.5", true},
      {"128.0.0.1", false},       {"126.255.255.255", false},  {"127.1", false},
      {"127.000.0.1", false},     {"::1", true},               {"0:0:0:0:0:0:0:1", true},
      {"::2", false},             {"::ffff:127.0.0.1", true},  {"::ffff:7f00:1", true},
      {"::ffff:10.0.0.1", false}, {"::127.0.0.1", false},      {"[::1]", false},
      {"loopback.example", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_host(c.host), c.loopback) << c.host;
  // is_loopback_ip accepts addresses only, never the "localhost" name.
  EXPECT_FALSE(is_loopback_ip("localhost"));
  EXPECT_TRUE(is_loopback_ip("127.0.0.1"));
}

TEST(TrimSpace, AsciiAndUnicodeSpaces) {
  // Strips ASCII whitespace at both ends and keeps inner spaces as they are.
  EXPECT_EQ(trim_space("  \t\r\n x y \v\f"), "x y");
  EXPECT_EQ(trim_space("\xC2\xA0x\xE3\x80\x80"), "x");       // NBSP, ideographic space
  EXPECT_EQ(trim_space("\xE2\x80\x82x\xE2\x80\xAF"), "x");   // en space, narrow NBSP
  // A multibyte character that is not a space is left untouched.
  EXPECT_EQ(trim_space("\xE4\xB8\xAD"), "\xE4\xB8\xAD");     // a CJK character is kept
  EXPECT_EQ(trim_space("   "), "");
  EXPECT_EQ(trim_space(""), "");
}

}  // namespace
}  // namespace nethttp
