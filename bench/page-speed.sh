#!/usr/bin/env bash
# Page speed of the console in Chromium against the program and the simulator.
# Needs the build (scripts/build.sh). Options go to bench/page-speed.mjs, e.g. --runs 5,
# --profile-table bench/out (CPU profile of the 50-row table), --json FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -d tests/e2e/node_modules ]] || (cd tests/e2e && npm ci --silent)
node scripts/check-first-load.mjs || true
exec node bench/page-speed.mjs "$@"
