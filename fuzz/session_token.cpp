// The session token check on arbitrary token text, for both client types.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "apiclient/token.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view token(reinterpret_cast<const char*>(data), size);
  (void)apiclient::check_client_token(token, "BUSINESS");
  (void)apiclient::check_client_token(token, "ADMIN");
  return 0;
}
