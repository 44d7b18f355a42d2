"""The call's small-files case alone, for comparing builds of bt-binkd:
alternating rounds of ruvane with each given bt-binkd and of plain binkd
(the other side of bench/call.py), each run under an optional wrapper command
(perf, strace, valgrind; an absolute path, as the measure tool takes no
search path).

    python3 bench/call_ab.py --ruvane build/bench/ruvane \\
        --bt-binkd old/bt-binkd --bt-binkd build/bench/bt-binkd/bt-binkd \\
        [--rounds 9] [--files 2000] [--size 2048] [-- /usr/bin/perf record -o /tmp/p.{run}.data --]

"{run}" in the wrapper becomes "<kind>.<round>" (kind: prog0, prog1, binkd).
Prints one line per run and the medians of the ratios within a round.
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
    ap.add_argument("--ruvane", action="append", required=True,
                    help="one for all bt-binkd builds, or one each, in their order")
    ap.add_argument("--bt-binkd", action="append", required=True)
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--files", type=int, default=2000)
    ap.add_argument("--size", type=int, default=2048)
    ap.add_argument("--baselines", default=None)
    ap.add_argument("wrapper", nargs="*")
    args = ap.parse_args()
    binkd = call.find_binkd()
    if binkd is None:
        sys.exit("binkd is not installed")
    work = tempfile.mkdtemp(prefix="call-ab-")
    tools = {"work": work}
    ruvanes = [os.path.abspath(p) for p in args.ruvane]
    bdir = bench.build_baselines(args.baselines or os.path.join(work, "baselines"))
    for name in bench.BASELINES:
        tools[name] = os.path.join(bdir, name)
    progs = [os.path.abspath(p) for p in args.bt_binkd]
    if len(ruvanes) == 1:
        ruvanes = ruvanes * len(progs)
    if len(ruvanes) != len(progs):
        sys.exit("give one --ruvane, or one for each --bt-binkd")
    tools["ruvane"] = ruvanes[0]
    shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else work
    root = tempfile.mkdtemp(prefix="call-ab-", dir=shm)
    boss = call.Boss(os.path.join(root, "boss"), binkd)
    boss.start()
    results = {}
    try:
        sides = call.Sides(os.path.join(root, "c"), tools, progs[0], binkd, boss)
        boss_names = call.stage(sides, args.files, args.size)
        kinds = ["prog%d" % i for i in range(len(progs))] + ["binkd"]
        for r in range(args.rounds):
            for kind in kinds:
                boss.offer(boss_names)
                wrap = [w.replace("{run}", "%s.%d" % (kind, r)) for w in args.wrapper]
                if kind == "binkd":
                    sides.prepare_plain()
                    m = sides.run_plain(wrap)
                    got = call.count_files(sides.plain_in)
                else:
                    shutil.copy(progs[int(kind[4:])], os.path.join(sides.point.bt, "BT32.EXE"))
                    tools["ruvane"] = ruvanes[int(kind[4:])]
                    sides.prepare_program()
                    m = sides.run_program(wrap)
                    got = call.count_files(sides.point.inbound, sides.point.files)
                sent = call.count_files(boss.inbound)
                if got != len(boss_names) or sent != len(sides.names):
                    raise RuntimeError("%s: %d of %d files came, %d of %d went" %
                                       (kind, got, len(boss_names), sent, len(sides.names)))
                results.setdefault(kind, []).append(m)
                print("%-6s round %d: wall %s, CPU %s" % (kind, r, bench.ms(m.wall), bench.ms(m.cpu)),
                      flush=True)
    finally:
        boss.stop()
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    plain = results["binkd"]
    for i, p in enumerate(progs):
        runs = results["prog%d" % i]
        wall = statistics.median(a.wall / b.wall for a, b in zip(runs, plain))
        cpu = statistics.median(a.cpu / b.cpu for a, b in zip(runs, plain))
        print("%s: median ratio to plain binkd: wall %.3f, CPU %.3f" % (p, wall, cpu))


if __name__ == "__main__":
    main()
