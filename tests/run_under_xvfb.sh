#!/bin/sh
# Runs a GUI test program inside a private X server (Xvfb) with a fixed backend, theme, locale
# and time zone and a runtime folder of its own, so GUI tests need no display of their own and
# look the same everywhere. Usage: run_under_xvfb.sh program [arguments...]
set -u
runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/velsum-gui-XXXXXX") || exit 1
chmod 700 "$runtime_dir"
trap 'rm -rf "$runtime_dir"' EXIT
started="$runtime_dir/started"

export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GTK_THEME=Adwaita LC_ALL=C.UTF-8 TZ=UTC XDG_RUNTIME_DIR="$runtime_dir"
unset WAYLAND_DISPLAY

# xvfb-run -a takes the first free display from the number given; runs started at the same time
# start from different numbers, and a server that still lost the race is started again.
attempt=1
while :; do
    first=$((($$ * 7 + attempt * 131) % 500 + 100))
    xvfb-run -a -n "$first" -s "-screen 0 1280x1024x24 -nolisten tcp" \
        sh -c 'touch "$0" && exec "$@"' "$started" "$@"
    status=$?
    if [ -e "$started" ] || [ "$attempt" -ge 3 ]; then
        exit "$status"
    fi
    attempt=$((attempt + 1))
done
