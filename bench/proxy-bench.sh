#!/usr/bin/env bash
# Benchmarks the program's API proxy as a user runs it: build/bin/corvane-enterprise
# in browser mode, driven through its loopback server with the requests the
# console sends (Host "corvane.localhost", a bearer token, the server stamp),
# against nginx as an equivalent keep-alive reverse proxy with the same
# number of workers, and against the upstream directly. In one run:
#   - a small JSON endpoint under wrk: requests/s, p50 and p99 latency, the
#     server's CPU time per request (medians of the rounds, with the spread);
#   - a 1 GiB download through each: throughput, and the program's memory
#     while it streams.
# The upstream is an unprivileged nginx serving both endpoints.
#
# Environment: PROGRAM (default build/bin/corvane-enterprise, built when
# missing), DURATION (s per wrk run, 8), CONNECTIONS (64), ROUNDS (3),
# THREADS (I/O threads of the program and nginx's workers; default the
# program's own: one per hardware thread, at least 2), DOWNLOAD_MB (1024),
# PERF_OUT (a file: the program's first JSON round is recorded there with
# `perf record`, for `perf report -i FILE`).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

PROGRAM=${PROGRAM:-$root/build/bin/corvane-enterprise}
DURATION=${DURATION:-8}
CONNECTIONS=${CONNECTIONS:-64}
ROUNDS=${ROUNDS:-3}
THREADS=${THREADS:-$(($(nproc) > 2 ? $(nproc) : 2))}
DOWNLOAD_MB=${DOWNLOAD_MB:-1024}

# The load generators and the peer proxy come from the distribution.
missing=()
command -v nginx >/dev/null || missing+=(nginx)
command -v wrk >/dev/null || missing+=(wrk)
command -v sqlite3 >/dev/null || missing+=(sqlite3)
command -v curl >/dev/null || missing+=(curl)
if ((${#missing[@]})); then
  echo "proxy-bench: installing ${missing[*]}"
  sudo_cmd=(); [[ $EUID -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [[ ! -x $PROGRAM ]]; then
  echo "proxy-bench: building the program"
  bash scripts/build.sh >/dev/null
fi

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

# nginx as the peer proxy: a keep-alive upstream pool per worker, no
# buffering (the program flushes every chunk), the same header work in spirit.
cat >"$work/px/nginx.conf" <<EOF
$user_line
worker_processes $THREADS;
daemon off;
pid $work/px/nginx.pid;
error_log $work/px/logs/error.log warn;
events { worker_connections 4096; }
http {
  $common_http
  upstream platform { server 127.0.0.1:$up_port; keepalive 64; }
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
up_master=$!
pids+=("$up_master")
nginx -p "$work/px" -c "$work/px/nginx.conf" -e "$work/px/logs/error.log" &
ngx_master=$!
pids+=("$ngx_master")
wait_port "$up_port"
wait_port "$ngx_port"

# The program, with the upstream as its saved server: a first start creates
# its store, the setting goes in as the e2e harness puts it, then the real start.
upstream="http://127.0.0.1:$up_port"
mkdir -p "$work/config" "$work/downloads"
start_program() {
  CORVANE_SHELL=browser CORVANE_LISTEN=127.0.0.1:0 XDG_CONFIG_HOME="$work/config" \
    CORVANE_SAVE_TO="$work/downloads" CORVANE_OPEN_URL="log:$work/opened.log" CORVANE_IO_THREADS="$THREADS" \
    "$PROGRAM" >"$work/program.out" 2>"$work/program.err" &
  program_pid=$!
  for _ in $(seq 200); do
    grep -q '^corvane: ready' "$work/program.out" && return 0
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "proxy-bench: the program did not start" >&2
  cat "$work/program.err" >&2
  exit 1
}
start_program
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
sqlite3 "$work/config/corvaneop/enterprise/local.db" \
  "INSERT INTO settings(key, value) VALUES ('server.base', '$upstream') ON CONFLICT(key) DO UPDATE SET value = excluded.value;"
start_program
pids+=("$program_pid")
px_port=$(sed -nE 's/^corvane: ready http:\/\/127\.0\.0\.1:([0-9]+)$/\1/p' "$work/program.out")

# Every target gets the console's request: local authority, token, stamp.
headers=(-H "Host: corvane.localhost" -H "Authorization: Bearer bench-token" -H "X-Desktop-Server: $upstream")
declare -A base=(
  [direct]="http://127.0.0.1:$up_port"
  [nginx]="http://127.0.0.1:$ngx_port"
  [program]="http://127.0.0.1:$px_port"
)
order=(direct nginx program)

for name in "${order[@]}"; do
  body=$(curl -fsS "${headers[@]}" "${base[$name]}/api/bench/json")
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
  [direct]="$(pgrep -P "$up_master" | tr '\n' ' ')"
  [nginx]="$(pgrep -P "$ngx_master" | tr '\n' ' ')"
  [program]="$program_pid"
)

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# wrk's latency figures carry units; in milliseconds.
to_ms() {
  awk -v v="$1" 'BEGIN {
    n = v + 0; u = v; sub(/^[0-9.]+/, "", u);
    if (u == "us") n /= 1000; else if (u == "s") n *= 1000; else if (u == "m") n *= 60000;
    printf "%.3f", n }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# "min–max" of the rounds.
spread() { printf '%s\n' "$@" | sort -g | awk -v f="$SPREAD_FORMAT" 'NR==1 {lo=$1} {hi=$1} END {printf f "-" f, lo, hi}'; }

# --- JSON endpoint ------------------------------------------------------------
echo "proxy-bench: load $(cut -d' ' -f1-3 /proc/loadavg); JSON endpoint, $ROUNDS rounds of ${DURATION}s, $CONNECTIONS connections, $THREADS threads"
declare -A rps p50 p99 cpu
for name in "${order[@]}"; do
  wrk -t2 -c"$CONNECTIONS" -d2s "${headers[@]}" "${base[$name]}/api/bench/json" >/dev/null  # warm-up
done
for round in $(seq "$ROUNDS"); do
  # Rotate the order so no target always runs first.
  rotated=("${order[@]:$((round % 3))}" "${order[@]:0:$((round % 3))}")
  for name in "${rotated[@]}"; do
    # shellcheck disable=SC2086
    c0=$(cpu_ticks ${cpu_pids[$name]})
    perf_pid=""
    if [[ -n ${PERF_OUT:-} && $name == program && $round == 1 ]]; then
      perf record -q -F 999 -g -o "$PERF_OUT" -p "$program_pid" -- sleep "$DURATION" 2>/dev/null &
      perf_pid=$!
    fi
    out=$(wrk -t2 -c"$CONNECTIONS" -d"${DURATION}s" --latency "${headers[@]}" "${base[$name]}/api/bench/json")
    [[ -z $perf_pid ]] || wait "$perf_pid"
    # shellcheck disable=SC2086
    c1=$(cpu_ticks ${cpu_pids[$name]})
    done_reqs=$(echo "$out" | awk '/requests in/ {print $1}')
    errors=$(echo "$out" | awk '/Non-2xx|Socket errors/ {print}')
    [[ -z $errors ]] || echo "  $name round $round: $errors"
    r=$(echo "$out" | awk '/^Requests\/sec:/ {print $2}')
    l50=$(to_ms "$(echo "$out" | awk '$1 == "50%" {print $2}')")
    l99=$(to_ms "$(echo "$out" | awk '$1 == "99%" {print $2}')")
    us=$(awk -v c=$((c1 - c0)) -v t="$(getconf CLK_TCK)" -v r="$done_reqs" 'BEGIN {printf "%.1f", c / t * 1e6 / r}')
    rps[$name]="${rps[$name]:-} $r"
    p50[$name]="${p50[$name]:-} $l50"
    p99[$name]="${p99[$name]:-} $l99"
    cpu[$name]="${cpu[$name]:-} $us"
    printf '  round %d %-8s %10.0f req/s  p50 %7.3f ms  p99 %7.3f ms  %6.1f us CPU/req\n' "$round" "$name" "$r" "$l50" "$l99" "$us"
  done
done

# --- 1 GiB download -------------------------------------------------------------
echo "proxy-bench: ${DOWNLOAD_MB} MiB download"
declare -A mbps
rss_before=$(rss_kib "$program_pid")
rss_peak=0
for name in "${order[@]}"; do
  if [[ $name == program ]]; then
    (
      peak=0
      while kill -0 "$program_pid" 2>/dev/null && [[ ! -f $work/download.done ]]; do
        r=$(rss_kib "$program_pid")
        ((r > peak)) && peak=$r
        echo "$peak" >"$work/rss.peak"
        sleep 0.1
      done
    ) &
    sampler=$!
  fi
  speed=$(curl -fsS "${headers[@]}" -o /dev/null -w '%{speed_download}' "${base[$name]}/files/big.bin")
  if [[ $name == program ]]; then
    touch "$work/download.done"
    wait "$sampler"
    rss_peak=$(cat "$work/rss.peak")
  fi
  mbps[$name]=$(awk -v s="$speed" 'BEGIN {printf "%.0f", s / 1048576}')
  printf '  %-8s %8s MiB/s\n' "$name" "${mbps[$name]}"
done
rss_after=$(rss_kib "$program_pid")

# --- report --------------------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
declare -A m_rps m_p50 m_p99 m_cpu
echo
echo "== medians of $ROUNDS rounds [min-max]; $THREADS threads; loopback, $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg) =="
printf '%-8s %22s %26s %26s %22s %12s\n' "" "req/s" "p50 ms" "p99 ms" "CPU/req us" "download"
for name in "${order[@]}"; do
  # shellcheck disable=SC2086
  {
    m_rps[$name]=$(median ${rps[$name]})
    m_p50[$name]=$(median ${p50[$name]})
    m_p99[$name]=$(median ${p99[$name]})
    m_cpu[$name]=$(median ${cpu[$name]})
    printf '%-8s %8.0f %-13s %8.3f %-17s %8.3f %-17s %6.1f %-15s %6s MiB/s\n' "$name" \
      "${m_rps[$name]}" "[$(SPREAD_FORMAT=%.0f spread ${rps[$name]})]" \
      "${m_p50[$name]}" "[$(SPREAD_FORMAT=%.3f spread ${p50[$name]})]" \
      "${m_p99[$name]}" "[$(SPREAD_FORMAT=%.3f spread ${p99[$name]})]" \
      "${m_cpu[$name]}" "[$(SPREAD_FORMAT=%.1f spread ${cpu[$name]})]" "${mbps[$name]}"
  }
done
echo "(CPU/req: the upstream's workers for direct, nginx's workers, the program's threads)"
echo
echo "program/nginx   req/s $(ratio "${m_rps[program]}" "${m_rps[nginx]}")x   p99 $(ratio "${m_p99[program]}" "${m_p99[nginx]}")x   download $(ratio "${mbps[program]}" "${mbps[nginx]}")x   CPU/req $(ratio "${m_cpu[program]}" "${m_cpu[nginx]}")x"
echo "program memory  before download $((rss_before / 1024)) MiB, peak while streaming $((rss_peak / 1024)) MiB, after $((rss_after / 1024)) MiB"
