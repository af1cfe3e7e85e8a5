#!/bin/sh
# Installs what is missing, builds everything and starts the Velsum program.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
build="${VELSUM_RUN_BUILD_DIR:-build-release}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELSUM_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
program="$build/gui/Velsum"
if [ -x "$program" ]; then
  exec "$program" "$@"
fi
echo "Everything is built; the Velsum program is not part of this build yet, so nothing was started."
