/*
 * Checks the authority guard that sits in front of handlers. is_local_authority decides which Host
 * values name the local origin, and the live-server tests send requests through
 * authority_guard()(echo), then compare the status with what echo reports. Accepted requests, in
 * origin form or absolute form, reach echo in origin form, with the Host header, authority, path
 * and query filled in from the local name. Every refused request gets 403 with an empty body.
 * CONNECT, the asterisk target, a missing Host under HTTP/1.0 and repeated Host headers are all
 * refused.
 */
#include <gtest/gtest.h>

#include "internal.hpp"
#include "nethttp/testing.hpp"
#include "support.hpp"

using namespace nethttp;
using windowshell::detail::authority_guard;
using windowshell::detail::is_local_authority;

namespace {

// Shows what the handlers behind the guard get to see.
Task<void> echo(Request& r, ResponseWriter& w) {
  // Any form other than origin prints as "other". Every accepted case expects "origin", which
  // shows the guard has turned absolute-form targets into origin form before the handler runs.
  const char* form = r.form == TargetForm::origin ? "origin" : "other";
  // The fields are joined with '|' in a fixed order (form, target, Host header, authority, path,
  // raw query), so one string compare covers all of them. An empty query leaves a trailing '|', as
  // in "origin|/|corvane.localhost|corvane.localhost|/|".
  const std::string text = std::string(form) + "|" + r.target + "|" + std::string(r.headers[http::field::host]) + "|" +
                           r.authority + "|" + r.path + "|" + r.raw_query;
  co_await reply(w, 200, "text/plain", text);
}

// One request sent through the guard, with the status and echo text expected back.
struct Case {
  std::string name;
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;
  unsigned status;
  std::string seen;  // what echo answered, for accepted requests
};

}  // namespace

// The name matches without regard to case and may carry only the default port, written as ":80".
// An empty port, another or zero-padded port, a trailing dot, subdomains, suffixes, bare
// localhost, IP literals and user info all fail.
TEST(Authority, LocalAuthorityNames) {
  EXPECT_TRUE(is_local_authority("corvane.localhost"));
  EXPECT_TRUE(is_local_authority("CORVANE.localhost"));
  EXPECT_TRUE(is_local_authority("corvane.localhost:80"));
  for (const char* bad : {"", "corvane.localhost:", "corvane.localhost:8080", "corvane.localhost:080", "corvane.localhost.",
                          "localhost", "x.corvane.localhost", "corvane.localhost.example", "127.0.0.1", "[::1]:80",
                          "user@corvane.localhost"})
    EXPECT_FALSE(is_local_authority(bad)) << bad;
}

TEST(Authority, AcceptsOnlyTheLocalOrigin) {
  // The guard wraps echo directly, so any 200 body comes from echo and any 403 comes from the
  // guard itself.
  testkit::LiveServer srv(authority_guard()(echo));
  // The real address the server listens on. Naming it as Host is still refused, so only the fixed
  // name is accepted, not the socket address.
  const std::string loopback = "127.0.0.1:" + std::to_string(srv.port());
  // For absolute-form targets, echo sees the target cut down to path and query. Host is replaced
  // by the name from the target even when the request sent another, as the "absolute form
  // overrides Host" case shows.
  const std::vector<Case> cases = {
      {"origin form", "GET", "/a/b?x=1", {}, 200, "origin|/a/b?x=1|corvane.localhost|corvane.localhost|/a/b|x=1"},
      {"host in capitals", "GET", "/", {{"Host", "Corvane.LOCALHOST"}}, 200, "origin|/|corvane.localhost|corvane.localhost|/|"},
      {"default port written out", "GET", "/p", {{"Host", "corvane.localhost:80"}}, 200,
       "origin|/p|corvane.localhost|corvane.localhost|/p|"},
      {"other port", "GET", "/", {{"Host", "corvane.localhost:8080"}}, 403, ""},
      {"loopback address as host", "GET", "/", {{"Host", loopback}}, 403, ""},
      {"plain localhost", "GET", "/", {{"Host", "localhost"}}, 403, ""},
      {"empty host", "GET", "/", {{"Host", ""}}, 403, ""},
      {"subdomain", "GET", "/", {{"Host", "evil.corvane.localhost"}}, 403, ""},
      {"suffix", "GET", "/", {{"Host", "corvane.localhost.evil.test"}}, 403, ""},
      {"trailing dot", "GET", "/", {{"Host", "corvane.localhost."}}, 403, ""},
      {"absolute form", "GET", "http://corvane.localhost/b/c?y=2", {}, 200,
       "origin|/b/c?y=2|corvane.localhost|corvane.localhost|/b/c|y=2"},
      {"absolute form, capitals and :80", "POST", "HTTP://Corvane.Localhost:80/b", {}, 200,
       "origin|/b|corvane.localhost|corvane.localhost|/b|"},
      {"absolute form without path", "GET", "http://corvane.localhost", {}, 200,
       "origin|/|corvane.localhost|corvane.localhost|/|"},
      {"absolute form with empty query", "GET", "http://corvane.localhost/q?", {}, 200,
       "origin|/q?|corvane.localhost|corvane.localhost|/q|"},
      {"absolute form overrides Host", "GET", "http://corvane.localhost/x", {{"Host", "evil.test"}}, 200,
       "origin|/x|corvane.localhost|corvane.localhost|/x|"},
      {"absolute form, other host", "GET", "http://example.com/", {}, 403, ""},
      {"absolute form, loopback", "GET", "http://" + loopback + "/", {}, 403, ""},
      {"absolute form, https", "GET", "https://corvane.localhost/", {}, 403, ""},
      {"absolute form, user info", "GET", "http://user@corvane.localhost/", {}, 403, ""},
      {"absolute form, other port", "GET", "http://corvane.localhost:81/", {}, 403, ""},
      {"absolute form, other scheme", "GET", "ftp://corvane.localhost/", {}, 403, ""},
      {"connect to the origin", "CONNECT", "corvane.localhost:80", {}, 403, ""},
      {"connect elsewhere", "CONNECT", "example.com:443", {}, 403, ""},
      {"asterisk", "OPTIONS", "*", {}, 403, ""},
  };
  for (const auto& c : cases) {
    auto res = testkit::fetch(srv.port(), c.method, c.target, c.headers);
    // ASSERT ends the test on a transport failure instead of comparing a status that was never
    // received.
    ASSERT_TRUE(res.ok()) << c.name << ": " << res.error().text();
    EXPECT_EQ(res->status, c.status) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(res->body, c.seen) << c.name;
    } else {
      // Refusals carry no body, so nothing from the inner handler appears in a 403.
      EXPECT_EQ(res->body, "") << c.name;
    }
  }
}

// A refused CONNECT is answered with Connection: close, so the response ends the connection
// instead of leaving it open for more traffic.
TEST(Authority, ConnectIsAnsweredAndClosed) {
  testkit::LiveServer srv(authority_guard()(echo));
  auto res = testkit::fetch(srv.port(), "CONNECT", "example.com:443");
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->status, 403u);
  EXPECT_EQ(res->headers[http::field::connection], "close");
}

// Raw request text is sent so the Host lines are exactly as written. HTTP/1.0 permits leaving Host
// out, yet the guard still refuses it, and two Host lines are refused even when they agree.
TEST(Authority, MissingOrRepeatedHostIsRefused) {
  testkit::LiveServer srv(authority_guard()(echo));
  struct Raw {
    const char* name;
    std::string text;
    unsigned status;
  };
  const std::vector<Raw> cases = {
      {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", 403},
      {"HTTP/1.0 with Host", "GET / HTTP/1.0\r\nHost: corvane.localhost\r\n\r\n", 200},
      {"two Host headers", "GET / HTTP/1.1\r\nHost: corvane.localhost\r\nHost: evil.test\r\n\r\n", 403},
      {"two equal Host headers", "GET / HTTP/1.1\r\nHost: corvane.localhost\r\nHost: corvane.localhost\r\n\r\n", 403},
  };
  for (const auto& c : cases) {
    // raw_status yields only the status code, which is enough to tell accepted (200) from refused
    // (403).
    auto status = wstest::raw_status(srv.port(), c.text);
    ASSERT_TRUE(status.ok()) << c.name << ": " << status.error().text();
    EXPECT_EQ(*status, c.status) << c.name;
  }
}
