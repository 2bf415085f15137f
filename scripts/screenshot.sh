#!/bin/sh
# Takes docs/screenshots/main-window.png: the program under Xvfb with a small window manager (so the
# caption shows), grabbed with ImageMagick's import. Prints the caption it found.
set -eu
cd "$(dirname "$0")/.."
extras=""
for p in imagemagick x11-utils openbox xvfb xauth; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || extras="$extras $p"
done
if [ -n "$extras" ]; then
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $extras
fi
[ -x build/bin/tallyweave ] || sh scripts/build.sh build
mkdir -p docs/screenshots
export TW_SHOT_DIR="$(mktemp -d)"
trap 'rm -rf "$TW_SHOT_DIR"' EXIT
# A fresh configuration folder, so no user's settings show.
XDG_CONFIG_HOME="$TW_SHOT_DIR" xvfb-run -a -s "-screen 0 960x640x24" sh -c '
  openbox >/dev/null 2>&1 &
  sleep 1
  build/bin/tallyweave &
  app=$!
  sleep 3
  id=$(xwininfo -root -tree | awk "/\"KELMORA - Tallyweave\"/ {print \$1; exit}")
  [ -n "$id" ] || { echo "main window not found" >&2; kill $app; exit 1; }
  xwininfo -id "$id" | sed -n "s/^xwininfo: Window id: [^ ]* //p"
  # The frame the window manager puts around our window is its parent: grab it, caption included.
  frame=$(xwininfo -id "$id" -children | awk "/Parent window id:/ {print \$4; exit}")
  import -window "$frame" \
    docs/screenshots/main-window.png
  kill $app
'
echo "docs/screenshots/main-window.png"
