#!/bin/sh
# Installs from Debian's packages what a task needs: `run` (build and run the program: the default),
# `test` (also the tests, their oracles, fuzzers and benchmarks) or `package` (also the .deb and the
# checks of its desktop files). Safe to run again.
set -eu
RUN="build-essential cmake ninja-build pkg-config gzip
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  libzip-dev zlib1g-dev libcurl4-openssl-dev libpcre2-dev libssl-dev
  ca-certificates fonts-dejavu-core qt6-wayland qt6-gtk-platformtheme qt6-translations-l10n"
TEST="clang libclang-rt-14-dev libxlsxwriter-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth python3 python3-openpyxl python3-xlrd python3-xlsxwriter libreoffice-calc-nogui"
PACKAGE="dpkg-dev file lintian appstream desktop-file-utils"
case "${1:-run}" in
  run) PKGS="$RUN" ;;
  test) PKGS="$RUN $TEST" ;;
  package) PKGS="$RUN $PACKAGE" ;;
  *) echo "usage: sh scripts/deps.sh [run|test|package]" >&2; exit 2 ;;
esac
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
