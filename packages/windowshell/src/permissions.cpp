// Which of the web view's permission requests the window grants: the console needs the
// position (check-out, station forms) and the camera (QR scanning), and only for itself.
#include <boost/beast/core/string.hpp>

#include "internal.hpp"

namespace windowshell::detail {

bool is_local_page(std::string_view uri) {
  constexpr std::string_view scheme = "http://";
  if (uri.size() < scheme.size() || !boost::beast::iequals(uri.substr(0, scheme.size()), scheme)) return false;
  const std::string_view rest = uri.substr(scheme.size());
  const auto end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  // No user information: "http://corvane.localhost@elsewhere/" names another host.
  if (authority.find('@') != std::string_view::npos) return false;
  return is_local_authority(authority);
}

bool grant_permission(PermissionKind kind, std::string_view page_uri) {
  if (kind != PermissionKind::geolocation && kind != PermissionKind::camera) return false;
  return is_local_page(page_uri);
}

}  // namespace windowshell::detail
