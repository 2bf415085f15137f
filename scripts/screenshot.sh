#!/bin/sh
# Takes the pictures in docs/screenshots/ under Xvfb with a small window manager (so captions and frames
# show), grabbed with ImageMagick's import: the program's main window as it starts (printing the caption
# it found), and through build/bin/tw_window_shot the main window with a long path in its list, the
# about box (also with its hidden picture), and the language dialog in English, German and Turkish.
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
[ -x build/bin/tallyweave ] && [ -x build/bin/tw_window_shot ] || sh scripts/build.sh build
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
  # The window that has the focus once the helper has opened its window, with its frame.
  shot() {
    build/bin/tw_window_shot "$1" $2 &
    helper=$!
    sleep 3
    id=$(xprop -root _NET_ACTIVE_WINDOW | sed -n "s/.*# *\(0x[0-9a-f]*\).*/\1/p")
    frame=$(xwininfo -id "$id" -children | awk "/Parent window id:/ {print \$4; exit}")
    import -window "$frame" "docs/screenshots/$3"
    kill $helper
    echo "docs/screenshots/$3"
  }
  shot long-path "" main-window-long-path.png
  shot about "" about-box.png
  shot about-hidden "" about-box-hidden-picture.png
  shot language "" language-dialog.png
  shot language German language-dialog-german.png
  shot language Turkish language-dialog-turkish.png
'
echo "docs/screenshots/main-window.png"
