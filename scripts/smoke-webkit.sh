#!/usr/bin/env bash
# WebKitGTK window smoke test under Xvfb. Runs the shell's smoke application
# (a static page loaded in the real window through the loopback server; it
# checks the runtime's ready message, held-back scripts, cookies, the save
# dialog, and takes a screenshot), then exits with its status.
#
# Usage: scripts/smoke-webkit.sh [SMOKE_BINARY] [SCREENSHOT.png]
#   SMOKE_BINARY defaults to build/tests/windowshell_webkit_smoke,
#   SCREENSHOT to /tmp/corvane-webkit-smoke.png (the save dialog is shot
#   beside it as *-dialog.png).
# Needs xvfb-run, xdotool and ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=${1:-build/tests/windowshell_webkit_smoke}
shot=${2:-/tmp/corvane-webkit-smoke.png}
[[ -x $bin ]] || { echo "smoke-webkit: $bin is not built (target windowshell_webkit_smoke)" >&2; exit 1; }
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "smoke-webkit: $tool is missing" >&2; exit 1; }
done
rm -f "$shot" "${shot%.png}-dialog.png"

# GTK_USE_PORTAL=0: the save dialog is GTK's own, which xdotool can answer.
status=0
timeout 180 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  env GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 "$bin" "$shot" || status=$?
if ((status == 0)) && [[ -s $shot ]]; then
  echo "smoke-webkit: passed; screenshot $shot"
else
  echo "smoke-webkit: FAILED (status $status)" >&2
  exit $((status ? status : 1))
fi
