#!/usr/bin/env python3
"""A real project's history through Velsum: points spread over a git repository's first-parent
history are written one after the other into a source folder, as a checkout leaves them (a file
whose bytes did not change is not touched; a changed one is rewritten in place and dated by its
last commit, to the nanosecond; some changed files keep the time stamp they had, as cp -p or tar x
of another copy do), and after each point the runner backs the folder up into a plain and a
zipped archive (a new rule's settings without the smart thinning, unless --smart). Then each archive is restored as of every point's run and compared with that
point's tree byte for byte.

    bench/history.py [--repo DIR] [--points N] [--revision REV] [--parent DIR]

Builds velsum_bench_run and velsum_bench_restore (Release): of the working tree in build-bench
(or $BUILD_DIR), or with --revision of that commit, exported and built once below
$AB_BUILDS (as bench/ab.sh does). Prints one row per archive and point (files, files changed,
changed under a kept time stamp, version files after the run, files restored wrong) and a summary
per archive; exits 1 where any file was restored wrong.
"""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOLS = ["velsum_bench_run", "velsum_bench_restore"]


def git(repo, *args, binary=False):
    out = subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True).stdout
    return out if binary else out.decode()


def build(revision, jobs):
    """The bench directory of a Release build holding both tools."""
    if revision is None:
        source = REPO
        build_dir = os.environ.get("BUILD_DIR", os.path.join(REPO, "build-bench"))
    else:
        commit = git(REPO, "rev-parse", "--verify", revision + "^{commit}").strip()
        root = os.path.join(os.environ.get("AB_BUILDS", os.path.join(tempfile.gettempdir(), "velsum-ab-builds")),
                            commit)
        source = os.path.join(root, "src")
        build_dir = os.path.join(root, "build")
        if not os.path.isdir(source):
            os.makedirs(source)
            archive = subprocess.run(["git", "-C", REPO, "archive", commit], check=True, capture_output=True)
            subprocess.run(["tar", "-x", "-C", source], input=archive.stdout, check=True)
    subprocess.run(["cmake", "-S", source, "-B", build_dir, "-DVELSUM_BENCH=ON", "-DVELSUM_TESTS=OFF",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j%d" % jobs, "--target", *TOOLS], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "bench")


def points_of(repo, count):
    """count commits spread evenly over the first-parent history, oldest first."""
    commits = git(repo, "rev-list", "--first-parent", "--reverse", "HEAD").split()
    if count >= len(commits):
        return commits
    return [commits[round(i * (len(commits) - 1) / (count - 1))] for i in range(count)]


def commit_times(repo, points):
    """For each point, path -> time of the last first-parent commit up to it that changed the path."""
    log = git(repo, "log", "--first-parent", "-m", "--reverse", "--format=%x00%H %ct", "--name-only", points[-1])
    last = {}
    at = {}
    wanted = set(points)
    for entry in log.split("\0")[1:]:
        lines = entry.strip("\n").split("\n")
        commit, seconds = lines[0].split()
        for path in lines[1:]:
            if path:
                last[path] = int(seconds)
        if commit in wanted:
            at[commit] = dict(last)
    return at


def regular_files(root):
    """Paths of the regular files below root, relative, sorted."""
    found = []
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(os.path.relpath(path, root))
    return sorted(found)


def remove_empty_directories(root):
    for directory, _, _ in sorted(os.walk(root), key=lambda entry: -len(entry[0])):
        if directory != root and not os.listdir(directory):
            os.rmdir(directory)


def stamp_ns(path, seconds):
    """A commit time with a fraction of a second of its own, so that nanoseconds count."""
    return seconds * 1_000_000_000 + zlib.crc32(path.encode()) % 1_000_000_000


def replay(tree, source, times, keep_every, point):
    """Brings source to the point's tree as a checkout does; returns (changed, changed under a kept stamp)."""
    changed = kept = 0
    wanted = set(regular_files(tree))
    for path in regular_files(source):
        if path not in wanted:
            os.unlink(os.path.join(source, path))
    remove_empty_directories(source)
    for path in sorted(wanted):
        new = os.path.join(tree, path)
        old = os.path.join(source, path)
        if os.path.exists(old) and filecmp.cmp(new, old, shallow=False):
            continue
        keep = None
        if os.path.exists(old):
            changed += 1
            if zlib.crc32(("%s@%d" % (path, point)).encode()) % keep_every == 0:
                keep = os.stat(old).st_mtime_ns
                kept += 1
        os.makedirs(os.path.dirname(old), exist_ok=True)
        with open(new, "rb") as src, open(old, "wb") as dst:
            shutil.copyfileobj(src, dst)
        mtime = keep if keep is not None else stamp_ns(path, times.get(path, 0))
        os.utime(old, ns=(mtime, mtime))
    return changed, kept


def run_time(tools, archive):
    out = subprocess.run([os.path.join(tools, "velsum_bench_restore"), "--run-time", archive], check=True,
                         capture_output=True, text=True).stdout
    return int(out.strip())


def backup(tools, source, archive, zipped, smart, work):
    runner = os.path.join(tools, "velsum_bench_run")
    rule = os.path.join(archive, "Velsum.rule")
    if not os.path.exists(rule):
        # A new rule's settings (written without a run, its profile in the work directory), the
        # thinning off unless asked for.
        subprocess.run([runner, "--profile", source, archive] + (["--zip"] if zipped else []), check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config")))
        if not smart:
            with open(rule) as file:
                text = file.read()
            with open(rule, "w") as file:
                file.write(text.replace("[ArchiveRule]\n", '[ArchiveRule]\nSmart="false"\n', 1))
    out = subprocess.run([runner, archive], capture_output=True, text=True).stdout
    status = [line.split()[1] for line in out.splitlines() if line.startswith("status ")]
    return status[0] if status else "none"


def version_files(archive):
    return sum(1 for path in regular_files(archive) if not os.path.basename(path).startswith("Velsum."))


def mismatches(tools, archive, date, tree, trees, work):
    """Files restored wrong as of the date: "path (missing)", "path (extra)", or for other bytes
    "path (point N)" with the first point that held them, "path (?)" where none did."""
    out = tempfile.mkdtemp(dir=work)
    try:
        subprocess.run([os.path.join(tools, "velsum_bench_restore"), archive, str(date), out], check=True,
                       capture_output=True)
        want, got = set(regular_files(tree)), set(regular_files(out))
        wrong = ["%s (missing)" % path for path in sorted(want - got)]
        wrong += ["%s (extra)" % path for path in sorted(got - want)]
        for path in sorted(want & got):
            restored = os.path.join(out, path)
            if not filecmp.cmp(os.path.join(tree, path), restored, shallow=False):
                held = [index + 1 for index, other in enumerate(trees)
                        if os.path.isfile(os.path.join(other, path))
                        and filecmp.cmp(os.path.join(other, path), restored, shallow=False)]
                wrong.append("%s (%s)" % (path, "point %d" % held[0] if held else "?"))
        return wrong
    finally:
        shutil.rmtree(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repo", default=REPO, help="the repository whose history is replayed")
    parser.add_argument("--points", type=int, default=30)
    parser.add_argument("--revision", help="build this commit of Velsum instead of the working tree")
    parser.add_argument("--parent", default=tempfile.gettempdir())
    parser.add_argument("--keep-every", type=int, default=4,
                        help="about one changed file in this many keeps its old time stamp")
    parser.add_argument("--smart", action="store_true",
                        help="keep a new rule's smart thinning (it gives a dropped version's dates to the one kept)")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--show", type=int, default=3, help="files restored wrong named per row")
    args = parser.parse_args()

    tools = build(args.revision, args.jobs)
    points = points_of(args.repo, args.points)
    times = commit_times(args.repo, points)
    work = tempfile.mkdtemp(prefix="velsum-history.", dir=args.parent)
    try:
        source = os.path.join(work, "src")
        os.makedirs(source)
        archives = {"plain": os.path.join(work, "plain"), "zipped": os.path.join(work, "zipped")}
        rows = {name: [] for name in archives}
        trees, dates = [], {name: [] for name in archives}
        for index, commit in enumerate(points):
            tree = os.path.join(work, "tree%02d" % index)
            os.makedirs(tree)
            exported = git(args.repo, "archive", commit, binary=True)
            subprocess.run(["tar", "-x", "-C", tree], input=exported, check=True)
            trees.append(tree)
            changed, kept = replay(tree, source, times[commit], args.keep_every, index)
            for name, archive in archives.items():
                # Each run on a two-second slot of its own, after the one before.
                deadline = time.time() + 10
                while dates[name] and time.time() < dates[name][-1] + 2 and time.time() < deadline:
                    time.sleep(0.1)
                status = backup(tools, source, archive, name == "zipped", args.smart, work)
                dates[name].append(run_time(tools, archive))
                rows[name].append([index + 1, commit[:7], len(regular_files(tree)), changed, kept,
                                   version_files(archive), status])
        failed = False
        for name, archive in archives.items():
            print("== %s archive of %s, %d points" % (name, args.repo, len(points)))
            print("%5s %-8s %6s %8s %11s %9s %-8s %s" % ("point", "commit", "files", "changed", "kept stamp",
                                                        "versions", "status", "wrong"))
            total = 0
            for row, tree, date in zip(rows[name], trees, dates[name]):
                wrong = mismatches(tools, archive, date, tree, trees, work)
                total += len(wrong)
                print("%5d %-8s %6d %8d %11d %9d %-8s %d %s" % (*row, len(wrong), ", ".join(wrong[:args.show])))
                failed = failed or bool(wrong) or row[-1] != "Success"
            print("%s: %d points, %d version files, %d files restored wrong" %
                  (name, len(points), rows[name][-1][5], total))
        return 1 if failed else 0
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
