// The strict JSON readers: the desktop endpoints' preview shape check and the
// proxy's two-pass reader of preview tickets and prepare answers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktophost/preview.hpp"
#include "internal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)desktophost::strict_preview_shape(bytes);
  desktoppreview::Ticket ticket;
  (void)desktopproxy::strict_preview_json(bytes, ticket);
  desktopproxy::PrepareEnvelope envelope;
  (void)desktopproxy::strict_preview_json(bytes, envelope);
  return 0;
}
