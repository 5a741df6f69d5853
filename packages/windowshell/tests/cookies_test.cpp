/*
 * Tests the step that removes the Secure attribute from Set-Cookie headers. strip_secure_attribute
 * works on one header value. insecure_cookies() wraps a handler so each Set-Cookie it adds before
 * the headers go out is rewritten. build_chain is checked to apply this only in webkit mode, so
 * cookies in browser mode keep Secure.
 */
#include <gtest/gtest.h>

#include "internal.hpp"
#include "nethttp/testing.hpp"

using namespace nethttp;
using windowshell::detail::insecure_cookies;
using windowshell::detail::strip_secure_attribute;

namespace {

// Collects every Set-Cookie value in header order, since the fields container can hold the same
// header several times.
std::vector<std::string> set_cookies(const http::fields& f) {
  std::vector<std::string> out;
  auto range = f.equal_range(http::field::set_cookie);
  for (auto it = range.first; it != range.second; ++it) out.emplace_back(it->value());
  return out;
}

}  // namespace

TEST(Cookies, SecureAttributeIsRemoved) {
  // Only an attribute named exactly Secure is dropped, in any case and with or without a value,
  // together with its separator and surrounding spaces, and repeats all go. Left as they are: a
  // cookie name or value of secure, a bare "Secure" with no name=value pair, a path containing
  // secure, a longer attribute name and a trailing empty ';'.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a=b; Secure", "a=b"},
      {"a=b; secure", "a=b"},
      {"a=b; SECURE", "a=b"},
      {"a=b; Path=/; Secure; HttpOnly", "a=b; Path=/; HttpOnly"},
      {"a=b;Secure;Path=/", "a=b;Path=/"},
      {"a=b;  Secure  ; SameSite=Lax", "a=b; SameSite=Lax"},
      {"a=b; Secure=1; Max-Age=60", "a=b; Max-Age=60"},
      {"a=b; Secure; Secure", "a=b"},
      {"__Host-id=1; Secure; Path=/", "__Host-id=1; Path=/"},
      {"sid=abc; Path=/desktop/; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Secure; HttpOnly; SameSite=Strict",
       "sid=abc; Path=/desktop/; Expires=Wed, 21 Oct 2037 07:28:00 GMT; HttpOnly; SameSite=Strict"},
      // Left as they are.
      {"a=secure; Path=/", "a=secure; Path=/"},
      {"secure=1; Path=/", "secure=1; Path=/"},
      {"Secure", "Secure"},
      {"a=b; Path=/secure", "a=b; Path=/secure"},
      {"a=b; Secured", "a=b; Secured"},
      {"a=b; HttpOnly", "a=b; HttpOnly"},
      {"a=b", "a=b"},
      {"a=b;", "a=b;"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(strip_secure_attribute(in), want) << in;
}

TEST(Cookies, FilterRewritesEveryHeaderBeforeItLeaves) {
  Handler inner = [](Request&, ResponseWriter& w) -> Task<void> {
    // Cookie b checks that a value of secure survives, and cookie c that a lower-case trailing
    // secure attribute is removed.
    w.headers().insert(http::field::set_cookie, "a=1; Secure; HttpOnly");
    w.headers().insert(http::field::set_cookie, "b=secure; Path=/");
    w.headers().insert(http::field::set_cookie, "c=3; Path=/; secure");
    w.headers().set(http::field::content_type, "text/plain");
    // The first write sends the headers, so the filter must rewrite them at that point. d is added
    // afterwards and must not appear.
    co_await w.write(std::string_view("body"));
    // Too late: the header has gone.
    w.headers().insert(http::field::set_cookie, "d=4; Secure");
  };
  auto rec = testkit::serve(insecure_cookies()(inner), testkit::make_request("GET", "/"));
  EXPECT_EQ(set_cookies(rec.headers), (std::vector<std::string>{"a=1; HttpOnly", "b=secure; Path=/", "c=3; Path=/"}));
  EXPECT_EQ(rec.headers[http::field::content_type], "text/plain");
  EXPECT_EQ(rec.body, "body");
}

TEST(Cookies, FilterCoversHandlersThatWriteNothing) {
  Handler inner = [](Request&, ResponseWriter& w) -> Task<void> {
    w.headers().insert(http::field::set_cookie, "a=1; Path=/; Secure");
    // With no body written, write_header is the only point where headers leave, and the rewrite
    // still has to happen there.
    w.write_header(204);
    co_return;
  };
  auto rec = testkit::serve(insecure_cookies()(inner), testkit::make_request("GET", "/"));
  EXPECT_EQ(rec.status, 204u);
  EXPECT_EQ(set_cookies(rec.headers), (std::vector<std::string>{"a=1; Path=/"}));
}

TEST(Cookies, OnlyTheWebkitChainRemovesSecure) {
  windowshell::AppOptions options;
  options.assets = [](Request&, ResponseWriter& w) -> Task<void> {
    w.headers().insert(http::field::set_cookie, "sid=x; Path=/; Secure; HttpOnly");
    co_await reply(w, 200, "text/plain", "ok");
  };
  using windowshell::detail::Mode;
  struct Want {
    Mode mode;
    std::string cookie;
  };
  // The same assets handler runs under two chains: webkit strips Secure, while browser passes the
  // header through unchanged.
  for (const auto& want : {Want{Mode::webkit, "sid=x; Path=/; HttpOnly"}, Want{Mode::browser, "sid=x; Path=/; Secure; HttpOnly"}}) {
    testkit::LiveServer srv(windowshell::detail::build_chain(want.mode, options, std::make_shared<windowshell::detail::ScriptHub>()));
    // An absolute-form target naming the local origin gets the request past the authority check
    // without setting Host.
    auto res = testkit::fetch(srv.port(), "GET", "http://corvane.localhost/");
    ASSERT_TRUE(res.ok()) << res.error().text();
    EXPECT_EQ(res->status, 200u);
    EXPECT_EQ(set_cookies(res->headers), std::vector<std::string>{want.cookie});
  }
}
