/*
 * Sends each web view request to the desktop endpoints, the proxy, or the next handler, chosen by
 * its path.
 */
#include "desktopapp/router.hpp"

#include "desktopproxy/proxy.hpp"

namespace desktopapp {

Route route_for(std::string_view path) {
  // "/desktop" without the slash does not match and falls to assets.
  if (path.starts_with("/desktop/")) return Route::desktop;
  if (desktopproxy::handles(path)) return Route::proxy;
  return Route::assets;
}

nethttp::Middleware router(nethttp::Handler desktop, nethttp::Handler proxy) {
  // The outer lambda receives the asset handler `next`; the inner one routes each request.
  return [desktop = std::move(desktop), proxy = std::move(proxy)](nethttp::Handler next) -> nethttp::Handler {
    return [desktop, proxy, next = std::move(next)](nethttp::Request& r, nethttp::ResponseWriter& w) {
      switch (route_for(r.path)) {
        case Route::desktop:
          return desktop(r, w);
        case Route::proxy:
          return proxy(r, w);
        case Route::assets:
          break;
      }
      return next(r, w);
    };
  };
}

}  // namespace desktopapp
