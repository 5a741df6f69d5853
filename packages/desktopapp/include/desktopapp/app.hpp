// Assembly of the host: local service, coordinator, proxy, desktop
// endpoints, document page, router and the window.
#pragma once

#include <string>
#include <string_view>

#include "errs/errs.hpp"
#include "nethttp/files.hpp"

namespace desktopapp {

// The top-level "version" of the embedded package manifest.
errs::Result<std::string> package_version(std::string_view manifest_json);

// "ADMIN" for the application name "admin", otherwise "BUSINESS".
std::string realm_for(std::string_view app_name);

// The script the Print callback runs in the window for a print request id.
std::string print_callback_script(std::string_view request_id);

// Assembles everything, runs the window until the application quits, tears
// down in a fixed order and returns the run loop's (or the first construction) error.
errs::Error run(const std::string& app_name, const nethttp::FileTree& files, const std::string& version);

}  // namespace desktopapp
