#!/usr/bin/env bash
# Installs what is missing, builds the console, the simulator and the program.
# Output: web-dist/, tools/platform-sim/dist/, build/bin/corvane-enterprise.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
echo "build: console"
(cd frontend && npm run --silent build >/tmp/corvane-console-build.log 2>&1) || { cat /tmp/corvane-console-build.log; exit 1; }
if [[ -f tools/platform-sim/package.json ]]; then
  echo "build: platform simulator"
  (cd tools/platform-sim && npm run --silent build)
fi
echo "build: host"
# ccache, where present, keeps rebuilds and sibling work trees cheap.
launcher=(); command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_WEB_DIST="$PWD/web-dist" "${launcher[@]}" >/dev/null
cmake --build build -j"$(nproc)"
