/*
 * Table tests for canonical_origin. Each input either yields the listed origin or is refused with
 * PREVIEW_INPUT_INVALID and no attached cause. A second test checks that canonical output maps to
 * itself.
 */
#include "desktoppreview/origin.hpp"

#include <gtest/gtest.h>

namespace desktoppreview {
namespace {

struct Case {
  std::string input;
  std::string result;  // empty: refused with "PREVIEW_INPUT_INVALID"
};

TEST(CanonicalOrigin, Table) {
  const Case cases[] = {
      {"https://LocalHost:0443", "https://localhost"},
      {"https://[2001:db8::1]:443/", "https://[2001:db8::1]"},
      {"https://[2001:db8::1]:8443", "https://[2001:db8::1]:8443"},
      {"https://[2001:DB8::1]", "https://[2001:db8::1]"},
      {"http://localhost.", "http://localhost"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://localhost:80", "http://localhost"},
      {"http://localhost:443", "http://localhost:443"},
      {"https://example.com:80", "https://example.com:80"},
      {"http://127.0.0.5", "http://127.0.0.5"},
      {"http://127.0.0.1.", "http://127.0.0.1"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"http://[::ffff:127.0.0.1]", "http://[::ffff:127.0.0.1]"},
      {"HTTP://LOCALHOST", "http://localhost"},
      {"https://Example.COM:08443/", "https://example.com:8443"},
      {"https://example.com.", "https://example.com"},
      {"https://example.com:65535", "https://example.com:65535"},
      {"https://example.com", "https://example.com"},
      {"https://example.com#", "https://example.com"},
      // Refused.
      {"http://192.0.2.10", ""},
      {"http://localhost.example", ""},
      {"ftp://example.com", ""},
      {"https://example.com/api", ""},
      {"https://example.com/api/", ""},
      {"https://example.com//", ""},
      {"https://example.com?", ""},
      {"https://example.com?x=1", ""},
      {"https://example.com#frag", ""},
      {"https://user@example.com", ""},
      {"https://@example.com", ""},
      {" https://example.com", ""},  // no trimming
      {"https://example.com ", ""},
      {"https:example.com", ""},
      {"example.com", ""},
      {"", ""},
      {"https://", ""},
      {"https://.", ""},
      {"https://ex%25ample.com", ""},  // decoded host carries "%"
      {"https://ex%20ample.com", ""},
      {"https://ex%5Cample.com", ""},
      {"https://ex%09ample.com", ""},
      {"https://example.com:0", ""},
      {"https://example.com:65536", ""},
      {"https://example.com:", ""},
      {"https://example.com:8a", ""},
      {"https://[::1", ""},
  };
  // The refused cases cover a path, a query, a fragment, user info, blanks, percent escapes in the
  // host, and a port that is 0, over 65535, empty or not numeric.
  for (const Case& c : cases) {
    auto r = canonical_origin(c.input);
    if (!c.result.empty()) {
      ASSERT_TRUE(r.ok()) << '"' << c.input << "\": " << r.error().text();
      EXPECT_EQ(*r, c.result) << '"' << c.input << '"';
    } else {
      // *r is streamed only when this assertion fails, that is when r holds a value.
      ASSERT_FALSE(r.ok()) << '"' << c.input << "\" gave " << *r;
      EXPECT_EQ(r.error().text(), "PREVIEW_INPUT_INVALID") << '"' << c.input << '"';
      EXPECT_FALSE(r.error().cause()) << "no detail is attached";
    }
  }
}

TEST(CanonicalOrigin, IsIdempotent) {
  // Each input is changed by the first pass (port, case or trailing dot), so the second pass must
  // leave it as it is.
  for (const char* input : {"https://LocalHost:0443", "https://[2001:DB8::1]:8443", "http://localhost."}) {
    auto once = canonical_origin(input);
    ASSERT_TRUE(once.ok()) << input;
    auto twice = canonical_origin(*once);
    ASSERT_TRUE(twice.ok()) << *once;
    EXPECT_EQ(*twice, *once);
  }
}

}  // namespace
}  // namespace desktoppreview
