// The RFC 3339 time parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktoppreview/rfc3339.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)desktoppreview::parse_rfc3339(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
