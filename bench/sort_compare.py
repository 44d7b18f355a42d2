#!/usr/bin/env python3
"""The sorting per received file, two builds of ruvane and the sorting's minimal
program (bench/minimal/sort.cpp) on bench.py's fixture (half mail, a tenth of the
others with an older file), each above its empty point:

  sort_compare.py strace|callgrind|wall --before EXE --after EXE --where DIR
                  [--files N] [--rounds R] [--mixed]

strace: system calls per file (strace -c -f), by call; callgrind: user-space
instructions per file; wall: alternating runs in rotating order, medians of
the per-file times and of their ratios within each round. A measurement, never
a test.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["strace", "callgrind", "wall"])
    ap.add_argument("--before", required=True)
    ap.add_argument("--after", required=True)
    ap.add_argument("--where", required=True, help="folder for the fixture (its file system is measured)")
    ap.add_argument("--files", type=int, default=10000)
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--mixed", action="store_true", help="received names in mixed case")
    a = ap.parse_args()

    work = tempfile.mkdtemp(prefix="sortcmp-")
    base = bench.build_baselines(os.path.join(work, "baselines"))
    tools = {k: os.path.join(base, k) for k in bench.BASELINES}
    tools["work"] = work
    point = bench.Point(tempfile.mkdtemp(prefix="sort-", dir=a.where), tools)
    env = {"RUVANE_HOME": point.home, "BENCH_SLEEP_MS": "0",
           "BENCH_FLOW": os.path.join(point.outbound, bench.FLOW_NAME),
           "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
    sides = [("before", [a.before, bench.SERVER, point.xp, point.bt]),
             ("after", [a.after, bench.SERVER, point.xp, point.bt]),
             ("minimal", [tools["sort"], point.inbound, point.files])]
    n = a.files

    def strace(cmd, k):
        bench.fill_sort(point, k, a.mixed)
        out = os.path.join(work, "strace.out")
        subprocess.run(["strace", "-f", "-c", "-o", out] + cmd, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=False)
        calls = {}
        for line in open(out):
            m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(\d+\s+)?(\w+)$", line)
            if m and m.group(3) != "total":
                calls[m.group(3)] = int(m.group(1))
        return calls

    def callgrind(cmd, k):
        bench.fill_sort(point, k, a.mixed)
        out = os.path.join(work, "callgrind.out")
        r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd, env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           text=True, check=False)
        return int(re.search(r"Collected : (\d+)", r.stderr).group(1))

    try:
        if a.mode == "strace":
            for name, cmd in sides:
                full, empty = strace(cmd, n), strace(cmd, 0)
                diff = {c: full.get(c, 0) - empty.get(c, 0) for c in set(full) | set(empty)}
                shown = ", ".join("%s %d" % (c, d) for c, d in sorted(diff.items(), key=lambda x: -x[1]) if d)
                print("%-7s %.3f calls per file: %s" % (name, sum(diff.values()) / n, shown))
        elif a.mode == "callgrind":
            for name, cmd in sides:
                full, empty = callgrind(cmd, n), callgrind(cmd, 0)
                print("%-7s %.0f instructions per file (run %d, empty point %d)" % (name, (full - empty) / n,
                                                                                     full, empty))
        else:
            kinds = [((name, k), lambda k=k: bench.fill_sort(point, k, a.mixed),
                      lambda cmd=cmd: bench.measure(tools, cmd, env=env).wall, a.rounds)
                     for name, cmd in sides for k in (n, 0)]
            res = bench.run_alternating(a.rounds, kinds)
            per = {name: [(res[(name, n)][i] - res[(name, 0)][i]) / n * 1e6 for i in range(a.rounds)]
                   for name, _ in sides}

            def ratio(x, y):
                return statistics.median([per[x][i] / per[y][i] for i in range(a.rounds)])

            for name, _ in sides:
                print("%-7s %.2f us per file (median of %d)" % (name, statistics.median(per[name]), a.rounds))
            print("after/before %.3f, before/minimal %.3f, after/minimal %.3f" % (
                ratio("after", "before"), ratio("before", "minimal"), ratio("after", "minimal")))
    finally:
        point.remove()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
