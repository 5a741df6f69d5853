/*
 * Checks the manifest, realm and print-script helpers on their edge cases.
 */
#include <gtest/gtest.h>

#include "desktopapp/app.hpp"

TEST(Manifest, Version) {
  EXPECT_EQ(desktopapp::package_version(R"({"name":"x","version":"0.2.118"})").value(), "0.2.118");
  // An empty object, an empty string, a number and an array all give the same missing-version
  // text.
  for (const char* missing : {R"({})", R"({"version":""})", R"({"version":1})", R"([])"})
    EXPECT_EQ(desktopapp::package_version(missing).error().text(), "desktop package version is missing") << missing;
  // Malformed JSON gives its own non-empty parse error, distinct from the missing-version text.
  EXPECT_NE(desktopapp::package_version("{").error().text(), "");
  EXPECT_NE(desktopapp::package_version("{").error().text(), "desktop package version is missing");
}

TEST(Realm, FromApplicationName) {
  EXPECT_EQ(desktopapp::realm_for("admin"), "ADMIN");
  EXPECT_EQ(desktopapp::realm_for("enterprise"), "BUSINESS");
  // Matching is case-sensitive, and an empty name is not admin.
  EXPECT_EQ(desktopapp::realm_for("Admin"), "BUSINESS");
  EXPECT_EQ(desktopapp::realm_for(""), "BUSINESS");
}

TEST(Print, CallbackScriptQuotesTheId) {
  EXPECT_EQ(desktopapp::print_callback_script("abc-123"),
            "window.__corvaneNativePrint && window.__corvaneNativePrint(\"abc-123\");");
}
