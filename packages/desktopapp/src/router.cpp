#include "desktopapp/router.hpp"

namespace desktopapp {

Route route_for(std::string_view path) {
  if (path.starts_with("/desktop/")) return Route::desktop;
  if (path.starts_with("/api/") || path.starts_with("/files/") || path.starts_with("/uploads/avatars/")) return Route::proxy;
  return Route::assets;
}

nethttp::Middleware Router(nethttp::Handler desktop, nethttp::Handler proxy) {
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
