#!/bin/sh
# Keeps the machine busy the way a shared CI runner is: one spinning process per core (or the count
# given) for the seconds given, then stops by itself. Run a test beside it to see whether the test
# waits for its state or only hopes to see it in time:
#   scripts/load.sh 600 & (cd build && ctest -R SocketTLS --repeat until-fail:50); kill $!
# Usage: load.sh [seconds (default 300, at most 3600)] [processes (default: the number of cores)]
set -eu
seconds="${1:-300}"
processes="${2:-$(nproc)}"
case "$seconds$processes" in
*[!0-9]* | "") echo "usage: $0 [seconds] [processes]" >&2 && exit 2 ;;
esac
[ "$seconds" -le 3600 ] || seconds=3600

spinners=""
stop() {
    # Only the spinners started here.
    [ -z "$spinners" ] || kill $spinners 2>/dev/null || true
}
trap 'stop; exit 0' INT TERM
trap stop EXIT

i=0
while [ "$i" -lt "$processes" ]; do
    # Each spinner also ends on its own at the deadline, should this script be killed hard.
    timeout "$seconds" sh -c 'while :; do :; done' &
    spinners="$spinners $!"
    i=$((i + 1))
done
wait
