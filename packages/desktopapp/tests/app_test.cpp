#include <gtest/gtest.h>

#include "desktopapp/app.hpp"

TEST(Manifest, Version) {
  EXPECT_EQ(desktopapp::PackageVersion(R"({"name":"x","version":"0.2.118"})").value(), "0.2.118");
  for (const char* missing : {R"({})", R"({"version":""})", R"({"version":1})", R"([])"})
    EXPECT_EQ(desktopapp::PackageVersion(missing).error().text(), "desktop package version is missing") << missing;
  EXPECT_NE(desktopapp::PackageVersion("{").error().text(), "");
  EXPECT_NE(desktopapp::PackageVersion("{").error().text(), "desktop package version is missing");
}

TEST(Realm, FromApplicationName) {
  EXPECT_EQ(desktopapp::RealmFor("admin"), "ADMIN");
  EXPECT_EQ(desktopapp::RealmFor("enterprise"), "BUSINESS");
  EXPECT_EQ(desktopapp::RealmFor("Admin"), "BUSINESS");
  EXPECT_EQ(desktopapp::RealmFor(""), "BUSINESS");
}

TEST(Print, CallbackScriptQuotesTheId) {
  EXPECT_EQ(desktopapp::printCallbackScript("abc-123"),
            "window.__corvaneNativePrint && window.__corvaneNativePrint(\"abc-123\");");
}
