#!/usr/bin/env bash
# The tests of the loopback server, the upstream transport, the proxy, the
# window shell and the local service under ThreadSanitizer: what the I/O
# threads share must be behind a lock or atomic. Not part of scripts/test.sh
# (a build of its own, and slow); run it after touching threads in these packages.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=(); command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
targets=(nethttp_test desktopproxy_test windowshell_test appcore_test)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCORVANE_TSAN=ON \
  -DCORVANE_WITH_WEBKIT=OFF -DCORVANE_BUILD_APP=OFF "${launcher[@]}" >/dev/null
cmake --build build-tsan -j"$(nproc)" --target "${targets[@]}"
# Any report fails the run.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 exitcode=66"
status=0
for t in "${targets[@]}"; do
  echo "test-tsan: $t"
  build-tsan/tests/"$t" --gtest_brief=1 || status=1
done
exit $status
