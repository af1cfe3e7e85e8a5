#!/bin/bash
# What other accounts' locks cost a run of root's: one tree of FILES small files (root's, 0644)
# backed up into a fresh archive, unlocked and then with every file locked by nobody (readers'
# locks, which keep nothing out), each beside UNRELATED locks of nobody's on other files; then a
# run of the same tree with only 20 files locked beside the unrelated locks. Rounds alternate
# (REPEATS, default 3); each prints its elapsed_ms and the ratio to the unlocked run of its round.
# With RANGES=N the unrelated locks are N POSIX locks on each of UNRELATED/N files, as a busy
# server's table lists them (UNRELATED=300000 RANGES=1000: 300,000 locks on 300 files).
#   sudo bench/locked_tree.sh [parent directory]     # default ${TMPDIR:-/tmp}
set -euo pipefail

FILES=${FILES:-10000}
UNRELATED=${UNRELATED:-40000}
RANGES=${RANGES:-0}
REPEATS=${REPEATS:-3}
# One holder process per share of files, below the hard descriptor limit.
SHARE=10000
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
[ "$(id -u)" -eq 0 ] || { echo "run as root: the locks are nobody's" >&2; exit 2; }

cmake -S "$root" -B "$build" -DVELSUM_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target velsum_bench_run velsum_bench_hold_locks >/dev/null
run=$build/bench/velsum_bench_run
hold=$build/bench/velsum_bench_hold_locks

work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/velsum-locks.XXXXXX")
holders=()
cleanup() {
    for fd in "${holders[@]}"; do exec {fd}>&-; done 2>/dev/null || true
    wait
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

# folder count: count files of a line each
make_files() {
    mkdir -p "$1"
    for ((i = 0; i < $2; i++)); do echo "file $i of $1" >"$1/f$i"; done
    chmod 644 "$1"/*
}
make_files "$work/src" "$FILES"
mkdir -p "$work/few"
for ((i = 0; i < 20; i++)); do cp "$work/src/f$i" "$work/few/"; done
# Files (and holders) of the unrelated locks: one lock a file, or RANGES.
unrelatedFiles=$((RANGES > 0 ? (UNRELATED + RANGES - 1) / RANGES : UNRELATED))
for ((share = 0; share * SHARE < unrelatedFiles; share++)); do
    count=$((unrelatedFiles - share * SHARE < SHARE ? unrelatedFiles - share * SHARE : SHARE))
    make_files "$work/other$share" "$count"
    chown nobody "$work/other$share"/*
done

# Starts a holder of nobody's over the folders; it holds until its input is closed.
start_holder() {
    local fifo=$work/hold$RANDOM$RANDOM
    mkfifo "$fifo"
    (ulimit -n $((SHARE + 64)); runuser -u nobody -- "$hold" "$@" <"$fifo" >"$fifo.out" 2>&1) &
    exec {fd}>"$fifo"
    holders+=("$fd")
    for ((wait = 0; wait < 600; wait++)); do
        grep -q '^held' "$fifo.out" 2>/dev/null && return 0
        sleep 0.5
    done
    echo "holder of $* never held its locks: $(cat "$fifo.out")" >&2
    exit 1
}
stop_holders() {
    for fd in "${holders[@]}"; do exec {fd}>&-; done
    holders=()
    wait
}
start_unrelated() {
    for ((share = 0; share * SHARE < unrelatedFiles; share++)); do
        if ((RANGES > 0)); then start_holder --ranges "$RANGES" "$work/other$share"; else start_holder "$work/other$share"; fi
    done
}

# elapsed_ms of a fresh run of the source folder
timed_run() {
    local archive=$work/archive$RANDOM$RANDOM
    "$run" --create "$1" "$archive" | awk '/^status/ {s=$2} /^elapsed_ms/ {e=$2} END {print e, s}'
    rm -rf "$archive"
}

echo "cores $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg), files $FILES, unrelated locks $UNRELATED (ranges $RANGES)"
for ((round = 1; round <= REPEATS; round++)); do
    read -r unlocked status <<<"$(timed_run "$work/src")"
    echo "round $round unlocked            elapsed_ms $unlocked ($status)"
    start_unrelated
    start_holder "$work/src"
    read -r locked status <<<"$(timed_run "$work/src")"
    stop_holders
    echo "round $round all locked + unrelated elapsed_ms $locked ($status) ratio $(awk "BEGIN {printf \"%.2f\", $locked / $unlocked}")"
    read -r unlockedFew status <<<"$(timed_run "$work/few")"
    start_unrelated
    start_holder "$work/few"
    read -r few status <<<"$(timed_run "$work/few")"
    stop_holders
    echo "round $round 20 locked + unrelated  elapsed_ms $few ($status), unlocked $unlockedFew"
done
