// The server address rules on whatever a user might type.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktophost/server_address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto normalized = desktophost::normalize_server(text);
  if (normalized) {
    // A normalized address is a fixed point of the rules.
    auto again = desktophost::normalize_server(*normalized);
    if (!again || *again != *normalized) __builtin_trap();
  }
  return 0;
}
