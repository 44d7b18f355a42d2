#!/usr/bin/env python3
"""The guard: the figures that a change of the code's structure must keep, in
one run, as one table (target | figure | met). Run it through bench/guard.sh,
on any tree, before and after a change, and compare the tables.

  guard.py --ruvane PATH --bt-binkd PATH [--json OUT] [--before JSON]
           [--rounds N] [--quick] [--skip PART]...

Parts (--skip takes their names): sort, growth, names, call, attempt, soak.

Wall times on a shared machine move by more than the changes they guard, so
every wall figure is a median of alternating rounds (program and minimal
program, or ruvane with bt-binkd and plain binkd, one after the other in each
round, the ratio or difference taken within the round), and the sorting's
figures have beside them what does not vary from run to run: user-space
instructions (valgrind --tool=callgrind) and system calls (strace -f -c), per
file above the empty point. --before gives the JSON of an earlier run (--json),
whose figures are shown beside this run's; the short soak is then judged
unchanged when its table is the same but for its wall time and log size.
--quick runs every part with tiny sizes, once, to check that the script works
(the test guard_smoke); it judges nothing, but ends with 1 when a part fails.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench  # noqa: E402
import call  # noqa: E402

PARTS = ("sort", "growth", "names", "call", "attempt", "soak")
# Rows of the soak's table that follow the machine's timing, not the code.
SOAK_TIMING_ROWS = ("wall time", "largest log (bytes)")


def median(values):
    return statistics.median(values)


def run_env(point):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C", "RUVANE_HOME": point.home,
           "BENCH_SLEEP_MS": "0", "BENCH_FLOW": os.path.join(point.outbound, bench.FLOW_NAME)}
    return env


def program_argv(tools, point):
    return [tools["ruvane"], bench.SERVER, point.xp, point.bt]


def instructions(argv, env, work):
    """User-space instructions of one run of argv (callgrind, children not traced)."""
    out = os.path.join(work, "callgrind.out")
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + argv, env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    m = re.search(r"Collected : (\d+)", r.stderr)
    if not m:
        raise RuntimeError("callgrind gave no count for %s:\n%s" % (argv[0], r.stderr[-2000:]))
    return int(m.group(1))


def system_calls(argv, env, work):
    """System calls of one run of argv and its children (strace -f -c)."""
    out = os.path.join(work, "strace.out")
    subprocess.run(["strace", "-f", "-c", "-o", out] + argv, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for line in open(out):
        parts = line.split()
        if parts and parts[-1] == "total":
            # % time, seconds, usecs/call, calls[, errors], total
            return int(parts[3])
    raise RuntimeError("strace gave no total for %s" % argv[0])


def counted_per_file(count, fill, argv, env, work, n):
    """count(argv) above the empty point, per file."""
    fill(n)
    full = count(argv, env, work)
    fill(0)
    empty = count(argv, env, work)
    return (full - empty) / n


class Guard:
    def __init__(self, args):
        self.args = args
        self.rows = []  # dicts: id, target, figure, met, values
        self.before = {}
        if args.before:
            with open(args.before) as f:
                self.before = {r["id"]: r for r in json.load(f)["rows"]}
        self.disk = tempfile.mkdtemp(prefix="ruvane-guard-")
        shm = "/dev/shm"
        on_shm = (os.path.isdir(shm) and os.access(shm, os.W_OK)
                  and os.stat(shm).st_dev != os.stat(self.disk).st_dev)
        self.mem = tempfile.mkdtemp(prefix="ruvane-guard-", dir=shm if on_shm else self.disk)
        self.mem_fs = bench.fs_type(self.mem)
        self.loop = None
        self.ext4 = self.find_ext4()
        self.tools = {"work": self.disk, "ruvane": os.path.abspath(args.ruvane)}
        bdir = bench.build_baselines(os.path.join(self.disk, "baselines"))
        for name in bench.BASELINES:
            self.tools[name] = os.path.join(bdir, name)
        self.tools["collide"] = bench.build_collide(bdir)
        self.bt_binkd = os.path.abspath(args.bt_binkd)
        self.q = args.quick

    def find_ext4(self):
        """A folder on ext4: the temporary folder when it is one, else (as root)
        a loop-mounted image; None when neither."""
        if bench.fs_type(self.disk) == "ext4":
            return self.disk
        if os.geteuid() != 0 or shutil.which("mkfs.ext4") is None:
            return None
        img, mnt = os.path.join(self.disk, "ext4.img"), os.path.join(self.disk, "ext4")
        os.makedirs(mnt)
        with open(img, "wb") as f:
            f.truncate(2 << 30)
        if (subprocess.run(["mkfs.ext4", "-q", "-F", img], stdout=subprocess.DEVNULL).returncode != 0
                or subprocess.run(["mount", "-o", "loop", img, mnt]).returncode != 0):
            return None
        self.loop = mnt
        return mnt

    def close(self):
        if self.loop:
            subprocess.run(["umount", self.loop])
        shutil.rmtree(self.mem, ignore_errors=True)
        shutil.rmtree(self.disk, ignore_errors=True)

    def add(self, rid, target, figure, met, **values):
        self.rows.append({"id": rid, "target": target, "figure": figure, "met": met, "values": values})
        print("%s: %s (%s)" % (target, figure, "met" if met else "NOT met" if met is not None else "shown"),
              flush=True)

    # The sorting against its minimal program, 10,000 received files.
    def sort(self):
        n = 40 if self.q else 10000
        rounds = 1 if self.q else self.args.rounds
        places = [("tmpfs", self.mem)]
        if self.ext4:
            places.append(("ext4", self.ext4))
        else:
            self.add("sort ext4", "sorting per file on ext4 <= 1.3 x the minimal program's",
                     "not measured: no ext4 here, and a loop-mounted image needs root", False)
        for fs, where in places:
            root = tempfile.mkdtemp(prefix="sort-", dir=where)
            point = bench.Point(root, self.tools)
            minimal = [self.tools["sort"], point.inbound, point.files]
            env = run_env(point)

            def fill(k):
                bench.fill_sort(point, k)

            res = bench.run_alternating(rounds, [
                ("program", lambda: fill(n), lambda: point.run(self.tools), rounds),
                ("minimal", lambda: fill(n), lambda: bench.measure(self.tools, minimal), rounds),
                ("program empty", lambda: fill(0), lambda: point.run(self.tools), rounds),
                ("minimal empty", lambda: fill(0), lambda: bench.measure(self.tools, minimal), rounds)])

            def per(side, attr):
                return [(getattr(res[side][i], attr) - getattr(res[side + " empty"][i], attr)) / n
                        for i in range(rounds)]

            pw, mw, pc, mc = per("program", "wall"), per("minimal", "wall"), per("program", "cpu"), per("minimal", "cpu")
            wall_ratio = median([a / max(b, 1e-12) for a, b in zip(pw, mw)])
            cpu_ratio = median([a / max(b, 1e-12) for a, b in zip(pc, mc)])
            counts = {}
            for what, count in (("instr", instructions), ("calls", system_calls)):
                counts[what] = (counted_per_file(count, fill, program_argv(self.tools, point), env, self.disk, n),
                                counted_per_file(count, fill, minimal, env, self.disk, n))
            point.remove()
            fig = ("wall per file %.2f us / %.2f us = %.2f x (CPU %.2f x; %d rounds); instructions per file "
                   "%.0f / %.0f = %.2f x; system calls per file %.3f / %.3f" % (
                       median(pw) * 1e6, median(mw) * 1e6, wall_ratio, cpu_ratio, rounds, counts["instr"][0],
                       counts["instr"][1], counts["instr"][0] / counts["instr"][1], counts["calls"][0],
                       counts["calls"][1]))
            self.add("sort " + fs, "sorting %d files on %s, per file (wall) <= 1.3 x the minimal program's" % (n, fs),
                     fig, wall_ratio <= 1.3, wall_ratio=wall_ratio, cpu_ratio=cpu_ratio,
                     program_us=median(pw) * 1e6, minimal_us=median(mw) * 1e6,
                     program_instr=counts["instr"][0], minimal_instr=counts["instr"][1],
                     program_calls=counts["calls"][0], minimal_calls=counts["calls"][1])

    # Growth and memory: empty files on tmpfs, so that a million fit.
    def growth(self):
        sizes = [10, 100, 400] if self.q else [1000, 100000, 1000000]
        rounds = {sizes[0]: 1 if self.q else 15, sizes[1]: 1 if self.q else 3, sizes[2]: 1 if self.q else 2}
        root = tempfile.mkdtemp(prefix="growth-", dir=self.mem)
        point = bench.Point(root, self.tools)
        minimal = [self.tools["sort"], point.inbound, point.files]

        def fill(k):
            bench.fill_sort(point, k, body=b"")

        # The minimal program beside the program: what the kernel's side of a
        # larger directory costs, which no code of ours can save.
        got = {}
        for n in sizes:
            r = rounds[n]
            res = bench.run_alternating(r, [
                ("full", lambda: fill(n), lambda: point.run(self.tools), r),
                ("minimal", lambda: fill(n), lambda: bench.measure(self.tools, minimal), r),
                ("empty", lambda: fill(0), lambda: point.run(self.tools), r),
                ("minimal empty", lambda: fill(0), lambda: bench.measure(self.tools, minimal), r)])
            f, e, mf, me = res["full"], res["empty"], res["minimal"], res["minimal empty"]
            got[n] = {"us": median([(f[i].wall - e[i].wall) / n for i in range(r)]) * 1e6,
                      "min_us": median([(mf[i].wall - me[i].wall) / n for i in range(r)]) * 1e6,
                      "rss": max(m.rss_kib for m in f) / 1024.0, "rss0": max(m.rss_kib for m in e) / 1024.0,
                      "min_rss": max(m.rss_kib for m in mf) / 1024.0}
        env = run_env(point)
        small, mid, big = sizes
        instr = {k: counted_per_file(instructions, fill, program_argv(self.tools, point), env, self.disk, k)
                 for k in (small, mid)}
        point.remove()
        growth = got[big]["us"] / got[small]["us"]
        self.add("growth", "growth of the sorting's cost per file from %d to %d files (tmpfs) <= 1.3 x" % (small, big),
                 "wall per file %.2f us at %d (%d rounds), %.2f us at %d (%d), %.2f us at %d (%d): %.2f x; "
                 "the minimal program's %.2f / %.2f / %.2f us: %.2f x; instructions per file %.0f at %d, "
                 "%.0f at %d (%.2f x)" % (
                     got[small]["us"], small, rounds[small], got[mid]["us"], mid, rounds[mid], got[big]["us"], big,
                     rounds[big], growth, got[small]["min_us"], got[mid]["min_us"], got[big]["min_us"],
                     got[big]["min_us"] / got[small]["min_us"], instr[small], small, instr[mid], mid,
                     instr[mid] / instr[small]),
                 growth <= 1.3, growth=growth, us={str(k): v["us"] for k, v in got.items()},
                 minimal_us={str(k): v["min_us"] for k, v in got.items()}, instr={str(k): v for k, v in instr.items()})
        base = got[big]["rss0"]
        per_mid = (got[mid]["rss"] - base) / mid
        per_big = (got[big]["rss"] - base) / big
        linear = per_big <= 1.3 * per_mid
        self.add("memory", "peak memory linear in the files; <= 64 MiB at %d, <= 200 MiB at %d received files" % (
            mid, big), "%.1f MiB at %d, %.1f MiB at %d, %.1f MiB on the empty point; above it %.0f / %.0f bytes "
                       "per file (%.2f x); the minimal program's %.1f / %.1f MiB" % (
                           got[mid]["rss"], mid, got[big]["rss"], big, base, per_mid * 1048576, per_big * 1048576,
                           per_big / per_mid if per_mid else float("nan"), got[mid]["min_rss"], got[big]["min_rss"]),
                 linear and got[mid]["rss"] <= 64 and got[big]["rss"] <= 200,
                 rss_mid=got[mid]["rss"], rss_big=got[big]["rss"], rss_empty=base)

    # Names chosen to share one 32-bit FNV-1a value against ordinary ones.
    def names(self):
        n = 40 if self.q else 50000
        rounds = 1 if self.q else 3
        root = tempfile.mkdtemp(prefix="names-", dir=self.mem)
        point = bench.Point(root, self.tools)
        lists = {True: bench.names_of(self.tools, n, True), False: bench.names_of(self.tools, n, False)}
        res = bench.run_alternating(rounds, [
            ("colliding", lambda: bench.fill_names(point, lists[True]), lambda: point.run(self.tools), rounds),
            ("ordinary", lambda: bench.fill_names(point, lists[False]), lambda: point.run(self.tools), rounds)])
        c, o = res["colliding"], res["ordinary"]
        ratio = median([c[i].wall / o[i].wall for i in range(rounds)])
        env = run_env(point)
        instr = {}
        for kind in (True, False):
            bench.fill_names(point, lists[kind])
            instr[kind] = instructions(program_argv(self.tools, point), env, self.disk)
        point.remove()
        self.add("names", "sorting %d colliding names <= 1.3 x ordinary names (tmpfs)" % n,
                 "wall %.1f ms / %.1f ms = %.2f x (%d rounds); instructions %.1f M / %.1f M = %.2f x" % (
                     median([m.wall for m in c]) * 1e3, median([m.wall for m in o]) * 1e3, ratio, rounds,
                     instr[True] / 1e6, instr[False] / 1e6, instr[True] / instr[False]),
                 ratio <= 1.3, ratio=ratio, instr_ratio=instr[True] / instr[False])

    def call_cases(self, cases):
        binkd = call.find_binkd()
        if binkd is None:
            self.add("call", "the call against plain binkd", "not measured: binkd is not installed", False)
            return
        root = tempfile.mkdtemp(prefix="call-", dir=self.mem)
        boss = call.Boss(os.path.join(root, "boss"), binkd)
        boss.start()
        try:
            for i, (rid, label, count, size, rounds, judge) in enumerate(cases):
                dead = call.free_port() if count is None else None
                sides = call.Sides(os.path.join(root, "c%d" % i), self.tools, self.bt_binkd, binkd,
                                   None if dead else boss, dead_port=dead)
                names = call.stage(sides, count, size) if count else []
                prog, plain = call.alternate(sides, names, rounds)
                judge(rid, label, prog, plain, rounds, self.own_instructions(sides, boss, names))
                shutil.rmtree(os.path.join(root, "c%d" % i), ignore_errors=True)
                for name in names:
                    os.unlink(os.path.join(boss.files, name))
        finally:
            boss.stop()
            shutil.rmtree(root, ignore_errors=True)

    def own_instructions(self, sides, boss, names):
        """User-space instructions of ruvane and bt-binkd in one call of the
        program's side (callgrind on both, binkd not traced), in millions."""
        logs = tempfile.mkdtemp(prefix="vg-", dir=self.disk)
        if sides.boss is not None:
            boss.offer(names)
        sides.prepare_program()
        sides.run_program(["/usr/bin/valgrind", "--tool=callgrind", "--trace-children=yes",
                           "--trace-children-skip=*binkd", "--callgrind-out-file=" + os.path.join(logs, "cg.%p"),
                           "--log-file=" + os.path.join(logs, "log.%p")])
        counts = []
        for name in os.listdir(logs):
            if name.startswith("log."):
                m = re.search(r"Collected : (\d+)", open(os.path.join(logs, name)).read())
                counts.append(int(m.group(1)) if m else 0)
        shutil.rmtree(logs, ignore_errors=True)
        # ruvane, bt-binkd and its forks (no exec): at least two, or the count
        # is not the call's.
        if len(counts) < 2:
            raise RuntimeError("callgrind counted %d processes of the call" % len(counts))
        return sum(counts) / 1e6

    # The call: ruvane with bt-binkd against plain binkd, files each way.
    def call(self):
        def ratio_within(limit):
            def judge(rid, label, prog, plain, rounds, own):
                wall = median([p.wall / f.wall for p, f in zip(prog, plain)])
                cpu = median([p.cpu / f.cpu for p, f in zip(prog, plain)])
                self.add(rid, "the call, %s: wall <= %.2f x plain binkd's" % (label, limit),
                         "%.1f ms / %.1f ms = %.3f x (CPU %.3f x; %d rounds); ruvane + bt-binkd: %.1f M "
                         "instructions" % (median([p.wall for p in prog]) * 1e3, median([f.wall for f in plain]) * 1e3,
                                           wall, cpu, rounds, own), wall <= limit, wall_ratio=wall, cpu_ratio=cpu,
                         own_minstr=own)
            return judge

        rounds = 1 if self.q else self.args.rounds
        self.call_cases([
            ("call big", "%d MB each way" % (1 if self.q else 200), 1, (1 << 20) if self.q else 200 * 1000 * 1000,
             rounds, ratio_within(1.05)),
            ("call small", "%d files of 2 KiB each way" % (20 if self.q else 2000), 20 if self.q else 2000, 2048,
             rounds, ratio_within(1.10))])

    # The fixed cost of an attempt: what ruvane and bt-binkd add to binkd's time.
    def attempt(self):
        def above(rid, label, prog, plain, rounds, own):
            diff = median([p.wall - f.wall for p, f in zip(prog, plain)])
            self.add(rid, "the fixed cost of an attempt, %s: <= 5 ms above plain binkd" % label,
                     "%.2f ms - %.2f ms: %.2f ms above (%d rounds); ruvane + bt-binkd: %.2f M instructions" % (
                         median([p.wall for p in prog]) * 1e3, median([f.wall for f in plain]) * 1e3, diff * 1e3,
                         rounds, own), diff <= 0.005, above_ms=diff * 1e3, own_minstr=own)

        rounds = 3 if self.q else 41
        self.call_cases([("attempt empty", "empty session", 0, 0, rounds, above),
                         ("attempt unreachable", "boss unreachable", None, 0, rounds, above)])

    # The short soak, as the test suite runs it.
    def soak(self):
        polls = 6 if self.q else 60
        table = os.path.join(self.disk, "soak.md")
        r = subprocess.run([sys.executable, os.path.join(HERE, "..", "tests", "soak", "soak.py"), "--ruvane",
                            self.tools["ruvane"], "--bt", self.bt_binkd, "--polls", str(polls), "--seed", "60",
                            "--min-faults", "0" if self.q else "1", "--quiet", "--table", table],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        rows = {}
        if os.path.exists(table):
            for line in open(table):
                cells = [c.strip() for c in line.strip().strip("|").split("|")]
                if len(cells) == 2 and cells[0] not in ("what", "") and not cells[0].startswith("-"):
                    rows[cells[0]] = cells[1]
        passed = r.returncode == 0
        kept = {k: v for k, v in rows.items() if k not in SOAK_TIMING_ROWS}
        fig = "%s, %d polls of seed 60 in %s" % ("PASS" if passed else "FAIL", polls, rows.get("wall time", "?"))
        met = passed
        old = self.before.get("soak", {}).get("values", {}).get("rows")
        if old is not None:
            changed = sorted(k for k in set(old) | set(kept) if old.get(k) != kept.get(k))
            fig += "; against before: " + ("the same table" if not changed else "changed: " + "; ".join(
                "%s %s -> %s" % (k, old.get(k), kept.get(k)) for k in changed))
            met = passed and not changed
        else:
            fig += "; outcomes " + ", ".join("%s %s" % (k[len("outcome "):], v) for k, v in kept.items()
                                             if k.startswith("outcome "))
        if not passed:
            fig += "\n" + r.stdout[-1500:]
        self.add("soak", "the short soak (%d polls, seed 60) passes, its table unchanged" % polls, fig, met, rows=kept)

    def conditions(self):
        load = os.getloadavg()
        return {"date": datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M UTC"),
                "load": "%.1f %.1f %.1f" % load, "machine": bench.machine_text(),
                "disk": "%s (%s)" % (self.ext4 or "-", bench.fs_type(self.ext4) if self.ext4 else "none"),
                "tmpfs": "%s (%s)" % (self.mem, self.mem_fs), "ruvane": self.tools["ruvane"]}

    def table(self, start, end):
        out = []
        out.append("Guard run: %s to %s; load %s at the start, %s at the end; %s; ext4: %s; tmpfs: %s." % (
            start["date"], end["date"][11:], start["load"], end["load"], start["machine"], start["disk"],
            start["tmpfs"]))
        out.append("")
        if self.before:
            out.append("| target | before | after | met |")
            out.append("|---|---|---|---|")
        else:
            out.append("| target | figure | met |")
            out.append("|---|---|---|")
        for r in self.rows:
            met = "yes" if r["met"] else "NO"
            fig = r["figure"].replace("\n", " ").replace("|", "/")
            if self.before:
                old = self.before.get(r["id"], {}).get("figure", "-").replace("|", "/")
                out.append("| %s | %s | %s | %s |" % (r["target"], old, fig, met))
            else:
                out.append("| %s | %s | %s |" % (r["target"], fig, met))
        return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--ruvane", required=True)
    ap.add_argument("--bt-binkd", required=True)
    ap.add_argument("--json", help="write the figures here (for a later run's --before)")
    ap.add_argument("--before", help="the JSON of an earlier run, shown beside this one")
    ap.add_argument("--rounds", type=int, default=9, help="alternating rounds of the sorting and the call")
    ap.add_argument("--quick", action="store_true", help="tiny sizes, one round: checks the script only")
    ap.add_argument("--skip", action="append", default=[], choices=PARTS)
    args = ap.parse_args()
    g = Guard(args)
    try:
        start = g.conditions()
        for part in PARTS:
            if part not in args.skip:
                try:
                    getattr(g, part)()
                except Exception as e:  # one broken part must not lose the others' figures
                    g.add(part + " failed", "the part '%s'" % part, "failed: %s: %s" % (type(e).__name__, e), False)
        end = g.conditions()
    finally:
        g.close()
    text = g.table(start, end)
    print("\n" + text)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"start": start, "end": end, "rows": g.rows, "table": text}, f, indent=1)
    if args.quick:  # judges nothing, but every part must give its figures
        return 1 if any(r["id"].endswith(" failed") for r in g.rows) else 0
    return 0 if all(r["met"] for r in g.rows) else 1


if __name__ == "__main__":
    sys.exit(main())
