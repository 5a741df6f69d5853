#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it: its exact file
# list, its control fields and dependencies, lintian, and the installed
# program, unpacked into a throw-away root: in browser mode it must print its
# ready line and serve the embedded console with the build's default server;
# in its window (under Xvfb) it must carry the desktop entry's class and icon.
# Needs dpkg-dev, lintian, apt, curl, node, xvfb-run, xdotool and xprop.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
program=
cleanup() {
  [[ -n $program ]] && kill "$program" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "package: FAIL $*" >&2; failures=$((failures + 1)); }
ok() { echo "package: ok $*"; }

deb=$(bash scripts/package.sh "$work")
version=$(node -p 'require("./apps/enterprise/package.json").version')
default_server=$(sed -n 's/^CORVANE_DEFAULT_BUSINESS_SERVER:[A-Z]*=//p' build/CMakeCache.txt)
[[ $(basename "$deb") == "corvane-enterprise_${version}_amd64.deb" ]] || fail "package file name $(basename "$deb")"
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

# ---- contents: exactly these files (no simulator, no tests, nothing else) ----
expected=(
  usr/bin/corvane-enterprise
  usr/share/applications/corvane-enterprise.desktop
  usr/share/doc/corvane-enterprise/changelog.gz
  usr/share/doc/corvane-enterprise/copyright
  usr/share/icons/hicolor/scalable/apps/corvane-enterprise.svg
  usr/share/man/man1/corvane-enterprise.1.gz
  usr/share/metainfo/cn.corvane.enterprise.metainfo.xml
)
for size in 16 32 48 64 128 256; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/corvane-enterprise.png"); done
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort)
if diff <(printf '%s\n' "${expected[@]}" | sort) <(echo "$actual") >"$work/files.diff"; then
  ok "file list (${#expected[@]} files)"
else
  fail "file list differs from the expected one (< expected, > packaged):"; cat "$work/files.diff" >&2
fi
modes=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/corvane-enterprise" {print $1, $2}')
[[ $modes == "-rwxr-xr-x root/root" ]] && ok "program mode and owner" || fail "program mode/owner: $modes"

# ---- control fields ----
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == corvane-enterprise && $(field Version) == "$version" && $(field Architecture) == amd64 ]] &&
  ok "package, version $version, architecture" || fail "control: $(field Package) $(field Version) $(field Architecture)"
depends=$(field Depends)
echo "package: Depends: $depends"
for dep in libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0 libgtk-3-0 libglib2.0-0 libsqlite3-0 libssl3 libmimalloc2.0 libstdc++6 libc6 xdg-utils; do
  sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends" | grep -qxF "$dep" || fail "Depends lacks $dep"
done
# apt resolves them (a simulation: nothing is installed). With package lists
# at hand it starts from an empty system, as on a clean Debian 12, and must
# pull in WebKitGTK; without lists, it resolves against this system.
if compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
  : >"$work/empty-status"
  if apt-get install -s --no-install-recommends -o Dir::State::status="$work/empty-status" "$deb" >"$work/apt.log" 2>&1 &&
    grep -q '^Inst libwebkit2gtk-4.1-0 ' "$work/apt.log" && grep -q '^Inst corvane-enterprise ' "$work/apt.log"; then
    ok "apt on an empty system installs it with $(grep -c '^Inst' "$work/apt.log") packages, WebKitGTK among them"
  else
    fail "apt on an empty system:"; tail -20 "$work/apt.log" >&2
  fi
else
  apt-get install -s --no-install-recommends "$deb" >"$work/apt.log" 2>&1 && ok "apt resolves the dependencies on this system" ||
    { fail "apt cannot resolve the package's dependencies:"; cat "$work/apt.log" >&2; }
fi

# ---- lintian: no error ----
if lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  ok "lintian reports no error ($(grep -c '^W: ' "$work/lintian.log" || true) warnings)"
else
  fail "lintian:"; cat "$work/lintian.log" >&2
fi

# ---- the unpacked program in browser mode ----
dpkg-deb -x "$deb" "$work/root"
mkdir -p "$work/config"
CORVANE_SHELL=browser CORVANE_LISTEN=127.0.0.1:0 XDG_CONFIG_HOME="$work/config" \
  "$work/root/usr/bin/corvane-enterprise" >"$work/out" 2>"$work/err" &
program=$!
for _ in $(seq 300); do grep -q '^corvane: ready http://127.0.0.1:[0-9]*$' "$work/out" && break; sleep 0.1; done
ready=$(grep -o '^corvane: ready http://127.0.0.1:[0-9]*$' "$work/out" || true)
if [[ -z $ready ]]; then
  fail "the installed program printed no ready line; stderr: $(cat "$work/err")"
else
  ok "ready line: $ready"
  origin=${ready#corvane: ready }
  get() { curl -s --max-time 10 -H 'Host: corvane.localhost' "$@"; }
  get "$origin/" | grep -q '<div id="app">' && ok "serves the console's page" || fail "no console page at /"
  asset=$(cd web-dist && ls assets/index-*.js | head -1)
  cmp -s <(get "$origin/$asset") "web-dist/$asset" && ok "serves the built console ($asset)" ||
    fail "/$asset differs from web-dist"
  info=$(get -H 'X-Desktop-Request: 1' "$origin/desktop/info")
  check=$(node -e '
    const d = JSON.parse(process.argv[1]).data || {};
    const want = { version: process.argv[2], server: process.argv[3], clientType: "BUSINESS", name: "Corvane运维平台 · 企业端" };
    const bad = Object.keys(want).filter((k) => d[k] !== want[k]).map((k) => k + "=" + JSON.stringify(d[k]));
    console.log(bad.join(" "));' "$info" "$version" "$default_server" 2>&1) || check="unreadable: $info"
  [[ -z $check ]] && ok "desktop/info: version $version, default server $default_server" || fail "desktop/info: $check"
  [[ -f $work/config/corvaneop/enterprise/local.db ]] && ok "data directory under XDG_CONFIG_HOME" ||
    fail "no local.db in $work/config/corvaneop/enterprise"
fi
kill -TERM "$program" 2>/dev/null || true
status=0; timeout 10 tail --pid="$program" -f /dev/null || status=$?
wait "$program" 2>/dev/null || true
program=
((status == 0)) && ok "stops on SIGTERM" || fail "did not stop within 10 s of SIGTERM"

# ---- the unpacked program's window: class and icon of the desktop entry ----
cat >"$work/window.sh" <<'EOF'
set -u
"$1" >"$2/window.out" 2>"$2/window.err" &
pid=$!
win=$(timeout 60 xdotool search --sync --onlyvisible --name 'Corvane运维平台' | head -1)
if [[ -n $win ]]; then
  xprop -id "$win" WM_CLASS >"$2/wm_class"
  xprop -len 4000000 -id "$win" -notype 32c _NET_WM_ICON >"$2/wm_icon"
fi
kill -TERM $pid; wait $pid
EOF
GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory CORVANE_SHELL=webkit CORVANE_LISTEN=127.0.0.1:0 \
  XDG_CONFIG_HOME="$work/config" timeout 120 xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  bash "$work/window.sh" "$work/root/usr/bin/corvane-enterprise" "$work" || true
class=$(cat "$work/wm_class" 2>/dev/null || true)
[[ $class == 'WM_CLASS(STRING) = "corvane-enterprise", "corvane-enterprise"' ]] &&
  ok "window class matches StartupWMClass" || fail "window class: ${class:-no window}; $(tail -3 "$work/window.err" 2>/dev/null)"
grep -q "^StartupWMClass=corvane-enterprise$" "$work/root/usr/share/applications/corvane-enterprise.desktop" ||
  fail "the desktop entry's StartupWMClass changed"
# _NET_WM_ICON holds width, height, pixels for each size; the entry's icon comes in 16 to 256.
sed 's/^[^=]*= //' "$work/wm_icon" >"$work/wm_icon.values" 2>/dev/null || true
sizes=$(node -e '
  const v = require("fs").readFileSync(process.argv[1], "utf8").split(",").map(Number);
  const sizes = [];
  for (let i = 0; i + 1 < v.length && v[i] > 0 && i + 2 + v[i] * v[i + 1] <= v.length; i += 2 + v[i] * v[i + 1])
    sizes.push(v[i] + "x" + v[i + 1]);
  console.log([...new Set(sizes)].sort((a, b) => parseInt(a) - parseInt(b)).join(" "));' "$work/wm_icon.values" 2>/dev/null || true)
[[ $sizes == "16x16 32x32 48x48 64x64 128x128 256x256" ]] && ok "window icon from the installed theme ($sizes)" ||
  fail "window icon sizes: '${sizes}'"

((failures == 0)) || { echo "package: $failures check(s) failed" >&2; exit 1; }
echo "package: all checks passed"
