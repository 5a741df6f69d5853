#!/usr/bin/env bash
# WebKitGTK window smoke test under Xvfb, in two stages.
#
# 1. The shell's smoke application: a static page loaded in the real window
#    through the loopback server; it checks the runtime's ready message,
#    held-back scripts, cookies, the save dialog, the position request
#    (granted to the local page), and takes a screenshot.
# 2. The program itself in its window against the platform simulator: the
#    login page must render (a screenshot that is more than a blank
#    background), and a login typed into the window with xdotool must reach
#    the home page (the simulator sees the login and the home page's calls).
#
# Usage: scripts/smoke-webkit.sh [SMOKE_BINARY] [SCREENSHOT.png]
#   SMOKE_BINARY defaults to build/tests/windowshell_webkit_smoke,
#   SCREENSHOT to /tmp/corvane-webkit-smoke.png (the save dialog is shot
#   beside it as *-dialog.png; the program's login and home pages as
#   *-login.png and *-home.png).
# Needs xvfb-run, xdotool, ImageMagick (import, identify, compare), sqlite3 and node.
set -euo pipefail
cd "$(dirname "$0")/.."

# ---- stage 2, inside the virtual display (the script calls itself) ----------
if [[ ${1:-} == --program-window ]]; then
  work=$SMOKE_WORK sim=$SMOKE_SIM shot=$SMOKE_SHOT
  fail() { echo "smoke-webkit: program: FAIL $*" >&2; exit 1; }
  # Waits up to $1 seconds for the command after it to succeed.
  wait_for() {
    local limit=$1; shift
    local end=$((SECONDS + limit))
    until "$@"; do ((SECONDS < end)) || return 1; sleep 0.5; done
  }
  colours() { identify -format '%k' "$1"; }
  # The simulator has answered METHOD PATH with status 200 (request log of its control API).
  served() {
    curl -sf "$sim/__sim/requests?path=$2&method=$1" |
      node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>process.exit(JSON.parse(s).entries.some(e=>e.status===200)?0:1))'
  }
  # The screen has a login page on it: far more colours than a blank window or a loading bar.
  login_rendered() { import -window root "$work/screen.png" && (($(colours "$work/screen.png") > 600)); }
  # Two screenshots in a row are identical: nothing is moving any more.
  settled() {
    import -window root "$work/a.png"; sleep 0.3; import -window root "$work/b.png"
    [[ $(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1) == 0 ]]
  }

  GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory CORVANE_SHELL=webkit CORVANE_LISTEN=127.0.0.1:0 \
    build/bin/corvane-enterprise >"$work/program.out" 2>"$work/program.err" &
  program=$!
  trap 'kill $program 2>/dev/null || true' EXIT
  wait_for 60 grep -q '^corvane: ready http://127.0.0.1:' "$work/program.out" || fail "no ready line; $(cat "$work/program.err")"
  window=$(xdotool search --sync --onlyvisible --name 'Corvane运维平台' | head -1)
  [[ -n $window ]] || fail "no window"
  [[ $(xdotool getwindowname "$window") == 'Corvane运维平台 · 企业端' ]] || fail "window title $(xdotool getwindowname "$window")"

  wait_for 90 login_rendered || fail "the login page did not render (colours: $(colours "$work/screen.png"))"
  wait_for 30 settled || fail "the login page did not settle"
  import -window root "${shot%.png}-login.png"
  n=$(colours "${shot%.png}-login.png")
  echo "smoke-webkit: program: login page rendered ($n colours) ${shot%.png}-login.png"

  # Type the login: from the page background, Tab reaches the theme switch, then the user name.
  xdotool mousemove --window "$window" 20 20 click 1
  xdotool key Tab Tab
  xdotool type --delay 40 engineer
  xdotool key Tab
  xdotool type --delay 40 'Corvane@2024'
  # The slider is finished from the keyboard, then the consent box, the privacy link, the login button.
  xdotool key Tab End Tab space Tab Tab Return

  wait_for 60 served POST /api/auth-service/login || fail "no successful login reached the simulator"
  # Only the signed-in layout asks for the menu and the organisation list.
  wait_for 60 served GET /api/auth-service/menus/user-routes || fail "the home page did not load its menu"
  wait_for 60 served GET /api/auth-service/org-switch/current-user-orgs || fail "the home page header did not load"
  wait_for 30 settled || fail "the home page did not settle"
  import -window root "${shot%.png}-home.png"
  [[ $(compare -metric AE "${shot%.png}-login.png" "${shot%.png}-home.png" null: 2>&1) != 0 ]] || fail "the screen did not change"
  echo "smoke-webkit: program: login typed into the window reached the home page ${shot%.png}-home.png"

  kill -TERM $program
  status=0; wait $program || status=$?
  trap - EXIT
  ((status == 0)) || fail "the program ended with status $status after SIGTERM"
  exit 0
fi

# ---- outside the display ------------------------------------------------------
bin=${1:-build/tests/windowshell_webkit_smoke}
shot=${2:-/tmp/corvane-webkit-smoke.png}
program=build/bin/corvane-enterprise
simulator=tools/platform-sim/dist/main.js
for tool in xvfb-run xdotool import identify compare sqlite3 node curl; do
  command -v "$tool" >/dev/null || { echo "smoke-webkit: $tool is missing" >&2; exit 1; }
done
[[ -x $bin ]] || { echo "smoke-webkit: $bin is not built (target windowshell_webkit_smoke)" >&2; exit 1; }
[[ -x $program ]] || { echo "smoke-webkit: $program is not built" >&2; exit 1; }
[[ -f $simulator ]] || { echo "smoke-webkit: $simulator is not built" >&2; exit 1; }
rm -f "$shot" "${shot%.png}-dialog.png" "${shot%.png}-login.png" "${shot%.png}-home.png"
xvfb=(xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp")

# Stage 1. GTK_USE_PORTAL=0: the save dialog is GTK's own, which xdotool can answer.
status=0
timeout 180 "${xvfb[@]}" env GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory "$bin" "$shot" || status=$?
if ((status == 0)) && [[ -s $shot ]]; then
  echo "smoke-webkit: shell smoke passed; screenshot $shot"
else
  echo "smoke-webkit: FAILED: shell smoke (status $status)" >&2
  exit $((status ? status : 1))
fi

# Stage 2: a simulator, a fresh data directory pointed at it, then the window.
work=$(mktemp -d /tmp/corvane-webkit-smoke.XXXXXX)
sim_pid=
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
PORT=0 node "$simulator" >"$work/simulator.out" 2>&1 &
sim_pid=$!
for _ in $(seq 200); do grep -q 'listening' "$work/simulator.out" && break; sleep 0.1; done
sim=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$work/simulator.out" || true)
[[ -n $sim ]] || { echo "smoke-webkit: FAILED: the simulator did not start: $(cat "$work/simulator.out")" >&2; exit 1; }

# The program creates its store on a first start; then the saved server is set.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"
CORVANE_SHELL=browser CORVANE_LISTEN=127.0.0.1:0 "$program" >"$work/first.out" 2>&1 &
first=$!
for _ in $(seq 300); do grep -q '^corvane: ready' "$work/first.out" && break; sleep 0.1; done
kill -TERM $first; wait $first || true
db=$XDG_CONFIG_HOME/corvaneop/enterprise/local.db
[[ -f $db ]] || { echo "smoke-webkit: FAILED: the program created no store: $(cat "$work/first.out")" >&2; exit 1; }
sqlite3 "$db" "INSERT INTO settings(key, value) VALUES ('server.base', '$sim')
  ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = CURRENT_TIMESTAMP;"

status=0
SMOKE_WORK=$work SMOKE_SIM=$sim SMOKE_SHOT=$shot timeout 300 "${xvfb[@]}" bash "$0" --program-window || status=$?
if ((status == 0)); then
  echo "smoke-webkit: passed"
else
  echo "smoke-webkit: FAILED: program window (status $status)" >&2
  for f in program.out program.err; do [[ -s $work/$f ]] && { echo "--- $f" >&2; tail -20 "$work/$f" >&2; }; done
  exit "$status"
fi
