// The host's check that a stored access token was issued for this client
// (business or administration) before the session is reused.
#pragma once

#include <string_view>

#include "errs/errs.hpp"

namespace apiclient {

// Reads the token's payload (the signature is not verified here) and returns
// no error when it belongs to `expected_client_type` ("ADMIN" or "BUSINESS"),
// otherwise one of the four user-facing messages.
errs::Error check_client_token(std::string_view token, std::string_view expected_client_type);

}  // namespace apiclient
