// The login body rewrite on arbitrary bodies; what it accepts it must also
// accept again (its output is a JSON object too).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool refresh = data[0] & 1;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto out = desktopproxy::rewrite_session_json(body, "BUSINESS", "1.0.0", refresh);
  if (out && !desktopproxy::rewrite_session_json(*out, "BUSINESS", "1.0.0", refresh)) __builtin_trap();
  return 0;
}
