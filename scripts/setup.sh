#!/usr/bin/env bash
# Installs everything the build, the run and the tests need. Idempotent:
# apt and npm steps are skipped when their results are already present.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libboost1.81-dev libboost-url1.81-dev libboost-json1.81-dev
  nlohmann-json3-dev libssl-dev libsqlite3-dev sqlite3 libmimalloc-dev
  libgtest-dev libgmock-dev googletest
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth xdotool imagemagick
  lintian x11-utils curl
  chromium fonts-noto-cjk
  nginx-light wrk
  clang libclang-rt-14-dev
  nodejs npm
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js and npm may come from the machine image rather than Debian.
if command -v node >/dev/null && command -v npm >/dev/null; then
  tmp=(); for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || tmp+=("$p"); done; missing=("${tmp[@]}")
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

npm_install() { # dir
  local dir=$1
  [[ -f $dir/package.json ]] || return 0
  if [[ ! -d $dir/node_modules || $dir/package-lock.json -nt $dir/node_modules/.package-lock.json ]]; then
    echo "setup: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}
npm_install frontend
npm_install tools/platform-sim
npm_install tests/e2e
