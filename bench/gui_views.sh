#!/bin/bash
# Times the GUI's views (velsum_bench_views) under Xvfb on generated trees of small files, each
# case in its own process with a fresh HOME, and find -printf over the same trees.
#   bench/gui_views.sh [parent directory]        # default ${TMPDIR:-/tmp}
# Environment: SIZES ("100000 300000") file counts, PER_DIRECTORY (1000), CASES
# ("files sizes wizard"; "engine" times the engine's scans alone; "cancel" times a Run Once's
# Cancel with CANCEL_AHEAD (5000) versions written ahead), LOG_MB (100; 0 for none), REPEATS (1), BUILD_DIR (build-bench),
# KEEP=1 keeps the generated trees (their path is printed), OTHER_BUILD_DIR: the build of another
# version (one made before a change) whose velsum_bench_views runs on the same trees, each case
# right after this build's, its lines marked "other". THREADS ("default") lists the scan thread
# settings to run each case with: "default" leaves VELSUM_THREADS as it is, a number sets it.
# DATES ("") lists file counts for the restore wizard's date list: each such tree's files carry
# as many distinct modification times, over three years, and only the "dates" case runs on it.
# DATES_TIMEOUT (600) seconds bound each such case; a case cut off prints timed_out=1.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
sizes=${SIZES:-"100000 300000"}
per_directory=${PER_DIRECTORY:-1000}
cases=${CASES:-"files sizes wizard"}
log_mb=${LOG_MB:-100}
repeats=${REPEATS:-1}

for tool in xvfb-run python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install xvfb python3" >&2; exit 1; }
done
if [ -z "${BUILD_DIR:-}" ]; then
    cmake -S "$root" -B "$build" -DVELSUM_BENCH=ON -DVELSUM_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j4 --target velsum_bench_views velsum_bench_run >/dev/null
fi
views="$build/bench/velsum_bench_views"
other=${OTHER_BUILD_DIR:+$OTHER_BUILD_DIR/bench/velsum_bench_views}
run="$build/bench/velsum_bench_run"

work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/velsum-views.XXXXXX")
if [ "${KEEP:-0}" != 1 ]; then
    trap 'rm -rf "$work"' EXIT
fi
echo "cores=$(nproc) load=$(cut -d' ' -f1-3 /proc/loadavg) work=$work"

# count files of 100-1100 bytes, per_directory to a directory, two levels deep; with a third
# argument of 1 each file has a modification time of its own, spread over three years.
make_tree() {
    python3 - "$1" "$2" "$per_directory" "${3:-0}" <<'EOF'
import os, random, sys
root, count, per, dated = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1"
random.seed(1)
block = os.urandom(1100)
first = 1700000000
step = 3 * 365 * 86400 // max(count, 1)
for i in range(count):
    d = os.path.join(root, "d%03d" % (i // (per * 10)), "e%02d" % ((i // per) % 10))
    if i % per == 0:
        os.makedirs(d, exist_ok=True)
    path = os.path.join(d, "file%06d.dat" % i)
    with open(path, "wb") as f:
        f.write(block[: 100 + random.randrange(1000)])
    if dated:
        # Even seconds, as the archive's version names keep them.
        t = first + (i * step) // 2 * 2
        os.utime(path, (t, t))
EOF
}

# Runs one case of the views benchmark with a fresh HOME under Xvfb, for at most limit seconds
# when that is set (then killed: a frozen program does not end at SIGTERM).
views_case() {
    local home program label threads
    for threads in ${THREADS:-default}; do
        for program in "$views" $other; do
            label=$([ "$program" = "$views" ] && echo this || echo other)
            home=$(mktemp -d "$work/home.XXXXXX")
            echo -n "$label threads=$threads $1 ${count:-}: "
            if [ "$threads" = default ]; then
                env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" "$root/tests/run_under_xvfb.sh" \
                    timeout -k 10 "${limit:-0}" "$program" "$@" | tr '\n' ' ' ||
                    echo -n "timed_out=1 limit_s=${limit:-0}"
            else
                env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" VELSUM_THREADS="$threads" \
                    "$root/tests/run_under_xvfb.sh" timeout -k 10 "${limit:-0}" "$program" "$@" | tr '\n' ' ' ||
                    echo -n "timed_out=1 limit_s=${limit:-0}"
            fi
            echo
            rm -rf "$home"
        done
    done
}

for count in $sizes; do
    source="$work/src$count"
    archive="$work/arc$count"
    start=$(date +%s.%N)
    make_tree "$source" "$count"
    "$run" --create "$source/" "$archive/" >/dev/null
    echo "tree=$count generated_and_archived_s=$(echo "$(date +%s.%N) - $start" | bc)"
    for ((r = 1; r <= repeats; r++)); do
        for tree in "$source" "$archive"; do
            start=$(date +%s.%N)
            find "$tree" -printf '%p %s %T@\n' >/dev/null
            echo "find $(basename "$tree") s=$(echo "$(date +%s.%N) - $start" | bc)"
        done
        for c in $cases; do
            views_case "$c" "$source" "$archive"
        done
    done
    [ "${KEEP:-0}" = 1 ] || rm -rf "$source" "$archive"
done
for count in ${DATES:-}; do
    source="$work/dated$count"
    archive="$work/datedarc$count"
    start=$(date +%s.%N)
    make_tree "$source" "$count" 1
    "$run" --create "$source/" "$archive/" >/dev/null
    echo "dated_tree=$count generated_and_archived_s=$(echo "$(date +%s.%N) - $start" | bc)"
    for ((r = 1; r <= repeats; r++)); do
        limit=${DATES_TIMEOUT:-600} views_case dates "$source" "$archive"
    done
    [ "${KEEP:-0}" = 1 ] || rm -rf "$source" "$archive"
done
if [ "$log_mb" -gt 0 ]; then
    count=
    for ((r = 1; r <= repeats; r++)); do
        views_case log "$log_mb"
    done
fi
