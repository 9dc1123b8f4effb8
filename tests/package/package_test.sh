#!/usr/bin/env bash
# The Debian package end to end: scripts/package builds it, lintian finds no error in it, apt installs it,
# the installed program starts under Xvfb with its icon on its window, and apt removes it again.
# It installs into the machine's /usr, so it runs only as root (CI does), and never touches a Norvane the
# machine already has.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
APP_ID=org.norvane.Norvane

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || skip "installing the package needs root; run scripts/test as root (as CI does) to include this test"
command -v apt-get >/dev/null || skip "no apt-get on this machine"
if dpkg-query -W -f='${Status}' norvane 2>/dev/null | grep -q 'install ok installed'; then
  skip "a norvane package is installed already; this test leaves it alone"
fi
[ -e /usr/bin/norvane ] && skip "/usr/bin/norvane exists outside any package; this test leaves it alone"

work=$(mktemp -d)
installed=0
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  if [ $installed -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 remove --purge -y -q norvane >"$work/remove.log" 2>&1 ||
      { cat "$work/remove.log" >&2; echo "FAILED: apt-get remove norvane" >&2; }
  fi
  rm -rf "$work"
}
trap cleanup EXIT

bash "$ROOT/scripts/package" --prebuilt >"$work/package.log" 2>&1 || { cat "$work/package.log"; fail "scripts/package"; }
deb=$(sed -n 's/^package: \(.*\.deb\)$/\1/p' "$work/package.log")
[ -f "$deb" ] || { cat "$work/package.log"; fail "no .deb made"; }
grep '^package: Depends:' "$work/package.log"

# lintian: errors fail the test; what else it says is shown.
lintian --fail-on error --display-info "$deb" 2>&1 | grep -v 'running with root privileges' | tee "$work/lintian.log" ||
  fail "lintian reports errors"
grep -q '^E:' "$work/lintian.log" && fail "lintian reports errors"

DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "$deb" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install $deb"; }
installed=1
echo "installed: $(dpkg-query -W -f='${Package} ${Version}' norvane)"

[ "$(command -v norvane)" = /usr/bin/norvane ] || fail "norvane is not /usr/bin/norvane on the PATH: $(command -v norvane || true)"
desktop=/usr/share/applications/$APP_ID.desktop
metainfo=/usr/share/metainfo/$APP_ID.metainfo.xml
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate is not clean: $out"
grep -qx 'Exec=norvane' "$desktop" || fail "the desktop entry does not start norvane"
grep -q '^Name\[zh_CN\]=' "$desktop" || fail "the desktop entry has no Chinese name"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
grep -q '<caption xml:lang="zh-CN">' "$metainfo" || fail "no Chinese screenshot caption"
for size in 16 22 24 32 48 64 128 256 512; do
  png=/usr/share/icons/hicolor/${size}x${size}/apps/norvane.png
  [ -f "$png" ] || fail "missing $png"
  got=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$png")
  [ "$got" = "${size}x${size}" ] || fail "$png is $got"
done
[ -f /usr/share/icons/hicolor/scalable/apps/norvane.svg ] || fail "missing the scalable icon"

# The installed program on a display of its own, with private folders: the demonstration feed, no tray.
mkdir -p "$work/home" "$work/config" "$work/run"
chmod 700 "$work/run"
cat >"$work/run.sh" <<'RUN'
set -u
env -u APPDATA HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/run" NO_COLOR=1 \
  norvane >"$WORK/norvane.log" 2>&1 &
echo $! >"$WORK/pid"
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Gotify$' | head -n 1)
[ -n "$wid" ] || { echo "no window"; exit 1; }
xprop -id "$wid" -notype 32c _NET_WM_ICON >"$WORK/icon.txt"
xprop -id "$wid" WM_CLASS >>"$WORK/icon.txt"
kill "$(cat "$WORK/pid")"
wait
exit 0
RUN
WORK="$work" timeout 120 xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/run.sh" ||
  { cat "$work/norvane.log" 2>/dev/null; fail "the installed program showed no window"; }
grep -q "starting norvane v" "$work/norvane.log" || { cat "$work/norvane.log"; fail "the program's log has no start line"; }
# _NET_WM_ICON holds width, height and ARGB pixels for each size: the program's own picture, the blue
# square with the white bell, not a generic one.
python3 - "$work/icon.txt" <<'PY' || fail "the window's _NET_WM_ICON is not the program's icon"
import re, sys
text = open(sys.argv[1]).read()
m = re.search(r"_NET_WM_ICON = ([0-9, ]+)", text)
if not m:
    sys.exit("no _NET_WM_ICON: " + text[:200])
v = [int(x) for x in m.group(1).replace(" ", "").split(",") if x]
sizes, i, pictures = [], 0, {}
while i + 2 <= len(v):
    w, h = v[i], v[i + 1]
    pictures[w] = (w, v[i + 2 : i + 2 + w * h])
    sizes.append("%dx%d" % (w, h))
    i += 2 + w * h
print("window icon sizes:", " ".join(sizes))
if 16 not in pictures or max(pictures) < 64:
    sys.exit("missing sizes")
w, px = pictures[16]
def rgba(x, y):
    p = px[y * w + x]
    return (p >> 16) & 255, (p >> 8) & 255, p & 255, p >> 24
r, g, b, a = rgba(2, 8)
if not (a > 200 and b > r + 80 and b > 150):
    sys.exit("the square at (2, 8) is %r, not the accent blue" % ((r, g, b, a),))
r, g, b, a = rgba(8, 8)
if not (a > 200 and min(r, g, b) > 230):
    sys.exit("the bell at (8, 8) is %r, not white" % ((r, g, b, a),))
if rgba(0, 0)[3] != 0:
    sys.exit("the corner is not transparent")
PY
grep WM_CLASS "$work/icon.txt"

DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 remove --purge -y -q norvane >"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log"; fail "apt-get remove norvane"; }
installed=0
[ ! -e /usr/bin/norvane ] || fail "/usr/bin/norvane is still there after the removal"
[ ! -e "$desktop" ] || fail "$desktop is still there after the removal"
echo "package: built, lintian without errors, installed, started with its icon, removed"
