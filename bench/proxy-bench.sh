#!/usr/bin/env bash
# Benchmarks the API proxy against nginx as an equivalent keep-alive reverse
# proxy and against direct access, all on loopback in one run:
#   - a small JSON endpoint under wrk (requests/s and p99 latency),
#   - a 1 GiB download through each (throughput, and the proxy's RSS while
#     it streams).
# The upstream is an unprivileged nginx serving both endpoints.
#
# Environment: BUILD_DIR (default build-bench), DURATION (s per wrk run, 10),
# CONNECTIONS (64), ROUNDS (3), THREADS (server threads of both proxies, 2),
# DOWNLOAD_MB (1024).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

BUILD_DIR=${BUILD_DIR:-$root/build-bench}
DURATION=${DURATION:-10}
CONNECTIONS=${CONNECTIONS:-64}
ROUNDS=${ROUNDS:-3}
THREADS=${THREADS:-2}
DOWNLOAD_MB=${DOWNLOAD_MB:-1024}

for tool in wrk nginx curl g++ cmake; do
  command -v "$tool" >/dev/null || { echo "proxy-bench: $tool is missing" >&2; exit 1; }
done

# --- build the proxy binary -------------------------------------------------
echo "proxy-bench: building"
cmake -S "$root" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF \
  -DCORVANE_WITH_WEBKIT=OFF >/dev/null
cmake --build "$BUILD_DIR" --target desktopproxy -j"$(nproc)" >/dev/null
bin="$BUILD_DIR/bench/proxy_bench"
mkdir -p "$BUILD_DIR/bench"
libs=()
for p in desktopproxy desktoppreview nethttp errs; do
  lib="$BUILD_DIR/packages/$p/lib$p.a"
  [[ -f $lib ]] && libs+=("$lib")  # header-only packages have none
done
g++ -std=c++20 -O3 -DNDEBUG -DBOOST_ASIO_NO_DEPRECATED \
  -I packages/desktopproxy/include -I packages/desktoppreview/include -I packages/nethttp/include \
  -I packages/errs/include bench/proxy_bench.cpp "${libs[@]}" -lboost_url -lssl -lcrypto -pthread -o "$bin"

# --- processes ----------------------------------------------------------------
work=$(mktemp -d /tmp/corvane-proxy-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Free in any state: a client socket of an earlier run in TIME_WAIT also
# blocks the bind. Picked below the ephemeral range, where wrk's own sockets live.
port_free() { ! ss -tanH "sport = :$1" | grep -q .; }
ephemeral_low=$(awk '{print $1}' /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
pick_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % (ephemeral_low - 20000)))
    port_free "$p" && { echo "$p"; return; }
  done
  echo "proxy-bench: no free port" >&2
  exit 1
}
wait_port() {
  for _ in $(seq 100); do
    ss -ltnH "sport = :$1" | grep -q . && return 0
    sleep 0.05
  done
  echo "proxy-bench: nothing listens on $1" >&2
  exit 1
}

up_port=$(pick_port)
ngx_port=$(pick_port)
while [[ $ngx_port == "$up_port" ]]; do ngx_port=$(pick_port); done

mkdir -p "$work/www/files" "$work/up" "$work/px"
# Started as root, nginx drops its workers to an unprivileged user; they
# must be able to read the files and write their temporary directories.
user_line=""
if [[ $EUID -eq 0 ]]; then
  user_line="user nobody nogroup;"
  chmod 755 "$work"
fi
truncate -s "${DOWNLOAD_MB}M" "$work/www/files/big.bin"
json='{"code":200,"message":"ok","data":{"id":1,"name":"station-001","status":"online"}}'

common_http='
  access_log off;
  client_body_temp_path tmp/body; proxy_temp_path tmp/proxy; fastcgi_temp_path tmp/fastcgi;
  uwsgi_temp_path tmp/uwsgi; scgi_temp_path tmp/scgi;
  keepalive_requests 1000000;'

# Upstream: the JSON endpoint and the big file.
mkdir -p "$work/up/tmp" "$work/up/logs" "$work/px/tmp" "$work/px/logs"
chmod -R a+rwX "$work/up" "$work/px" "$work/www"
cat >"$work/up/nginx.conf" <<EOF
$user_line
worker_processes 1;
daemon off;
pid $work/up/nginx.pid;
error_log $work/up/logs/error.log warn;
events { worker_connections 4096; }
http {
  $common_http
  sendfile on;
  server {
    listen 127.0.0.1:$up_port;
    location = /api/bench/json { default_type application/json; return 200 '$json'; }
    location /files/ { root $work/www; }
  }
}
EOF

# nginx as the peer proxy: keep-alive upstream pool, no buffering (the proxy
# under test flushes every chunk), the same header work in spirit.
cat >"$work/px/nginx.conf" <<EOF
$user_line
worker_processes $THREADS;
daemon off;
pid $work/px/nginx.pid;
error_log $work/px/logs/error.log warn;
events { worker_connections 4096; }
http {
  $common_http
  upstream platform { server 127.0.0.1:$up_port; keepalive 32; }
  server {
    listen 127.0.0.1:$ngx_port;
    location / {
      proxy_pass http://platform;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Cookie "";
      proxy_set_header User-Agent "CorVaneDesktop/bench";
      proxy_set_header X-App-Client "BUSINESS";
      proxy_hide_header Set-Cookie;
      proxy_hide_header Refresh;
      proxy_buffering off;
      proxy_request_buffering off;
      proxy_max_temp_file_size 0;
    }
  }
}
EOF

nginx -p "$work/up" -c "$work/up/nginx.conf" -e "$work/up/logs/error.log" &
pids+=($!)
nginx -p "$work/px" -c "$work/px/nginx.conf" -e "$work/px/logs/error.log" &
ngx_master=$!
pids+=("$ngx_master")
"$bin" --upstream "http://127.0.0.1:$up_port" --threads "$THREADS" >"$work/proxy.out" 2>&1 &
proxy_pid=$!
pids+=("$proxy_pid")
wait_port "$up_port"
wait_port "$ngx_port"
for _ in $(seq 100); do grep -q '^ready' "$work/proxy.out" && break; sleep 0.05; done
grep -q '^ready' "$work/proxy.out" || { cat "$work/proxy.out"; exit 1; }
px_port=$(awk '/^ready/ {print $2}' "$work/proxy.out")

declare -A base=(
  [direct]="http://127.0.0.1:$up_port"
  [nginx]="http://127.0.0.1:$ngx_port"
  [corvane]="http://127.0.0.1:$px_port"
)
order=(direct nginx corvane)

for name in "${order[@]}"; do
  body=$(curl -fsS "${base[$name]}/api/bench/json")
  [[ $body == "$json" ]] || { echo "proxy-bench: $name answered '$body'" >&2; exit 1; }
done

# CPU time (clock ticks) of processes and all their threads.
cpu_ticks() {
  local total=0 t f
  for p in "$@"; do
    for t in /proc/"$p"/task/*/stat; do
      read -r -a f <"$t" || continue
      total=$((total + f[13] + f[14]))
    done
  done
  echo "$total"
}
declare -A cpu_pids=(
  [direct]="$(pgrep -P "${pids[0]}" | tr '\n' ' ')"
  [nginx]="$(pgrep -P "$ngx_master" | tr '\n' ' ')"
  [corvane]="$proxy_pid"
)
declare -A cpu_used reqs_done

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
hwm_kib() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }

# wrk's latency figures carry units; in milliseconds.
to_ms() {
  awk -v v="$1" 'BEGIN {
    n = v + 0; u = v; sub(/^[0-9.]+/, "", u);
    if (u == "us") n /= 1000; else if (u == "s") n *= 1000; else if (u == "m") n *= 60000;
    printf "%.3f", n }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# --- JSON endpoint ------------------------------------------------------------
echo "proxy-bench: JSON endpoint, $ROUNDS rounds of ${DURATION}s, $CONNECTIONS connections"
declare -A rps p99
for name in "${order[@]}"; do
  wrk -t2 -c"$CONNECTIONS" -d2s "${base[$name]}/api/bench/json" >/dev/null  # warm-up
done
for round in $(seq "$ROUNDS"); do
  # Rotate the order so no target always runs first.
  rotated=("${order[@]:$((round % 3))}" "${order[@]:0:$((round % 3))}")
  for name in "${rotated[@]}"; do
    # shellcheck disable=SC2086
    c0=$(cpu_ticks ${cpu_pids[$name]})
    out=$(wrk -t2 -c"$CONNECTIONS" -d"${DURATION}s" --latency "${base[$name]}/api/bench/json")
    # shellcheck disable=SC2086
    c1=$(cpu_ticks ${cpu_pids[$name]})
    cpu_used[$name]=$((${cpu_used[$name]:-0} + c1 - c0))
    reqs_done[$name]=$((${reqs_done[$name]:-0} + $(echo "$out" | awk '/requests in/ {print $1}')))
    errors=$(echo "$out" | awk '/Non-2xx|Socket errors/ {print}')
    [[ -z $errors ]] || echo "  $name round $round: $errors"
    r=$(echo "$out" | awk '/^Requests\/sec:/ {print $2}')
    l=$(to_ms "$(echo "$out" | awk '$1 == "99%" {print $2}')")
    rps[$name]="${rps[$name]:-} $r"
    p99[$name]="${p99[$name]:-} $l"
    printf '  round %d %-8s %10.0f req/s  p99 %8.3f ms\n' "$round" "$name" "$r" "$l"
  done
done
declare -A rps_med p99_med
for name in "${order[@]}"; do
  # shellcheck disable=SC2086
  rps_med[$name]=$(median ${rps[$name]})
  # shellcheck disable=SC2086
  p99_med[$name]=$(median ${p99[$name]})
done

# --- 1 GiB download -------------------------------------------------------------
echo "proxy-bench: ${DOWNLOAD_MB} MiB download"
declare -A mbps
rss_before=$(rss_kib "$proxy_pid")
rss_peak=0
for name in "${order[@]}"; do
  if [[ $name == corvane ]]; then
    (
      peak=0
      while kill -0 "$proxy_pid" 2>/dev/null && [[ ! -f $work/download.done ]]; do
        r=$(rss_kib "$proxy_pid")
        ((r > peak)) && peak=$r
        echo "$peak" >"$work/rss.peak"
        sleep 0.1
      done
    ) &
    sampler=$!
  fi
  speed=$(curl -fsS -o /dev/null -w '%{speed_download}' "${base[$name]}/files/big.bin")
  if [[ $name == corvane ]]; then
    touch "$work/download.done"
    wait "$sampler"
    rss_peak=$(cat "$work/rss.peak")
  fi
  mbps[$name]=$(awk -v s="$speed" 'BEGIN {printf "%.0f", s / 1048576}')
  printf '  %-8s %8s MiB/s\n' "$name" "${mbps[$name]}"
done
rss_after=$(rss_kib "$proxy_pid")
hwm=$(hwm_kib "$proxy_pid")

# --- report --------------------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
echo
echo "== results (medians of $ROUNDS rounds; threads $THREADS; loopback, $(nproc) cores) =="
printf '%-10s %12s %12s %16s %18s\n' "" "req/s" "p99 ms" "download" "server CPU/req"
tick=$(getconf CLK_TCK)
declare -A us_per_req
for name in "${order[@]}"; do
  us_per_req[$name]=$(awk -v c="${cpu_used[$name]}" -v t="$tick" -v r="${reqs_done[$name]}" 'BEGIN {printf "%.1f", c / t * 1e6 / r}')
  printf '%-10s %12.0f %12.3f %10s MiB/s %15s us\n' "$name" "${rps_med[$name]}" "${p99_med[$name]}" "${mbps[$name]}" \
    "${us_per_req[$name]}"
done
echo "(server CPU/req: the upstream for direct, the proxy's own processes otherwise)"
echo
echo "corvane/nginx   req/s $(ratio "${rps_med[corvane]}" "${rps_med[nginx]}")x   p99 $(ratio "${p99_med[corvane]}" "${p99_med[nginx]}")x   download $(ratio "${mbps[corvane]}" "${mbps[nginx]}")x   CPU/req $(ratio "${us_per_req[corvane]}" "${us_per_req[nginx]}")x"
echo "corvane/direct  req/s $(ratio "${rps_med[corvane]}" "${rps_med[direct]}")x   p99 $(ratio "${p99_med[corvane]}" "${p99_med[direct]}")x   download $(ratio "${mbps[corvane]}" "${mbps[direct]}")x"
echo "corvane RSS     before download $((rss_before / 1024)) MiB, peak while streaming $((rss_peak / 1024)) MiB, after $((rss_after / 1024)) MiB, high-water mark $((hwm / 1024)) MiB"
echo
# Numeric comparison a <= b.
le() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a + 0 <= b + 0)}'; }
verdict() { if "$@"; then echo "met"; else echo "MISSED"; fi; }
rps_floor=$(awk -v n="${rps_med[nginx]}" 'BEGIN {printf "%.0f", 0.9 * n}')
echo "target req/s >= 0.9x nginx: $(verdict le "$rps_floor" "${rps_med[corvane]}")"
echo "target p99 <= nginx:        $(verdict le "${p99_med[corvane]}" "${p99_med[nginx]}")"
echo "target flat memory:         $(verdict le "$((rss_peak - rss_before))" 32768) (growth $(((rss_peak - rss_before) / 1024)) MiB while streaming)"
