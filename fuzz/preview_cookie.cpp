// The preview cookie rules: the input is split at line feeds into the
// Set-Cookie values of a prepare answer, checked against a fixed data path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktoppreview/coordinator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> values;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    values.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  (void)desktoppreview::prepared_cookie(
      values, "/knowledge-service/preview/files/0123456789abcdef0123456789abcdef/"
              "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  return 0;
}
