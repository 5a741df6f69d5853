#!/usr/bin/env bash
# Upload (request body) throughput into the loopback server, and how many
# body reads it takes. Environment: BUILD_DIR (default build-bench), SIZE_MB (256).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-$PWD/build-bench}
SIZE_MB=${SIZE_MB:-256}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_WITH_WEBKIT=OFF >/dev/null
cmake --build "$BUILD_DIR" --target nethttp -j"$(nproc)" >/dev/null
mkdir -p "$BUILD_DIR/bench"
g++ -std=c++20 -O3 -DNDEBUG -DBOOST_ASIO_NO_DEPRECATED -I packages/nethttp/include -I packages/errs/include \
  bench/upload_bench.cpp "$BUILD_DIR/packages/nethttp/libnethttp.a" -lboost_url -lssl -lcrypto -pthread \
  -o "$BUILD_DIR/bench/upload_bench"
"$BUILD_DIR/bench/upload_bench" "$SIZE_MB"
