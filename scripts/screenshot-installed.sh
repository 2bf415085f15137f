#!/bin/sh
# Takes docs/screenshots/installed-from-menu.png: the installed program (the package of
# scripts/package.sh, installed with apt) started from its menu entry, as the desktop starts it, with
# two files given as "Open with" gives them, under Xvfb with a small window manager whose title bar
# shows the window's icon. Prints the window's class and icon size as the window manager sees them.
set -eu
cd "$(dirname "$0")/.."
desktop=/usr/share/applications/example.tallyweave.Tallyweave.desktop
[ -f "$desktop" ] || { echo "install the package first: apt-get install ./\$(sh scripts/package.sh)" >&2; exit 1; }
extras=""
for p in imagemagick x11-utils openbox xvfb xauth libglib2.0-bin; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || extras="$extras $p"
done
if [ -n "$extras" ]; then
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $extras
fi
export TW_SHOT_DIR="$(mktemp -d)"
trap 'rm -rf "$TW_SHOT_DIR"' EXIT
printf 'name,count\nred,1\n' >"$TW_SHOT_DIR/January.csv"
printf 'name,count\nblue,2\n' >"$TW_SHOT_DIR/February.csv"
mkdir -p docs/screenshots
XDG_CONFIG_HOME="$TW_SHOT_DIR/config" xvfb-run -a -s "-screen 0 960x640x24" sh -c '
  openbox >/dev/null 2>&1 &
  sleep 1
  gio launch "$0" "$TW_SHOT_DIR/January.csv" "$TW_SHOT_DIR/February.csv"
  sleep 3
  id=$(xwininfo -root -tree | awk "/\"KELMORA - Tallyweave\"/ {print \$1; exit}")
  [ -n "$id" ] || { echo "main window not found" >&2; exit 1; }
  xprop -id "$id" WM_CLASS _NET_WM_ICON | cut -c1-80 | sed -n "1,2p"
  frame=$(xwininfo -id "$id" -children | awk "/Parent window id:/ {print \$4; exit}")
  import -window "$frame" docs/screenshots/installed-from-menu.png
  kill $(xprop -id "$id" _NET_WM_PID | awk "{print \$3}")
' "$desktop"
echo "docs/screenshots/installed-from-menu.png"
