// The export file-name rule: any suggested name gives a usable name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktophost/endpoints.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name = desktophost::safe_filename(std::string_view(reinterpret_cast<const char*>(data), size));
  // Never a path, never empty, never a name with a NUL.
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos || name == "." ||
      name == "..")
    __builtin_trap();
  return 0;
}
