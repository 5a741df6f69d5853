#!/usr/bin/env bash
# Builds everything and runs every suite; prints a summary and fails if any suite failed.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh || { echo "test: build failed"; exit 1; }

passed=0; failed=0; failed_names=()
suite() { # name, command...
  local name=$1; shift
  echo; echo "=== $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); failed_names+=("$name"); fi
}

suite "house style (host names, helper homes, console import circles)" bash scripts/check-house-style.sh
suite "host unit tests" ctest --test-dir build --output-on-failure -j2 --timeout 300
suite "host unit tests (ASan+UBSan)" bash scripts/test-sanitized.sh
suite "fuzz targets (short run)" bash scripts/fuzz.sh 5
suite "console unit tests" bash -c 'cd frontend && npx vitest run'
suite "console first load (login route, 200 KB gzip budget)" node scripts/check-first-load.mjs
if [[ -f tools/platform-sim/package.json ]]; then
  suite "platform simulator tests" bash -c 'cd tools/platform-sim && npm test --silent'
fi
if [[ -f tests/e2e/package.json ]]; then
  suite "end-to-end (Chromium, browser mode)" bash -c 'cd tests/e2e && npm test --silent'
  suite "end-to-end, time-sensitive pages with the browser in New York time" bash -c 'cd tests/e2e && npm run --silent test:other-zone'
fi
suite "Debian package (contents, lintian, installed program)" bash scripts/test-package.sh
if [[ -x scripts/smoke-webkit.sh ]]; then
  suite "window smoke test (WebKitGTK under Xvfb)" bash scripts/smoke-webkit.sh
fi

echo
echo "=== summary"
for n in "${failed_names[@]}"; do echo "FAILED: $n"; done
echo "suites: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
