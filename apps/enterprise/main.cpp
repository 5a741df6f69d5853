// Process entry: hands the embedded console and the package version to the
// assembly, and reports a fatal error on the host's log.
#include "desktopapp/app.hpp"
#include "errs/log.hpp"
#include "nethttp/files.hpp"

namespace corvane_embedded {
std::span<const nethttp::FileEntry> files();
}

namespace {
int fatal(const errs::Error& e) {
  errs::log::error("fatal: " + e.text());
  return 1;
}
}  // namespace

int main() {
  const nethttp::FileTree embedded(corvane_embedded::files());
  const auto* manifest = embedded.file("package.json");
  auto version = desktopapp::package_version(manifest ? *manifest : std::string_view{});
  if (!version) return fatal(version.error());
  auto web = embedded.sub("web-dist");
  if (!web) return fatal(web.error());
  if (auto e = desktopapp::run("enterprise", *web, *version); e) return fatal(e);
  return 0;
}
