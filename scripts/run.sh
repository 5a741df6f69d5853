#!/usr/bin/env bash
# Builds everything, starts the platform simulator on loopback and the desktop
# client pointed at it: a window when a display is present, else browser mode.
#   SIM_PORT (default 18080): the simulator; CLIENT_PORT (default 18443): the client's loopback server.
# State (the client's data directory, exports, logs) lives in .run/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

SIM_PORT=${SIM_PORT:-18080}
CLIENT_PORT=${CLIENT_PORT:-18443}
state="$PWD/.run"
mkdir -p "$state/config" "$state/downloads"
export XDG_CONFIG_HOME="$state/config"

# Waits up to $1 tenths of a second for text $2 in file $3.
wait_for_line() {
  for _ in $(seq "$1"); do grep -q "$2" "$3" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

PORT=$SIM_PORT node tools/platform-sim/dist/main.js >"$state/simulator.log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
if ! wait_for_line 300 'listening' "$state/simulator.log"; then
  echo "run: the platform simulator did not start (is port $SIM_PORT free?)" >&2
  cat "$state/simulator.log" >&2
  exit 1
fi

# Point the client at the simulator: the store exists after a first start.
db="$XDG_CONFIG_HOME/corvaneop/enterprise/local.db"
if [[ ! -f $db ]]; then
  CORVANE_SHELL=browser CORVANE_LISTEN=127.0.0.1:0 build/bin/corvane-enterprise >"$state/first-start.log" 2>&1 &
  first=$!
  started=0
  wait_for_line 300 'corvane: ready' "$state/first-start.log" && started=1
  kill -TERM $first 2>/dev/null || true
  wait $first || true
  if ((!started)) || [[ ! -f $db ]]; then
    echo "run: the client did not start" >&2
    cat "$state/first-start.log" >&2
    exit 1
  fi
fi
sqlite3 "$db" "INSERT INTO settings(key, value) VALUES ('server.base', 'http://127.0.0.1:$SIM_PORT')
  ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = CURRENT_TIMESTAMP;"

echo "run: platform simulator on http://127.0.0.1:$SIM_PORT; demo accounts (password Corvane@2024):"
echo "     ops.admin, ent.admin, engineer, station.manager, lab.manager, lab.tech, qc.inspector, viewer, zj.ops, newcomer"
if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
  echo "run: opening the Corvane window"
  CORVANE_LISTEN=127.0.0.1:$CLIENT_PORT build/bin/corvane-enterprise
else
  cat <<TXT
run: no display; serving the console in browser mode. Open it in Chromium with:
  chromium --user-data-dir=$state/chromium --host-resolver-rules="MAP corvane.localhost 127.0.0.1:$CLIENT_PORT" http://corvane.localhost/
Exports are saved to $state/downloads. Press Ctrl+C to stop.
TXT
  CORVANE_SHELL=browser CORVANE_LISTEN=127.0.0.1:$CLIENT_PORT CORVANE_SAVE_TO="$state/downloads" \
    build/bin/corvane-enterprise
fi
