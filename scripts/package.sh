#!/usr/bin/env bash
# Builds the Debian package of the release program from build/:
#   OUTPUT_DIR/corvane-enterprise_<version>_amd64.deb   (OUTPUT_DIR defaults to build/)
# The program comes from the release build in build/ (built first when
# missing, brought up to date otherwise) with its CMake install rules; the
# package's dependencies are computed with dpkg-shlibdeps. Prints the path.
# Usage: scripts/package.sh [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build}")
die() { echo "package: $*" >&2; exit 1; }

# The console in web-dist/ is built by scripts/build.sh; rebuild everything
# through it when there is no build yet or the console's sources are newer.
if [[ ! -f build/build.ninja || ! -f web-dist/index.html ]] ||
  [[ -n $(find frontend/src frontend/public frontend/index.html -newer web-dist/index.html -print -quit 2>/dev/null) ]]; then
  bash scripts/build.sh
else
  cmake --build build -j2 --target corvane-enterprise >/dev/null
fi

cache() { sed -n "s/^$1:[A-Z]*=//p" build/CMakeCache.txt; }
[[ $(cache CMAKE_BUILD_TYPE) == Release ]] || die "build/ is not a release build (CMAKE_BUILD_TYPE=$(cache CMAKE_BUILD_TYPE))"
[[ $(cache CORVANE_SANITIZE) != ON ]] || die "build/ is a sanitizer build"

version=$(node -p 'require("./apps/enterprise/package.json").version')
[[ $version =~ ^[0-9][0-9A-Za-z.+~]*$ ]] || die "apps/enterprise/package.json: unusable version '$version'"
logged=$(dpkg-parsechangelog -l packaging/changelog -S Version)
[[ $logged == "$version" ]] || die "packaging/changelog ends at $logged but the program is $version: add an entry"
grep -q "<release version=\"$version\"" packaging/cn.corvane.enterprise.metainfo.xml ||
  die "packaging/cn.corvane.enterprise.metainfo.xml has no release $version"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
umask 022
# dpkg-shlibdeps expects the package's tree at debian/<package> and reads
# debian/control beside it.
root=$stage/src/debian/corvane-enterprise
DESTDIR=$root cmake --install build --prefix /usr --component app --strip >/dev/null
objcopy --remove-section=.comment "$root/usr/bin/corvane-enterprise"  # compiler banners, as dh_strip does
doc=$root/usr/share/doc/corvane-enterprise
install -d "$doc"
install -m 644 packaging/copyright "$doc/copyright"
gzip -9n <packaging/changelog >"$doc/changelog.gz"
gzip -9n "$root/usr/share/man/man1/corvane-enterprise.1"

install -d "$root/DEBIAN"
# The program starts xdg-open for links, which no library dependency brings in.
printf 'Source: corvane-enterprise\n\nPackage: corvane-enterprise\nArchitecture: amd64\n' >"$stage/src/debian/control"
shlibs=$(cd "$stage/src" && dpkg-shlibdeps -O debian/corvane-enterprise/usr/bin/corvane-enterprise | sed -n 's/^shlibs:Depends=//p')
[[ -n $shlibs ]] || die "dpkg-shlibdeps found no dependencies"
depends="$shlibs, xdg-utils"

size=$(du -sk --apparent-size "$root/usr" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@INSTALLED_SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  packaging/control.in >"$root/DEBIAN/control"
(cd "$root" && find usr -type f | sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

# Reproducible member times: the last commit's time.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
mkdir -p "$out"
deb=$out/corvane-enterprise_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
