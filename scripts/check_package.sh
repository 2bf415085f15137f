#!/bin/sh
# Checks the Debian package as a user meets it: builds it (scripts/package.sh), validates its menu
# entry and AppStream record, runs lintian (errors fail, warnings are listed), unpacks it into a clean
# folder and runs the programs from there, and, as root, installs it with apt, runs the installed
# programs from /usr/bin and removes it again.
set -eu
cd "$(dirname "$0")/.."
deb=$(sh scripts/package.sh)
echo "package: $deb"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work"/root/usr/share/applications/*.desktop
appstreamcli validate --no-net --explain "$work"/root/usr/share/metainfo/*.metainfo.xml
# lintian fails on errors only; its warnings are printed for the record.
lintian --fail-on error --tag-display-limit 0 --info "$deb"

# A small combine, checked by reading the result back with the program's own dump.
printf 'name,count\nred,1\n' >"$work/a.csv"
printf 'name,count\nblue,2\n' >"$work/b.csv"
run_programs() {
  bin=$1
  "$bin/tallyweave-cli" --version
  "$bin/tallyweave-cli" combine -o "$work/out.xlsx" "$work/a.csv" "$work/b.csv"
  "$bin/tallyweave-cli" dump "$work/out.xlsx" | grep -q '"blue"'
  QT_QPA_PLATFORM=offscreen "$bin/tallyweave" --version
  # The window, offscreen, with a file from the command line: it has to be still running when ended.
  status=0
  XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen timeout 5 "$bin/tallyweave" "$work/a.csv" || status=$?
  [ "$status" = 124 ] || { echo "the window ended by itself (status $status)" >&2; exit 1; }
  # An installed program keeps its settings in the user's folder, even as root, who could write beside it.
  [ -d "$work/config/KELMORA/Tallyweave" ] || { echo "no settings folder in \$XDG_CONFIG_HOME" >&2; exit 1; }
  rm -rf "$work/config"
  echo "ran $bin/tallyweave and $bin/tallyweave-cli"
}
run_programs "$work/root/usr/bin"
readelf -d "$work/root/usr/bin/tallyweave-cli" | grep 'NEEDED.*libzip'
readelf -d "$work/root/usr/bin/tallyweave" | grep 'NEEDED.*libzip'

if [ "$(id -u)" = 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >/dev/null
  run_programs /usr/bin
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tallyweave >/dev/null
fi
