#!/bin/sh
# Sets up, builds and runs every test (in $1, default build/, with extra CMake arguments after it).
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh test
dir=${1:-build}
[ $# -gt 0 ] && shift
sh scripts/build.sh "$dir" "$@"
ctest --test-dir "$dir" --no-tests=error --output-on-failure -j"$(nproc)" --timeout 600
