// Validation of the server address the user types, before it is stored.
#pragma once

#include <string>
#include <string_view>

#include "errs/errs.hpp"

namespace desktophost {

// Trims the text and checks it is an HTTPS server address (plain HTTP only
// for a loopback host) with no path beyond an optional "/api". Returns
// scheme "://" host[":" port] with the host's letter case and the port's
// digits exactly as typed. A failure's text is the Chinese message shown to
// the user.
errs::Result<std::string> normalize_server(std::string_view text);

}  // namespace desktophost
