// The request-target parse and the proxy's path sanity check behind it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal.hpp"
#include "nethttp/http.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nethttp::Request r;
  r.method = nethttp::http::verb::get;
  if (nethttp::parse_target(r, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  if (desktopproxy::valid_path(r)) {
    // What passes is plain: origin form, ASCII only, no dot segments.
    if (r.form != nethttp::TargetForm::origin || r.path.empty() || r.path.front() != '/') __builtin_trap();
    for (unsigned char c : r.target)
      if (c >= 0x80) __builtin_trap();
  }
  (void)nethttp::clean_path(r.path);
  return 0;
}
