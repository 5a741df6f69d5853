#!/usr/bin/env bash
# Builds everything, starts the platform simulator on loopback and the desktop
# client pointed at it: a window when a display is present, else browser mode.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

SIM_PORT=${SIM_PORT:-18080}
CLIENT_PORT=${CLIENT_PORT:-18443}
state="$PWD/.run"
mkdir -p "$state/config" "$state/downloads"
export XDG_CONFIG_HOME="$state/config"

PORT=$SIM_PORT node tools/platform-sim/dist/main.js >"$state/simulator.log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q 'listening' "$state/simulator.log" 2>/dev/null && break; sleep 0.1; done
grep -q 'listening' "$state/simulator.log" || { cat "$state/simulator.log"; exit 1; }

# Point the client at the simulator: the store exists after a first start.
db="$XDG_CONFIG_HOME/corvaneop/enterprise/local.db"
if [[ ! -f $db ]]; then
  CORVANE_SHELL=browser CORVANE_LISTEN=127.0.0.1:0 build/bin/corvane-enterprise >"$state/first-start.log" 2>&1 &
  first=$!
  for _ in $(seq 100); do grep -q 'corvane: ready' "$state/first-start.log" && break; sleep 0.1; done
  kill -TERM $first; wait $first || true
fi
sqlite3 "$db" "INSERT INTO settings(key, value) VALUES ('server.base', 'http://127.0.0.1:$SIM_PORT')
  ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = CURRENT_TIMESTAMP;"

if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
  echo "run: opening the Corvane window (platform simulator on http://127.0.0.1:$SIM_PORT)"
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
