// Pieces shared by the endpoint sources: the handlers the dispatcher calls
// and the small helpers they all use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktophost/endpoints.hpp"

namespace desktophost::detail {

inline constexpr const char* kBadRequest = "请求格式不正确";

// An envelope with no data.
nethttp::Task<void> fail(nethttp::ResponseWriter& w, unsigned status, std::string_view message);
// A JSON string member into `out`.
errs::Error set_string(const Json& v, std::string& out);

// GET /desktop/info, /desktop/logs, /desktop/ports, /desktop/health.
nethttp::Task<void> info(const Config& c, nethttp::ResponseWriter& w);
nethttp::Task<void> logs(const Config& c, nethttp::ResponseWriter& w);
nethttp::Task<void> ports(const Config& c, nethttp::ResponseWriter& w);
nethttp::Task<void> health(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w);
// POST /desktop/settings, with or without the coordinator's change protocol.
nethttp::Task<void> settings(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w);
nethttp::Task<void> settings_plain(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w);
// POST /desktop/save, /desktop/open, /desktop/print.
nethttp::Task<void> save(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w);
nethttp::Task<void> open(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w);
nethttp::Task<void> print(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w);

}  // namespace desktophost::detail
