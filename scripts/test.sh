#!/bin/sh
# Installs what is missing, builds everything and runs every test.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
build="${VELSUM_BUILD_DIR:-build}"
jobs="$(nproc)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVELSUM_TESTS=ON >/dev/null
cmake --build "$build" -j"$jobs"
cd "$build"
exec ctest -j"$jobs" --output-on-failure --timeout 300
