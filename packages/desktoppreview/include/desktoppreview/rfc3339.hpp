// Instants written as RFC 3339 date-times, as the platform sends expiry times.
#pragma once

#include <optional>
#include <string_view>

#include "desktoppreview/coordinator.hpp"

namespace desktoppreview {

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" to an instant; nullopt when
// malformed. Instants beyond the clock's range are clamped to its ends.
std::optional<Time> parse_rfc3339(std::string_view text);

}  // namespace desktoppreview
