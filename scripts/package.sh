#!/bin/sh
# Builds the Debian package in $1 (default build-package/): an optimised build with Debian's hardening
# flags, installed under /usr, stripped, its dependencies read off the libraries it links. Prints the
# package's path.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh package
dir=${1:-build-package}
sh scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_BUILD_TESTS=OFF -DTW_BUILD_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >&2
rm -f "$dir"/tallyweave_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/tallyweave_*.deb
