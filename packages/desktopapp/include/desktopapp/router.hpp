// The top-level router: every request of the web view passes here first.
#pragma once

#include <string_view>

#include "nethttp/http.hpp"

namespace desktopapp {

enum class Route { desktop, proxy, assets };

// First match wins, prefixes compared case-sensitively on the decoded path.
Route route_for(std::string_view path);

// The asset middleware: desktop endpoints, the API proxy, else `next`.
nethttp::Middleware router(nethttp::Handler desktop, nethttp::Handler proxy);

}  // namespace desktopapp
