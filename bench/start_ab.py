"""The fixed cost of a run, for comparing builds (a link or a way of starting
children): alternating rounds of each build's ruvane on an empty point with the
stand-in mailer (bench.py's Point), and of each build's ruvane with its
bt-binkd against a boss nobody answers for (a closed port on loopback, one
attempt, as call.py sets it up).

    python3 bench/start_ab.py --build old/build --build build/bench [--rounds 300]

Each --build is a build folder holding ruvane and bt-binkd/bt-binkd. Prints
the median wall time of each case per build, and each build's medians against
the first build's.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

import bench
import call


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", action="append", required=True)
    ap.add_argument("--rounds", type=int, default=300)
    ap.add_argument("--baselines", default=None)
    args = ap.parse_args()
    binkd = call.find_binkd()
    if binkd is None:
        sys.exit("binkd is not installed")
    builds = [os.path.abspath(b) for b in args.build]
    work = tempfile.mkdtemp(prefix="start-ab-")
    tools = {"work": work}
    bdir = bench.build_baselines(args.baselines or os.path.join(work, "baselines"))
    for name in bench.BASELINES:
        tools[name] = os.path.join(bdir, name)
    shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else work
    root = tempfile.mkdtemp(prefix="start-ab-", dir=shm)
    walls = {(b, case): [] for b in builds for case in ("empty", "unreachable")}
    try:
        dead = call.free_port()
        points, sides = {}, {}
        for i, b in enumerate(builds):
            own = dict(tools, ruvane=os.path.join(b, "ruvane"))
            points[b] = (own, bench.Point(os.path.join(root, "empty%d" % i), own))
            sides[b] = call.Sides(os.path.join(root, "dead%d" % i), own,
                                  os.path.join(b, "bt-binkd", "bt-binkd"), binkd, None, dead_port=dead)
        for r in range(args.rounds):
            order = builds[r % len(builds):] + builds[:r % len(builds)]
            for b in order:
                own, point = points[b]
                walls[(b, "empty")].append(point.run(own).wall)
                sides[b].prepare_program()
                walls[(b, "unreachable")].append(sides[b].run_program().wall)
    finally:
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    first = builds[0]
    for case in ("empty", "unreachable"):
        base = statistics.median(walls[(first, case)])
        for b in builds:
            m = statistics.median(walls[(b, case)])
            print("%-12s %-40s %7.3f ms  %.3f x" % (case, b, m * 1000, m / base))


if __name__ == "__main__":
    main()
