// The canonical origin: the identity of a server wherever two addresses are
// compared inside the preview machinery.
#pragma once

#include <string>
#include <string_view>

#include "errs/errs.hpp"

namespace desktoppreview {

// scheme "://" lower-cased host (one trailing dot dropped, IPv6 in brackets)
// and ":" port only when it is not the scheme's default, written in plain
// decimal. The text is not trimmed. Only https, or http to a loopback host,
// with no path beyond "/", no query (not even "?"), no fragment and no user
// information. Any failure is the error "PREVIEW_INPUT_INVALID".
errs::Result<std::string> canonical_origin(std::string_view text);

}  // namespace desktoppreview
