# Helpers of the benchmark scripts (sourced after REPO and BUILD_DIR are set): the tools they
# need, the Release build, timing, ratios and the generated trees.

# The generated trees and the repeats, unless the caller sets them.
SMALL_FILES=${SMALL_FILES:-100000}
SMALL_MIN_KB=${SMALL_MIN_KB:-1}
SMALL_MAX_KB=${SMALL_MAX_KB:-16}
LARGE_FILES=${LARGE_FILES:-300}
LARGE_MIN_MB=${LARGE_MIN_MB:-1}
LARGE_MAX_MB=${LARGE_MAX_MB:-64}
REPEATS=${REPEATS:-3}
SHAPES=${SHAPES:-small large}

# require_tools <install hint> <tools...>: stops when one is missing.
require_tools() {
    local hint=$1 missing=() tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    if ((${#missing[@]})); then
        echo "missing: ${missing[*]} (install with: $hint)" >&2
        exit 1
    fi
}

# build_targets <targets...>: the Release build of the benchmark tools in BUILD_DIR.
build_targets() {
    cmake -S "$REPO" -B "$BUILD_DIR" -DVELSUM_BENCH=ON -DVELSUM_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD_DIR" -j"$(nproc)" --target "$@" >/dev/null
}

# each_shape: calls the script's shape <name> <files> <min bytes> <max bytes> for each tree in
# SHAPES.
each_shape() {
    local name
    for name in $SHAPES; do
        case $name in
            small) shape small "$SMALL_FILES" $((SMALL_MIN_KB * 1024)) $((SMALL_MAX_KB * 1024)) ;;
            large) shape large "$LARGE_FILES" $((LARGE_MIN_MB * 1048576)) $((LARGE_MAX_MB * 1048576)) ;;
            *) echo "unknown shape: $name (small, large)" >&2; exit 1 ;;
        esac
    done
}

now() { date +%s.%N; }
elapsed() { python3 -c "print(f'{$2 - $1:.3f}')"; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}' if $2 > 0 else 'n/a')"; }
# median <numbers...>
median() { python3 -c "import statistics, sys; print(f'{statistics.median(map(float, sys.argv[1:])):.2f}')" "$@"; }

# gen <dir> <count> <min bytes> <max bytes>: half random, half repeated text per file, so that
# compression has something to do; 1000 files per directory.
gen() {
    python3 - "$@" <<'PY'
import os, random, sys
root, count, lo, hi = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(42)
text = b"Velsum benchmark line of compressible text 0123456789.\n" * 1024
for i in range(count):
    d = os.path.join(root, "d%04d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(d, exist_ok=True)
    size = rng.randint(lo, hi)
    with open(os.path.join(d, "f%06d.dat" % i), "wb") as f:
        left = size
        while left > 0:
            n = min(left, 1 << 20)
            half = n // 2
            f.write(os.urandom(half))
            f.write((text * (1 + (n - half) // len(text)))[: n - half])
            left -= n
PY
}

# tool <label> <destination to flush> <command...>: times the command plus a flush of the
# destination's file system (our run flushes the archive's); sets TOOL_SECONDS.
tool() {
    local label=$1 dest=$2
    shift 2
    local start end
    start=$(now)
    "$@"
    sync -f "$dest"
    end=$(now)
    TOOL_SECONDS=$(elapsed "$start" "$end")
    echo "  $label: ${TOOL_SECONDS}s"
}

# make_tree <name> <count> <min bytes> <max bytes>: the tree $WORK/<name>/src, generated and on
# the disk; says what it holds.
make_tree() {
    local dir=$WORK/$1
    mkdir -p "$dir/src"
    echo "== $1: $2 files of $3-$4 bytes, $REPEATS repeats"
    gen "$dir/src" "$2" "$3" "$4"
    sync -f "$dir"
    echo "  tree: $(du -sh "$dir/src" | cut -f1)"
}
