#!/bin/bash
# A/B of velsum_bench_run between two git revisions: each built (Release) from its own export of
# the revision, one generated tree, each build its own archive, the first run and the unchanged
# run of both taken in turn for ROUNDS rounds, pinned to the same cores; medians, min/max and the
# ratio B/A of wall and processor time.
#   bench/ab.sh <revision A> <revision B> [parent directory]     # default ${TMPDIR:-/tmp}
set -euo pipefail
shopt -s inherit_errexit

if (($# < 2)); then
    echo "usage: bench/ab.sh <revision A> <revision B> [parent directory]" >&2
    exit 2
fi
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=unused
# shellcheck source=bench/common.sh
source "$REPO/bench/common.sh"

ROUNDS=${ROUNDS:-7}
FILES=${FILES:-100000}
CORES=${CORES:-2,3}
JOBS=${JOBS:-3}
# Builds are kept by commit below AB_BUILDS, so a second A/B of the same revision builds nothing.
AB_BUILDS=${AB_BUILDS:-${TMPDIR:-/tmp}/velsum-ab-builds}
require_tools "apt-get install python3 util-linux git" python3 taskset git

# build <revision>: prints the path of that revision's velsum_bench_run, built once.
build() {
    local commit dir
    commit=$(git -C "$REPO" rev-parse --verify "$1^{commit}")
    dir=$AB_BUILDS/$commit
    if [[ ! -x $dir/build/bench/velsum_bench_run ]]; then
        rm -rf "$dir"
        mkdir -p "$dir/src"
        git -C "$REPO" archive "$commit" | tar -x -C "$dir/src"
        cmake -S "$dir/src" -B "$dir/build" -DVELSUM_BENCH=ON -DVELSUM_TESTS=OFF \
            -DCMAKE_BUILD_TYPE=Release >"$dir/cmake.log" 2>&1 || {
            tail -n 20 "$dir/cmake.log" >&2
            exit 1
        }
        cmake --build "$dir/build" -j"$JOBS" --target velsum_bench_run >"$dir/build.log" 2>&1 || {
            tail -n 20 "$dir/build.log" >&2
            exit 1
        }
    fi
    echo "$dir/build/bench/velsum_bench_run"
}

REV_A=$1
REV_B=$2
echo "== building $REV_A and $REV_B (Release, $AB_BUILDS)"
RUN_A=$(build "$REV_A")
RUN_B=$(build "$REV_B")

WORK=$(mktemp -d "${3:-${TMPDIR:-/tmp}}/velsum-ab.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/src"
echo "== tree: $FILES files of ${SMALL_MIN_KB}-${SMALL_MAX_KB} KB"
gen "$WORK/src" "$FILES" $((SMALL_MIN_KB * 1024)) $((SMALL_MAX_KB * 1024))
sync -f "$WORK"
echo "  $(du -sh "$WORK/src" | cut -f1); cores $(nproc), pinned to $CORES; load $(cut -d' ' -f1-3 /proc/loadavg)"

# run <side> <case> <args...>: one pinned run; appends "<side> <case> <wall ms> <cpu ms>".
run() {
    local side=$1 case=$2 out status
    shift 2
    out=$(taskset -c "$CORES" "$@")
    status=$(awk '$1 == "status" { print $2 }' <<<"$out")
    if [[ $status != Success ]]; then
        echo "$side $case: status $status" >&2
        echo "$out" >&2
        exit 1
    fi
    awk -v side="$side" -v case="$case" '
        $1 == "elapsed_ms" { wall = $2 } $1 == "cpu_ms" { cpu = $2 }
        END { print side, case, wall, cpu }' <<<"$out" >>"$WORK/times"
    tail -n 1 "$WORK/times" | sed 's/^/  /'
}

# round <side>: a first run into an empty archive, then the unchanged run of that archive.
round() {
    local side=$1 binary=$2
    rm -rf "$WORK/archive-$side"
    run "$side" first "$binary" --create "$WORK/src" "$WORK/archive-$side"
    run "$side" unchanged "$binary" "$WORK/archive-$side"
}

for ((r = 1; r <= ROUNDS; r++)); do
    echo "== round $r of $ROUNDS (load $(cut -d' ' -f1-3 /proc/loadavg))"
    if ((r % 2)); then
        round A "$RUN_A"
        round B "$RUN_B"
    else
        round B "$RUN_B"
        round A "$RUN_A"
    fi
done
rm -rf "$WORK/archive-A" "$WORK/archive-B"

echo "== A = $REV_A ($(git -C "$REPO" rev-parse --short "$REV_A")), B = $REV_B ($(git -C "$REPO" rev-parse --short "$REV_B")), $ROUNDS rounds"
python3 - "$WORK/times" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
def values(side, case, column):
    return [int(row[column]) / 1000 for row in rows if row[0] == side and row[1] == case]
print(f"{'case':<10} {'time':<5} {'A median [min-max] s':<24} {'B median [min-max] s':<24} B/A")
for case in ("first", "unchanged"):
    for column, name in ((2, "wall"), (3, "cpu")):
        a, b = values("A", case, column), values("B", case, column)
        ma, mb = statistics.median(a), statistics.median(b)
        cell = lambda v, m: f"{m:.2f} [{min(v):.2f}-{max(v):.2f}]"
        print(f"{case:<10} {name:<5} {cell(a, ma):<24} {cell(b, mb):<24} {mb / ma:.2f}")
PY
