// Process entry: hands the embedded console and the package version to the
// assembly. Only this file logs, and only a fatal error.
#include <iostream>

#include "desktopapp/app.hpp"
#include "nethttp/files.hpp"

namespace corvane_embedded {
std::span<const nethttp::FileEntry> files();
}

namespace {
int fatal(const errs::Error& e) {
  std::cerr << "corvane: fatal: " << e.text() << std::endl;
  return 1;
}
}  // namespace

int main() {
  const nethttp::FileTree embedded(corvane_embedded::files());
  const auto* manifest = embedded.file("package.json");
  auto version = desktopapp::PackageVersion(manifest ? *manifest : std::string_view{});
  if (!version) return fatal(version.error());
  auto web = embedded.sub("web-dist");
  if (!web) return fatal(web.error());
  if (auto e = desktopapp::Run("enterprise", *web, *version); e) return fatal(e);
  return 0;
}
