/*
 * Tests grant_permission, which decides from a permission kind and the requesting page's URI
 * whether to allow it. The cases show that only geolocation and camera are granted. They are
 * granted only for http URIs whose authority is the local name, matched without regard to case and
 * with at most the default port :80; path, query and fragment do not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "internal.hpp"

namespace {

using windowshell::detail::grant_permission;
using windowshell::detail::PermissionKind;

// One permission request and whether it should be granted.
struct Case {
  PermissionKind kind;
  std::string uri;
  bool granted;
};

TEST(Permissions, GrantsPositionAndCameraToTheLocalOriginOnly) {
  // The look-alikes put the name in a path segment, in user info before another host, and as the
  // prefix of a longer host. HTTPS, other ports, IP addresses, about:, file: and empty URIs are
  // refused too.
  const Case cases[] = {
      {PermissionKind::geolocation, "http://corvane.localhost/", true},
      {PermissionKind::geolocation, "http://corvane.localhost/#/operations/task?taskId=1", true},
      {PermissionKind::camera, "http://corvane.localhost/index.html", true},
      {PermissionKind::geolocation, "HTTP://Corvane.LocalHost:80/", true},
      {PermissionKind::geolocation, "http://corvane.localhost", true},
      {PermissionKind::geolocation, "http://corvane.localhost?x=1", true},
      // anything else the page might ask for
      {PermissionKind::other, "http://corvane.localhost/", false},
      // other origins, look-alikes and ports
      {PermissionKind::geolocation, "https://corvane.localhost/", false},
      {PermissionKind::geolocation, "http://corvane.localhost:8080/", false},
      {PermissionKind::geolocation, "http://corvane.localhost.example.com/", false},
      {PermissionKind::camera, "http://evil.example/corvane.localhost/", false},
      {PermissionKind::camera, "http://corvane.localhost@evil.example/", false},
      {PermissionKind::geolocation, "http://127.0.0.1/", false},
      {PermissionKind::geolocation, "about:blank", false},
      {PermissionKind::geolocation, "file:///tmp/page.html", false},
      {PermissionKind::geolocation, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(grant_permission(c.kind, c.uri), c.granted) << c.uri;
}

}  // namespace
