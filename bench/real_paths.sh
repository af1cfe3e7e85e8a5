#!/bin/bash
# Times the paths a user runs, beside velsum_bench_run, against cp -a and rsync -a:
# the service program's scheduled run (console mode, a profile in a temporary home), Run Once
# of the GUI controller with its progress dialog, `Velsum --restore` and the restore wizard's
# restore (both under an X server of their own).
#   bench/real_paths.sh [work directory]
# Environment: SMALL_FILES (100000), SMALL_MIN_KB (1), SMALL_MAX_KB (16),
#              LARGE_FILES (300), LARGE_MIN_MB (1), LARGE_MAX_MB (64), BUILD_DIR (build-bench),
#              REPEATS (3), SHAPES ("small large"),
#              CASES ("first unchanged restore"): the comparisons to make on each tree,
#              VELSUM_THREADS (one per core): the engine's threads.
set -euo pipefail

CASES=${CASES:-first unchanged restore}

REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$REPO/build-bench}
RUN=$BUILD_DIR/bench/velsum_bench_run
GUI_BENCH=$BUILD_DIR/bench/velsum_bench_gui
SERVICE=$BUILD_DIR/service/VelsumService
VELSUM=$BUILD_DIR/gui/Velsum

source "$REPO/bench/common.sh"
require_tools "apt-get install rsync python3 xvfb" rsync cp python3 Xvfb
build_targets velsum_bench_run velsum_bench_gui VelsumService Velsum

# Only this directory is ever deleted, and only the X server started here is stopped.
PARENT=${1:-${TMPDIR:-/tmp}}
mkdir -p "$PARENT"
WORK=$(mktemp -d "$PARENT/velsum-real.XXXXXX")
XVFB_PID=
cleanup() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf -- "$WORK"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
XVFB_PID=$!
for ((i = 0; i < 100; i++)); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$WORK/display")"
echo "work directory: $WORK, display $DISPLAY"
echo "cores: $(nproc), load average at start: $(cut -d' ' -f1-3 /proc/loadavg)," \
    "engine threads: ${VELSUM_THREADS:-one per core}"

per_file() { python3 -c "print(f'{($2 - $1) * 1024 / $3:.0f}')"; }
wanted() { [[ " $CASES " == *" $1 "* ]]; }

# A home of its own per archive: the data folder with the profile and the program log.
home_of() { echo "$WORK/home-$1"; }
with_home() {
    local home
    home=$(home_of "$1")
    shift
    HOME=$home XDG_CONFIG_HOME=$home/config "$@"
}
# profile <name> <source> <archive>: a profile whose one task runs the archive at once.
profile() { with_home "$1" "$RUN" --profile "$2" "$3" >/dev/null; }

# runner <label> <files> <args...>: velsum_bench_run; sets SECONDS_RUNNER.
runner() {
    local label=$1 files=$2 out
    shift 2
    out=$("$RUN" "$@") || { echo "$out"; echo "runner failed: $label" >&2; exit 1; }
    SECONDS_RUNNER=$(python3 -c "print($(awk '/^elapsed_ms/ {print $2}' <<<"$out") / 1000)")
    echo "  runner $label: ${SECONDS_RUNNER}s (run's thread $(awk '/^thread_cpu_ms/ {print $2}' <<<"$out") ms of processor time), $(grep '^status' <<<"$out")," \
        "$(per_file "$(awk '/^baseline_rss_kb/ {print $2}' <<<"$out")" "$(awk '/^peak_rss_kb/ {print $2}' <<<"$out")" "$files") bytes/file above baseline"
}

# service <label> <files> <name>: the service program in console mode until its log holds the
# end of the archive's run; the time from the run's start line to its end line (polled every
# 10 ms), and the growth of the peak resident set over the run. Sets SECONDS_SERVICE.
service() {
    local label=$1 files=$2 name=$3 home out
    home=$(home_of "$name")
    out=$(python3 - "$SERVICE" "$home" "$files" <<'PY'
import os, signal, subprocess, sys, time
program, home, files = sys.argv[1], sys.argv[2], int(sys.argv[3])
log = os.path.join(home, "config", "Velsum", "Velsum.log")
start_line, end_prefix = "(Bench) rule execution started", "(Bench) rule execution "
seen = os.path.getsize(log) if os.path.exists(log) else 0
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
proc = subprocess.Popen([program, "-c"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def hwm():
    with open("/proc/%d/status" % proc.pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0
started = ended = None
base = peak = 0
status = "?"
limit = time.time() + 3600
while ended is None and time.time() < limit and proc.poll() is None:
    time.sleep(0.01)
    if not os.path.exists(log):
        continue
    with open(log, "rb") as f:
        f.seek(seen)
        text = f.read().decode("utf-8", "replace")
    for line in text.splitlines():
        if start_line in line and started is None:
            started = time.time()
            base = hwm()
        elif started is not None and end_prefix in line and start_line not in line:
            ended = time.time()
            peak = hwm()
            status = line.split(end_prefix, 1)[1].strip()
proc.send_signal(signal.SIGTERM)
proc.wait(timeout=60)
if started is None or ended is None:
    print("failed")
    sys.exit(1)
print("%.3f %s %d %d" % (ended - started, status.replace(" ", "_"), base, peak))
PY
) || { echo "service failed: $label" >&2; exit 1; }
    read -r SECONDS_SERVICE status base peak <<<"$out"
    echo "  service $label: ${SECONDS_SERVICE}s, $status, $(per_file "$base" "$peak" "$files") bytes/file above the start of the run"
}

# run_once <label> <files> <name>: Run Once of the GUI controller; sets SECONDS_GUI.
run_once() {
    local label=$1 files=$2 name=$3 out
    out=$(with_home "$name" "$GUI_BENCH" --run-once 2>/dev/null) ||
        { echo "$out"; echo "Run Once failed: $label" >&2; exit 1; }
    SECONDS_GUI=$(python3 -c "print($(awk '/^elapsed_ms/ {print $2}' <<<"$out") / 1000)")
    echo "  Run Once $label: ${SECONDS_GUI}s (run's thread $(awk '/^thread_cpu_ms/ {print $2}' <<<"$out") ms of processor time)," \
        "$(per_file "$(awk '/^baseline_rss_kb/ {print $2}' <<<"$out")" "$(awk '/^peak_rss_kb/ {print $2}' <<<"$out")" "$files") bytes/file above baseline"
}

# three_paths <label> <files> <dir> [--create]: the runner, the service run and Run Once of the
# same source, each into its own archive; their ratios to the last tool time and to the runner
# go to R_RUNNER, R_SERVICE, R_GUI, S_SERVICE and S_GUI.
three_paths() {
    local label=$1 files=$2 dir=$3
    shift 3
    if [ "${1:-}" = --create ]; then
        runner "$label" "$files" --create "$dir/src" "$dir/runner"
    else
        runner "$label" "$files" "$dir/runner"
    fi
    R_RUNNER+=("$(ratio "$SECONDS_RUNNER" "$TOOL_SECONDS")")
    profile service "$dir/src" "$dir/service"
    service "$label" "$files" service
    R_SERVICE+=("$(ratio "$SECONDS_SERVICE" "$TOOL_SECONDS")")
    S_SERVICE+=("$(ratio "$SECONDS_SERVICE" "$SECONDS_RUNNER")")
    profile gui "$dir/src" "$dir/gui"
    run_once "$label" "$files" gui
    R_GUI+=("$(ratio "$SECONDS_GUI" "$TOOL_SECONDS")")
    S_GUI+=("$(ratio "$SECONDS_GUI" "$SECONDS_RUNNER")")
}

# report_paths <label> <tool>: the medians of the three paths' ratios.
report_paths() {
    echo "  RATIO $1 / $2: runner $(median "${R_RUNNER[@]}"), service $(median "${R_SERVICE[@]}")," \
        "Run Once $(median "${R_GUI[@]}")"
    echo "  RATIO $1 to the runner: service $(median "${S_SERVICE[@]}") (${S_SERVICE[*]})," \
        "Run Once $(median "${S_GUI[@]}") (${S_GUI[*]})"
}

shape() {
    local count=$2
    local dir=$WORK/$1
    make_tree "$@"

    R_RUNNER=() R_SERVICE=() R_GUI=() S_SERVICE=() S_GUI=()
    # The first runs make the archives of the other cases: once when they are not compared.
    local firstRepeats=$REPEATS
    wanted first || firstRepeats=1
    for ((i = 0; i < firstRepeats; i++)); do
        rm -rf -- "$dir/cp" "$dir/runner" "$dir/service" "$dir/gui" "$(home_of service)" "$(home_of gui)"
        sync -f "$dir"
        tool "cp -a" "$dir" cp -a "$dir/src" "$dir/cp"
        rm -rf -- "$dir/cp"
        sync -f "$dir"
        three_paths "first plain" "$count" "$dir" --create
    done
    if wanted first; then
        report_paths "first plain" "cp -a"
    fi

    if wanted unchanged; then
        rsync -a "$dir/src/" "$dir/rsync/"
        sync -f "$dir"
        R_RUNNER=() R_SERVICE=() R_GUI=() S_SERVICE=() S_GUI=()
        for ((i = 0; i < REPEATS; i++)); do
            # Version names are dated to two seconds: each run renames every version.
            sleep 2
            tool "rsync -a unchanged" "$dir" rsync -a "$dir/src/" "$dir/rsync/"
            three_paths "unchanged" "$count" "$dir"
        done
        report_paths "unchanged" "rsync -a"
        rm -rf -- "$dir/rsync"
    fi

    if wanted restore; then
        local R_RESTORE=() R_WIZARD=() start end out
        for ((i = 0; i < REPEATS; i++)); do
            rm -rf -- "$dir/cp" "$dir/restored" "$dir/wizard"
            sync -f "$dir"
            tool "cp -a (restore baseline)" "$dir" cp -a "$dir/src" "$dir/cp"
            rm -rf -- "$dir/cp"
            sync -f "$dir"
            mkdir -p "$dir/restored"
            start=$(now)
            with_home restore "$VELSUM" --restore "$dir/restored" "$dir/runner" >/dev/null 2>&1 ||
                { echo "Velsum --restore failed" >&2; exit 1; }
            end=$(now)
            local seconds
            seconds=$(elapsed "$start" "$end")
            echo "  Velsum --restore: ${seconds}s (the whole program)"
            R_RESTORE+=("$(ratio "$seconds" "$TOOL_SECONDS")")
            rm -rf -- "$dir/restored"
            sync -f "$dir"
            mkdir -p "$dir/wizard"
            out=$(with_home restore "$GUI_BENCH" --wizard-restore "$dir/runner" "$dir/wizard" 2>/dev/null) ||
                { echo "$out"; echo "wizard restore failed" >&2; exit 1; }
            seconds=$(python3 -c "print($(awk '/^elapsed_ms/ {print $2}' <<<"$out") / 1000)")
            echo "  wizard restore: ${seconds}s (scan $(awk '/^scan_ms/ {print $2}' <<<"$out") ms)," \
                "scan peak $(per_file "$(awk '/^baseline_rss_kb/ {print $2}' <<<"$out")" "$(awk '/^scan_peak_rss_kb/ {print $2}' <<<"$out")" "$count") bytes/file," \
                "run peak $(per_file "$(awk '/^baseline_rss_kb/ {print $2}' <<<"$out")" "$(awk '/^peak_rss_kb/ {print $2}' <<<"$out")" "$count") bytes/file above baseline"
            R_WIZARD+=("$(ratio "$seconds" "$TOOL_SECONDS")")
            rm -rf -- "$dir/wizard"
        done
        echo "  RATIO restore / cp -a: Velsum --restore $(median "${R_RESTORE[@]}") (${R_RESTORE[*]})," \
            "wizard $(median "${R_WIZARD[@]}") (${R_WIZARD[*]})"
    fi
    rm -rf -- "$dir" "$(home_of service)" "$(home_of gui)" "$(home_of restore)"
}

each_shape
