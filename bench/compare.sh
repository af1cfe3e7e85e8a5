#!/bin/bash
# Times velsum_bench_run against cp -a, zip -1 and rsync -a on generated trees.
#   bench/compare.sh [work directory]
# Environment: SMALL_FILES (100000), SMALL_MIN_KB (1), SMALL_MAX_KB (16),
#              LARGE_FILES (300), LARGE_MIN_MB (1), LARGE_MAX_MB (64), BUILD_DIR (build-bench),
#              REPEATS (3): each comparison is made that many times, tool and ours in turn,
#              SHAPES ("small large"): the trees to compare on,
#              CASES ("plain zipped unchanged changed"): the comparisons to make on each tree,
#              VELSUM_THREADS (one per core, up to 32): the backup pass's threads,
#              SINGLE (1): also time each of our runs on one thread (VELSUM_THREADS=1).
set -euo pipefail

CASES=${CASES:-plain zipped unchanged changed}
RATIOS1=()

REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$REPO/build-bench}
RUN=$BUILD_DIR/bench/velsum_bench_run

source "$REPO/bench/common.sh"
require_tools "apt-get install rsync zip python3" rsync zip cp python3
build_targets velsum_bench_run

# Only this directory is ever deleted.
PARENT=${1:-${TMPDIR:-/tmp}}
mkdir -p "$PARENT"
WORK=$(mktemp -d "$PARENT/velsum-bench.XXXXXX")
trap 'rm -rf -- "$WORK"' EXIT
echo "work directory: $WORK"
echo "cores: $(nproc), load average at start: $(cut -d' ' -f1-3 /proc/loadavg)," \
    "backup threads: ${VELSUM_THREADS:-one per core, up to 32}; single-threaded runs beside them: ${SINGLE:-1}"

# change_one_percent <dir>: rewrites the start of every hundredth file and moves its time on.
change_one_percent() {
    python3 - "$1" <<'PY'
import os, sys, time
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(sys.argv[1]) for f in fs)
later = time.time() + 60
for path in files[::100]:
    with open(path, "r+b") as f:
        f.write(os.urandom(512))
    os.utime(path, (later, later))
print(len(files[::100]))
PY
}

# ours <label> <files> <args...>: times one run; sets OURS_SECONDS.
ours() {
    local label=$1 files=$2
    shift 2
    local start end out
    start=$(now)
    out=$("$RUN" --log "$WORK/velsum.log" "$@") || { echo "$out"; echo "run failed: $label" >&2; exit 1; }
    end=$(now)
    OURS_SECONDS=$(elapsed "$start" "$end")
    local base peak
    base=$(awk '/^baseline_rss_kb/ {print $2}' <<<"$out")
    peak=$(awk '/^peak_rss_kb/ {print $2}' <<<"$out")
    echo "  velsum $label: ${OURS_SECONDS}s, $(grep '^status' <<<"$out"), peak ${peak} KB," \
        "baseline ${base} KB, $(python3 -c "print(f'{($peak - $base) * 1024 / $files:.0f}')") bytes/file above baseline"
    grep '^counter' <<<"$out" | sed 's/^/    /'
}

# single <label> <files> <args...>: with SINGLE=1 (the default), the same run on one thread
# (VELSUM_THREADS=1); its ratio to the last tool time goes to RATIOS1.
single() {
    [ "${SINGLE:-1}" = 1 ] || return 0
    local label=$1
    shift
    VELSUM_THREADS=1 ours "$label (1 thread)" "$@"
    RATIOS1+=("$(ratio "$OURS_SECONDS" "$TOOL_SECONDS")")
}

# report <label>: the median of the ratios collected in RATIOS (and RATIOS1), and all of them.
report() {
    echo "  RATIO $1: $(median "${RATIOS[@]}") (median of ${RATIOS[*]})"
    if [ "${#RATIOS1[@]}" -gt 0 ]; then
        echo "  RATIO $1, 1 thread: $(median "${RATIOS1[@]}") (median of ${RATIOS1[*]})"
    fi
    RATIOS1=()
}

# wanted <case>: whether CASES holds it.
wanted() { [[ " $CASES " == *" $1 "* ]]; }

# against_rsync <label> <files> <dir> <prepare command...>: REPEATS times, prepares the source,
# then times rsync into the rsync copy and our run of the plain archive.
against_rsync() {
    local label=$1 files=$2 dir=$3
    shift 3
    RATIOS=()
    for ((i = 0; i < REPEATS; i++)); do
        "$@" >/dev/null
        # Version names are dated to two seconds: each run is one that renames every version.
        sleep 2
        tool "rsync -a $label" "$dir" rsync -a "$dir/src/" "$dir/rsync/"
        ours "$label" "$files" "$dir/plain"
        RATIOS+=("$(ratio "$OURS_SECONDS" "$TOOL_SECONDS")")
        if [ "${SINGLE:-1}" = 1 ]; then
            # The same change again, so that the single-threaded run has as much to do.
            "$@" >/dev/null
            sleep 2
            single "$label" "$files" "$dir/plain"
        fi
    done
    report "$label / rsync -a"
}

shape() {
    local count=$2
    local dir=$WORK/$1
    make_tree "$@"

    # The first plain run also makes the archive that the rsync comparisons run again.
    RATIOS=()
    local plainRepeats=$REPEATS
    wanted plain || plainRepeats=1
    for ((i = 0; i < plainRepeats; i++)); do
        rm -rf -- "$dir/cp" "$dir/plain"
        sync -f "$dir"
        if wanted plain; then
            tool "cp -a" "$dir" cp -a "$dir/src" "$dir/cp"
            rm -rf -- "$dir/cp"
            sync -f "$dir"
        fi
        ours "first plain" "$count" --create "$dir/src" "$dir/plain"
        wanted plain && RATIOS+=("$(ratio "$OURS_SECONDS" "$TOOL_SECONDS")")
        if [ "${SINGLE:-1}" = 1 ] && wanted plain; then
            rm -rf -- "$dir/plain1"
            sync -f "$dir"
            single "first plain" "$count" --create "$dir/src" "$dir/plain1"
            rm -rf -- "$dir/plain1"
        fi
    done
    if wanted plain; then
        report "first plain / cp -a"
    fi

    RATIOS=()
    local zippedRepeats=$REPEATS
    wanted zipped || zippedRepeats=0
    for ((i = 0; i < zippedRepeats; i++)); do
        rm -rf -- "$dir/tree.zip" "$dir/zipped"
        sync -f "$dir"
        tool "zip -1 -r -q" "$dir" bash -c 'cd "$1" && zip -1 -r -q "$2" .' _ "$dir/src" "$dir/tree.zip"
        ours "first zipped" "$count" --create "$dir/src" "$dir/zipped" --zip
        RATIOS+=("$(ratio "$OURS_SECONDS" "$TOOL_SECONDS")")
        if [ "${SINGLE:-1}" = 1 ]; then
            rm -rf -- "$dir/zipped1"
            sync -f "$dir"
            single "first zipped" "$count" --create "$dir/src" "$dir/zipped1" --zip
            rm -rf -- "$dir/zipped1"
        fi
    done
    if wanted zipped; then
        report "first zipped / zip -1"
        echo "  sizes: zip $(du -sh "$dir/tree.zip" | cut -f1), velsum zipped $(du -sh "$dir/zipped" | cut -f1)"
        rm -rf -- "$dir/tree.zip" "$dir/zipped"
    fi

    rsync -a "$dir/src/" "$dir/rsync/"
    sync -f "$dir"
    if wanted unchanged; then
        against_rsync "unchanged" "$count" "$dir" true
    fi
    if wanted changed; then
        against_rsync "1% changed" "$count" "$dir" change_one_percent "$dir/src"
    fi
    rm -rf -- "$dir"
}

each_shape
