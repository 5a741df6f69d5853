#!/usr/bin/env bash
# Installs what is missing, builds the console, the simulator and the program.
# Output: web-dist/, tools/platform-sim/dist/, build/bin/corvane-enterprise.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
echo "build: console"
# Each checkout keeps its own log, so builds side by side never mix them.
console_log=$(mktemp -t corvane-console-build.XXXXXX)
(cd frontend && npm run --silent build >"$console_log" 2>&1) || { cat "$console_log"; rm -f "$console_log"; exit 1; }
rm -f "$console_log"
if [[ -f tools/platform-sim/package.json ]]; then
  echo "build: platform simulator"
  (cd tools/platform-sim && npm run --silent build)
fi
echo "build: host"
# ccache, where present, keeps rebuilds and sibling work trees cheap.
launcher=(); command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_WEB_DIST="$PWD/web-dist" "${launcher[@]}" >/dev/null
cmake --build build -j"$(nproc)"
