/*
 * Checks route_for's prefix rules on plain paths, then the middleware end to end with three
 * handlers that each answer with their own name.
 */
#include <gtest/gtest.h>

#include "desktopapp/router.hpp"
#include "nethttp/testing.hpp"

using desktopapp::Route;

// A prefix needs its trailing slash and exact case; the proxy cases pin what desktopproxy::handles
// accepts, e.g. /uploads/avatars/ but not /uploads/x or /uploads/avatarsx/.
TEST(Router, PrefixesFirstMatchCaseSensitive) {
  struct Case {
    const char* path;
    Route route;
  } cases[] = {
      {"/desktop/info", Route::desktop},
      {"/desktop/", Route::desktop},
      {"/desktop", Route::assets},
      {"/Desktop/info", Route::assets},
      {"/api/auth-service/login", Route::proxy},
      {"/api", Route::assets},
      {"/API/x", Route::assets},
      {"/files/a.pdf", Route::proxy},
      {"/uploads/avatars/u.png", Route::proxy},
      {"/uploads/x", Route::assets},
      {"/uploads/avatarsx/u.png", Route::assets},
      {"/", Route::assets},
      {"/index.html", Route::assets},
      {"/assets/app.js", Route::assets},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopapp::route_for(c.path), c.route) << c.path;
}

TEST(Router, HandsRequestsToTheirComponent) {
  auto named = [](const char* name) -> nethttp::Handler {
    return [name](nethttp::Request&, nethttp::ResponseWriter& w) -> nethttp::Task<void> {
      co_await nethttp::reply(w, 200, "text/plain", name);
    };
  };
  // router(...) yields the middleware, applied to the assets handler to get the full chain.
  auto handler = desktopapp::router(named("desktop"), named("proxy"))(named("assets"));
  // The decoded path decides: an escaped slash-prefix still routes by what it means.
  struct Case {
    const char* target;
    const char* body;
  } cases[] = {{"/desktop/info", "desktop"}, {"/api/x?y=1", "proxy"}, {"/%64esktop/info", "desktop"}, {"/api", "assets"}};
  for (const auto& c : cases) {
    // The query string is not part of the path, so /api/x?y=1 still routes to the proxy, while a
    // bare /api falls to assets.
    auto rec = nethttp::testkit::serve(handler, nethttp::testkit::make_request("GET", c.target));
    EXPECT_EQ(rec.body, c.body) << c.target;
  }
}
