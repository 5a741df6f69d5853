/*
 * Small helpers of the host: reading the manifest's version, mapping the application name to a
 * realm and building the print callback script.
 */
#include <nlohmann/json.hpp>

#include "desktopapp/app.hpp"

namespace desktopapp {

errs::Result<std::string> package_version(std::string_view manifest_json) {
  // Parses without exceptions: invalid JSON gives a discarded value instead of throwing.
  auto doc = nlohmann::json::parse(manifest_json, nullptr, false);
  if (doc.is_discarded()) return errs::Error("desktopapp: parse desktop package manifest: invalid JSON");
  // A non-object root such as [] counts as a missing version, not a parse error.
  if (!doc.is_object()) return errs::Error("desktop package version is missing");
  auto it = doc.find("version");
  if (it == doc.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return errs::Error("desktop package version is missing");
  return it->get<std::string>();
}

// Exact, case-sensitive match: "Admin" gives BUSINESS.
std::string realm_for(std::string_view app_name) { return app_name == "admin" ? "ADMIN" : "BUSINESS"; }

std::string print_callback_script(std::string_view request_id) {
  // Dumping the id as a JSON string quotes and escapes it, so abc-123 becomes "abc-123" and a
  // quote inside the id cannot end the argument.
  const std::string id = nlohmann::json(std::string(request_id)).dump();
  return "window.__corvaneNativePrint && window.__corvaneNativePrint(" + id + ");";
}

}  // namespace desktopapp
