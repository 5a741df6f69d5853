// Reading request bodies with a byte limit.
#pragma once

#include <string>

#include "errs/errs.hpp"
#include "nethttp/http.hpp"

namespace desktophost {

// The whole body, failing once more than `limit` bytes arrive.
nethttp::Task<errs::Result<std::string>> read_limited(nethttp::BodyReader& body, std::size_t limit);

}  // namespace desktophost
