#!/bin/sh
# Installs what is missing, builds everything and starts Velsum, the desktop program; without a
# display it says so and starts Velsum Service as a console program on the user's data folder.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
build="${VELSUM_RUN_BUILD_DIR:-build-release}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELSUM_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
program="$build/gui/Velsum"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi
echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set): Velsum needs one."
data="${XDG_CONFIG_HOME:-$HOME/.config}/Velsum"
echo "Velsum Service runs the tasks of $data/Velsum.cf on their schedule and logs to $data/Velsum.log."
echo "Press Ctrl-C to stop it."
exec "$build/service/VelsumService" -c
