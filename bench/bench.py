#!/usr/bin/env python3
"""Benchmarks of ruvane against the minimal programs: small C++ programs that do
the same job with the fewest system calls (bench/minimal), and a shell script.

Every scenario runs the built program as a whole process (a complete netcall with
a stand-in mailer that costs next to nothing) and its minimal program on the same fixture,
and both again on an empty point (nothing received, nothing outgoing, no request
list), alternating in rotating order, several rounds. The whole run is the time
of the process; the work per file is the time above the empty point's, divided
by the number of files. Ratios are medians of the ratios within each round, so
that a slow moment of the machine meets both sides.

  bench.py --ruvane PATH [--work DIR] [--baselines DIR] [--runs N] [--smoke]
           [--write-doc FILE]

--smoke runs every scenario once with tiny sizes and checks only that each one
produces its figures, and that the sorting's minimal program leaves the same directories
as the program (for the test suite); it never judges a timing.
"""

import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BASELINES = ["sort", "flow", "requests", "standin", "measure"]
SERVER = "2:240/5"
FLOW_NAME = "00F00005.CLO"
ADDRESSES = "2:240/5.1 2:241/7.1"
# The bounds of a group of moves by copying in the program (src/fileio/movegroup.h):
# the minimal program syncs its batches at the same bounds.
GROUP_COUNT = 256
GROUP_MS = 500


def build_baselines(outdir):
    # Absolute, because some scenarios run their tools from a fixture's folder.
    outdir = os.path.abspath(outdir)
    os.makedirs(outdir, exist_ok=True)
    for name in BASELINES:
        src = os.path.join(HERE, "minimal", name + ".cpp")
        exe = os.path.join(outdir, name)
        if os.path.exists(exe) and os.path.getmtime(exe) >= os.path.getmtime(src):
            continue
        subprocess.run(["g++", "-std=c++20", "-O2", "-o", exe, src], check=True)
    return outdir


class Measured:
    def __init__(self, wall, cpu, rss_kib):
        self.wall, self.cpu, self.rss_kib = wall, cpu, rss_kib


def measure(tools, argv, env=None, cwd=None):
    """Runs argv under the measure tool; returns wall, CPU and peak memory."""
    out = os.path.join(tools["work"], "measure.out")
    full_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
    full_env.update(env or {})
    with open(os.devnull, "rb") as devnull_in, open(os.devnull, "wb") as devnull_out:
        rc = subprocess.run([tools["measure"], out] + argv, stdin=devnull_in,
                            stdout=devnull_out, stderr=subprocess.PIPE, env=full_env,
                            cwd=cwd).returncode
    if rc != 0:
        raise RuntimeError("%s ended with %d" % (" ".join(argv), rc))
    wall, cpu, rss = open(out).read().split()
    return Measured(float(wall), float(cpu), int(rss))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def renew(d):
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)


# How old the last change of a fixture's directories must be before a run. The
# program trusts a directory listing only when the directory has not changed
# within a clock tick (src/platform/listingcache.cpp: 50 ms); after a real call
# the sorting starts minutes later. Waited for before the timed run, not in it.
SETTLE_S = 0.1


def settle(*dirs):
    """Waits until the last change of every directory in dirs is SETTLE_S old."""
    for d in dirs:
        st = os.stat(d)
        wait = max(st.st_mtime, st.st_ctime) + SETTLE_S - time.time()
        if wait > 0:
            time.sleep(wait)


def fs_type(path):
    """The type of the file system that holds path (from /proc/mounts)."""
    path = os.path.realpath(path)
    best, kind = "", "?"
    try:
        for line in open("/proc/mounts"):
            parts = line.split()
            mnt = parts[1].replace("\\040", " ")
            if (path == mnt or path.startswith(mnt.rstrip("/") + "/")) and len(mnt) > len(best):
                best, kind = mnt, parts[2]
    except OSError:
        pass
    return kind


class Point:
    """A point installation: Crosspoint dir, BinkleyTerm dir with the stand-in
    mailer, inbound, outbound, file directory and program directory. The
    inbound and the file directory may lie elsewhere (another file system)."""

    def __init__(self, root, tools, inbound=None, files=None, redial_max=1, redial_wait=0):
        self.root = root
        self.xp, self.bt = os.path.join(root, "xp"), os.path.join(root, "bt")
        self.inbound = inbound or os.path.join(root, "in")
        self.outbound = os.path.join(root, "out")
        self.files = files or os.path.join(root, "files")
        self.home = os.path.join(root, "home")
        for d in (self.xp, self.bt, self.inbound, self.outbound, self.files, self.home,
                  os.path.join(root, "tmp")):
            os.makedirs(d, exist_ok=True)
        write(os.path.join(self.xp, "XP.EXE"), b"")
        box = ("BOXNAME=2:240/5\r\nPOINTNAME=1\r\nAKAS=2:241/7.1\r\nTELEFON=127.0.0.1\r\n"
               "PASSWORT=secret\r\nUSERNAME=Bench Point\r\nSYSOPINFILE=%s\r\n"
               "SYSOPOUTFILE=%s\r\nREDIALMAX=%d\r\nREDIALWAIT=%d\r\nPORT=1\r\n"
               "BAUD=115200\r\n" % (self.inbound, self.outbound, redial_max, redial_wait))
        write(os.path.join(self.xp, "02400005.BFG"), box.encode())
        cfg = "FILEDIR=%s\r\nTEMPDIR=%s\r\n" % (self.files, os.path.join(root, "tmp"))
        write(os.path.join(self.xp, "XPOINT.CFG"), cfg.encode())
        shutil.copy(tools["standin"], os.path.join(self.bt, "BT32.EXE"))

    def run(self, tools, remove_flow=True, sleep_ms=0):
        env = {"RUVANE_HOME": self.home, "BENCH_SLEEP_MS": str(sleep_ms)}
        if remove_flow:
            env["BENCH_FLOW"] = os.path.join(self.outbound, FLOW_NAME)
        return measure(tools, [tools["ruvane"], SERVER, self.xp, self.bt], env=env)

    def remove(self):
        for d in (self.root, self.inbound, self.files):
            shutil.rmtree(d, ignore_errors=True)


MAIL_EXT = [".PKT", ".MO0", ".tu1", ".SA9"]
OTHER_EXT = [".ZIP", ".txt", ".LHA", ""]
MIXED_EXT = [".Zip", ".Txt", ".Lha", ""]


def fill_sort(point, n, mixed=False, body=b"x" * 64):
    """n received files, half mail, half not; a file directory of n files of which
    n/10 carry the names of received files that are not mail. mixed: the received
    names are in mixed case and the older files carry them in capitals, so that
    every collision differs only in letter case (Fi0000011.Zip, FI0000011.ZIP).
    body: what each file holds."""
    renew(point.inbound)
    renew(point.files)

    def other(i):
        if mixed:
            return "Fi%07d%s" % (i, MIXED_EXT[i // 2 % 4])
        return "F%07d%s" % (i, OTHER_EXT[i // 2 % 4])

    for i in range(n):
        name = "M%07d%s" % (i, MAIL_EXT[i // 2 % 4]) if i % 2 == 0 else other(i)
        write(os.path.join(point.inbound, name), body)
    others = [other(i) for i in range(1, n, 2)]
    collide = n // 10
    for j in range(n):
        if j < collide:
            name = others[j].upper() if mixed else others[j]
        else:
            name = "OLD%07d.DAT" % j
        # Older files of the same size with other bytes: equal ones would be
        # resends, which the sorting deletes instead of renaming them aside.
        write(os.path.join(point.files, name), b"o" + body[1:])
    settle(point.inbound, point.files, point.outbound, point.xp)


def listing(d):
    return sorted(os.listdir(d))


def check_same_sorting(tools, point, minimal_argv, n, mixed):
    """The minimal program leaves the inbound and the file directory as the program does."""
    fill_sort(point, n, mixed)
    point.run(tools)
    program = (listing(point.inbound), listing(point.files))
    fill_sort(point, n, mixed)
    measure(tools, minimal_argv)
    minimal = (listing(point.inbound), listing(point.files))
    if program != minimal:
        raise RuntimeError("the sorting's minimal program leaves other directories than the program "
                           "(%d files, mixed case %s):\nprogram %r\nminimal %r" % (n, mixed, program, minimal))


def build_collide(outdir):
    """The generator of colliding names (bench/collide.cpp), built like a minimal program."""
    exe = os.path.join(os.path.abspath(outdir), "collide")
    src = os.path.join(HERE, "collide.cpp")
    if not (os.path.exists(exe) and os.path.getmtime(exe) >= os.path.getmtime(src)):
        subprocess.run(["g++", "-std=c++20", "-O2", "-o", exe, src], check=True)
    return exe


def names_of(tools, n, colliding):
    """n file names of 15 characters: sharing one 32-bit FNV-1a value, or ordinary."""
    argv = [tools["collide"]] + ([] if colliding else ["--ordinary"]) + [str(n)]
    out = subprocess.run(argv, check=True, stdout=subprocess.PIPE).stdout
    return out.decode().split()


def fill_names(point, names, body=b"x" * 64):
    """Every name received (none of them mail); a file directory of as many files
    of which a tenth carry received names, so that those older files are renamed
    aside."""
    renew(point.inbound)
    renew(point.files)
    for name in names:
        write(os.path.join(point.inbound, name), body)
    collide = len(names) // 10
    for j in range(len(names)):
        write(os.path.join(point.files, names[j] if j < collide else "OLD%07d.DAT" % j), body)
    settle(point.inbound, point.files, point.outbound, point.xp)


def scenario_names(tools, where, n, runs):
    """The program on names chosen to collide against itself on ordinary names of
    the same length, alternating; the ratio is the median of each round's."""
    root = tempfile.mkdtemp(prefix="names-", dir=where)
    point = Point(root, tools)
    colliding, ordinary = names_of(tools, n, True), names_of(tools, n, False)
    res = run_alternating(runs, [
        ("colliding", lambda: fill_names(point, colliding), lambda: point.run(tools), runs),
        ("ordinary", lambda: fill_names(point, ordinary), lambda: point.run(tools), runs)])
    point.remove()
    c, o = res["colliding"], res["ordinary"]
    return (median([m.wall for m in c]), median([m.wall for m in o]),
            median([c[i].wall / o[i].wall for i in range(len(c))]))


def names_line(n, fs, figures):
    c, o, ratio = figures
    return ("sorting %d received names sharing one 32-bit FNV-1a value, %s: %s; ordinary names "
            "of the same length: %s; %.2f x" % (n, fs, ms(c), ms(o), ratio))


def fill_flow(point, n):
    renew(point.outbound)
    for i in range(n):
        ext = ".PKT" if i % 3 else ".SU%d" % (i % 10)
        write(os.path.join(point.outbound, "%08X%s" % (i, ext)), b"p" * 32)
    if n:
        write(os.path.join(point.outbound, "00F00005.REQ"), b"OLD.ZIP\r\n")
    settle(point.outbound, point.inbound, point.files, point.xp)


def fill_requests(point, records):
    """A request list of `records` records, every tenth for the server; none at
    all for 0."""
    path = os.path.join(point.xp, "REQUEST.DAT")
    for name in os.listdir(point.xp):
        if name.upper().startswith("REQUEST."):
            os.remove(os.path.join(point.xp, name))
    p = os.path.join(point.outbound, "00F00005.REQ")
    if os.path.exists(p):
        os.remove(p)
    if records:
        with open(path, "wb") as f:
            for i in range(records):
                node = "2:240/5" if i % 10 == 0 else "2:%d/%d" % (300 + i % 50, i % 97)
                f.write(("%s\r\nFILE%06d.ZIP NODELIST/pw%d\r\n\r\n" % (node, i, i)).encode())
    settle(point.xp, point.outbound)
    return path


def median(values):
    return statistics.median(values) if values else float("nan")


def run_alternating(runs, kinds):
    """kinds: list of (name, prepare, run, rounds). Runs them in rotating order;
    a kind with fewer rounds than `runs` takes part in the first ones only."""
    results = {k[0]: [] for k in kinds}
    for i in range(runs):
        present = [k for k in kinds if i < k[3]]
        order = present[i % len(present):] + present[:i % len(present)]
        for name, prepare, run, _ in order:
            prepare()
            results[name].append(run())
    return results


class Outcome:
    """The figures of one scenario: whole runs and work per file, program
    against its minimal program."""

    def __init__(self, res, n):
        pf, bf = res["program"], res["minimal"]
        pe, be = res["program empty"], res["minimal empty"]
        rounds = range(len(pf))
        self.n = n
        self.program = median([m.wall for m in pf])
        self.minimal = median([m.wall for m in bf])
        self.whole_ratio = median([pf[i].wall / bf[i].wall for i in rounds])
        self.program_per = median([(pf[i].wall - pe[i].wall) / n for i in rounds])
        self.minimal_per = median([(bf[i].wall - be[i].wall) / n for i in rounds])
        self.per_ratio = median([(pf[i].wall - pe[i].wall) / max(bf[i].wall - be[i].wall, 1e-9)
                                 for i in rounds])
        self.program_cpu = median([m.cpu for m in pf])
        self.rss_kib = max(m.rss_kib for m in pf)
        self.minimal_rss_kib = max(m.rss_kib for m in bf)
        self.shell = median([m.wall for m in res["shell"]]) if res.get("shell") else None


def paired(runs, prepare, program, minimal, n, shell=None, shell_rounds=0):
    """The program and its minimal program on a fixture of n files and on an empty point."""
    kinds = [("program", lambda: prepare(n), program, runs),
             ("minimal", lambda: prepare(n), minimal, runs),
             ("program empty", lambda: prepare(0), program, runs),
             ("minimal empty", lambda: prepare(0), minimal, runs)]
    if shell:
        kinds.append(("shell", lambda: prepare(n), shell, shell_rounds))
    return Outcome(run_alternating(runs, kinds), n)


def scenario_sort(tools, where, n, runs, mixed=False, inbound=None, files=None, copy=False,
                  shell_rounds=0, check=False, body=b"x" * 64):
    root = tempfile.mkdtemp(prefix="sort-", dir=where)
    point = Point(root, tools, inbound=inbound, files=files)
    minimal_argv = [tools["sort"]]
    if copy:
        minimal_argv += ["--copy", str(GROUP_COUNT), str(GROUP_MS)]
    minimal_argv += [point.inbound, point.files]
    shell = None
    if shell_rounds:
        shell = lambda: measure(tools, ["/bin/sh", os.path.join(HERE, "shell", "sort.sh"),
                                        point.inbound, point.files])
    if check:
        check_same_sorting(tools, point, minimal_argv, n, mixed)
    out = paired(runs, lambda k: fill_sort(point, k, mixed, body), lambda: point.run(tools),
                 lambda: measure(tools, minimal_argv), n, shell, shell_rounds)
    point.remove()
    return out


def scenario_flow(tools, disk, n, runs):
    root = tempfile.mkdtemp(prefix="flow-", dir=disk)
    point = Point(root, tools)
    out = paired(runs, lambda k: fill_flow(point, k), lambda: point.run(tools),
                 lambda: measure(tools, [tools["flow"], point.outbound, FLOW_NAME]), n,
                 lambda: measure(tools, ["/bin/sh", os.path.join(HERE, "shell", "flow.sh"),
                                         point.outbound, FLOW_NAME]), min(runs, 3))
    point.remove()
    return out


def scenario_requests(tools, disk, records, runs, shell=True):
    root = tempfile.mkdtemp(prefix="req-", dir=disk)
    point = Point(root, tools)
    req = os.path.join(point.outbound, "00F00005.REQ")
    tmp = os.path.join(point.xp, "REQUEST.TMP")
    lst = os.path.join(point.xp, "REQUEST.DAT")
    out = paired(runs, lambda k: fill_requests(point, k), lambda: point.run(tools),
                 lambda: measure(tools, [tools["requests"], lst, req, tmp, " " + ADDRESSES]),
                 records,
                 lambda: measure(tools, ["/bin/sh", os.path.join(HERE, "shell", "requests.sh"),
                                         lst, req, tmp, ADDRESSES]), min(runs, 3) if shell else 0)
    point.remove()
    return out


def scenario_netcall_cpu(tools, disk, redial_wait, sleep_ms):
    root = tempfile.mkdtemp(prefix="netcall-", dir=disk)
    point = Point(root, tools, redial_max=3, redial_wait=redial_wait)
    m = point.run(tools, remove_flow=False, sleep_ms=sleep_ms)
    point.remove()
    return m.cpu, m.wall


def ms(seconds):
    return "%.1f ms" % (seconds * 1e3)


def us(seconds):
    return "%.2f us" % (seconds * 1e6)


def machine_text():
    cpu = "?"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return "%d cores (%s, %s), Linux %s" % (os.cpu_count(), cpu, platform.machine(),
                                           platform.release())


def put_between_markers(path, begin, end, block):
    """Puts `block` between the markers `begin` and `end` of the document at
    `path` (at its end, with the markers, when it has none)."""
    text = open(path).read() if os.path.exists(path) else ""
    block = begin + "\n" + block + "\n" + end
    if begin in text and end in text:
        text = text[:text.index(begin)] + block + text[text.index(end) + len(end):]
    else:
        text = text + "\n" + block + "\n"
    with open(path, "w") as doc:
        doc.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ruvane", required=True)
    ap.add_argument("--work", help="folder for fixtures on disk (default: a new temporary one)")
    ap.add_argument("--baselines", help="folder for the built baselines")
    ap.add_argument("--smoke", action="store_true")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--write-doc")
    ap.add_argument("--bt-binkd", help="bt-binkd for the call's scenarios (none: they are left out)")
    ap.add_argument("--only-call", action="store_true", help="only the call's scenarios")
    ap.add_argument("--only-requests", action="store_true",
                    help="only the request list's scenarios, printed as lines (no --write-doc)")
    ap.add_argument("--only-names", action="store_true",
                    help="only the sorting of names chosen to collide against ordinary ones")
    args = ap.parse_args()

    disk = args.work or tempfile.mkdtemp(prefix="ruvane-bench-")
    os.makedirs(disk, exist_ok=True)
    # tmpfs: /dev/shm when it is another file system than the work folder.
    shm = "/dev/shm"
    on_shm = (os.path.isdir(shm) and os.access(shm, os.W_OK)
              and os.stat(shm).st_dev != os.stat(disk).st_dev)
    mem = tempfile.mkdtemp(prefix="ruvane-bench-", dir=shm if on_shm else disk)
    disk_fs, mem_fs = fs_type(disk), fs_type(mem)
    tools = {"work": disk, "ruvane": os.path.abspath(args.ruvane)}
    bdir = build_baselines(args.baselines or os.path.join(disk, "baselines"))
    for name in BASELINES:
        tools[name] = os.path.join(bdir, name)
    tools["collide"] = build_collide(bdir)

    runs = args.runs
    if args.smoke:
        S = dict(sort=40, big=80, small=20, huge=160, flow=[20, 40, 80], requests=[300, 3000], runs=1,
                 big_runs=1, shell=1, wait=1, sleep=100, names=40)
    else:
        S = dict(sort=10000, big=100000, small=1000, huge=1000000, flow=[1000, 10000, 100000],
                 requests=[100000, 1000000], runs=runs, big_runs=max(1, min(3, runs)), shell=3,
                 wait=2, sleep=1000, names=50000)

    # The call itself, ruvane with bt-binkd against plain binkd (bench/call.py).
    call_met = True
    if args.bt_binkd:
        import call
        call_lines, call_met = call.scenarios(tools, mem, os.path.abspath(args.bt_binkd), args.smoke,
                                              S["runs"])
        print("\n".join(call_lines) + "\n")
        if args.write_doc:
            header = ("Run of %s: `bench/run.sh --runs %d`, medians of %d alternating rounds; data on "
                      "%s; machine: %s.\n\n" % (datetime.date.today().isoformat(), runs, S["runs"],
                                                 mem_fs, machine_text()))
            put_between_markers(args.write_doc, "<!-- call figures -->", "<!-- /call figures -->",
                                header + "\n".join(call_lines))
    if args.only_call:
        shutil.rmtree(mem, ignore_errors=True)
        if not args.work:
            shutil.rmtree(disk, ignore_errors=True)
        return 0 if call_met or args.smoke else 1

    def names_figures():
        """The colliding names' figures: the line, and whether the target is met."""
        figures = scenario_names(tools, mem, S["names"], S["big_runs"] if not args.smoke else 1)
        line = names_line(S["names"], mem_fs, figures)
        if args.write_doc:
            header = ("Run of %s: `bench/run.sh --only-names`, medians of %d alternating rounds; data on %s; "
                      "machine: %s.\n\n" % (datetime.date.today().isoformat(), S["big_runs"], mem_fs,
                                             machine_text()))
            put_between_markers(args.write_doc, "<!-- names figures -->", "<!-- /names figures -->",
                                header + "| figure | target | met |\n|---|---|---|\n| %s | <= 1.3 x | %s |" % (
                                    line, "yes" if figures[2] <= 1.3 else "NO"))
        return line, figures[2] <= 1.3

    if args.only_names:
        line, met = names_figures()
        print(line)
        shutil.rmtree(mem, ignore_errors=True)
        if not args.work:
            shutil.rmtree(disk, ignore_errors=True)
        return 0 if met or args.smoke else 1

    if args.only_requests:
        sizes = {}
        for k in S["requests"]:
            o = sizes[k] = scenario_requests(tools, disk, k, S["runs"], shell=False)
            print("request list of %d records, %s: per record %s / %s (%.2f x), whole %s / %s "
                  "(%.2f x), peak memory %.1f MiB (minimal program %.1f MiB)" % (
                      k, disk_fs, us(o.program_per), us(o.minimal_per), o.per_ratio, ms(o.program),
                      ms(o.minimal), o.whole_ratio, o.rss_kib / 1024.0, o.minimal_rss_kib / 1024.0))
        r_small, r_big = S["requests"]
        print("peak memory at %d / %d records: %.2f x" % (
            r_big, r_small, sizes[r_big].rss_kib / sizes[r_small].rss_kib))
        shutil.rmtree(mem, ignore_errors=True)
        if not args.work:
            shutil.rmtree(disk, ignore_errors=True)
        return 0

    # (scenario, Outcome, per-file target, whole target, extra text)
    rows = []
    checks = []  # (text, met)

    def sort_row(label, o, per_target, whole_target):
        rows.append((label, o, per_target, whole_target))

    n = S["sort"]
    o = scenario_sort(tools, disk, n, S["runs"], shell_rounds=S["shell"], check=args.smoke)
    sort_row("sorting %d received files, %s" % (n, disk_fs), o, 1.15, 1.3)
    shell_ratio = o.shell / o.program
    checks.append(("shell loop for that sorting: %s, %.1f x the program's time" % (
        ms(o.shell), shell_ratio), ">= 20 x", shell_ratio >= 20))
    o = scenario_sort(tools, disk, n, S["runs"], mixed=True, check=args.smoke)
    sort_row("sorting %d, %s, collisions in another letter case" % (n, disk_fs), o, 1.15, 1.3)
    o10 = scenario_sort(tools, mem, n, S["runs"], check=args.smoke)
    sort_row("sorting %d, %s" % (n, mem_fs), o10, 1.15, 1.3)
    o = scenario_sort(tools, mem, n, S["runs"], mixed=True, check=args.smoke)
    sort_row("sorting %d, %s, collisions in another letter case" % (n, mem_fs), o, 1.15, 1.3)
    big = S["big"]
    o = scenario_sort(tools, disk, big, S["big_runs"])
    sort_row("sorting %d received files, %s" % (big, disk_fs), o, 1.15, 1.3)
    small = S["small"]
    o_small = scenario_sort(tools, mem, small, S["big_runs"])
    o_big = scenario_sort(tools, mem, big, S["big_runs"])
    rows.append(("sorting %d, %s" % (small, mem_fs), o_small, None, None))
    rows.append(("sorting %d, %s" % (big, mem_fs), o_big, None, None))
    growth = o_big.program_per / o_small.program_per
    checks.append(("sorting on %s, program's work per file at %d / %d / %d: %s / %s / %s "
                   "(at %d: %.2f x at %d)" % (mem_fs, small, n, big, us(o_small.program_per),
                                               us(o10.program_per), us(o_big.program_per), big,
                                               growth, small),
                   "<= 1.2 x", growth <= 1.2))
    checks.append(("sorting %d received files on %s: peak memory %.1f MiB" % (
        big, mem_fs, o_big.rss_kib / 1024.0), "<= 32 MiB", o_big.rss_kib <= 32 * 1024))
    # Growth to a million received files, in one round: empty files, so that the
    # two million files of the fixture fit into memory on tmpfs (about 2.5 GiB).
    huge = S["huge"]
    o_small0 = scenario_sort(tools, mem, small, S["big_runs"], body=b"")
    o_huge = scenario_sort(tools, mem, huge, 1, body=b"")
    rows.append(("sorting %d, %s, empty files" % (small, mem_fs), o_small0, None, None))
    rows.append(("sorting %d, %s, empty files" % (huge, mem_fs), o_huge, None, None))
    growth = o_huge.program_per / o_small0.program_per
    checks.append(("sorting on %s, empty files, program's work per file at %d / %d: %s / %s "
                   "(%.2f x)" % (mem_fs, small, huge, us(o_small0.program_per),
                                 us(o_huge.program_per), growth), "<= 1.2 x", growth <= 1.2))
    checks.append(("sorting %d received files on %s: peak memory %.1f MiB, the minimal program's %.1f MiB" % (
        huge, mem_fs, o_huge.rss_kib / 1024.0, o_huge.minimal_rss_kib / 1024.0), "below the minimal program's",
                   o_huge.rss_kib < o_huge.minimal_rss_kib))
    # Across file systems: the inbound on tmpfs, the file directory on disk, so
    # that every move is a copy made durable on disk.
    inb = tempfile.mkdtemp(prefix="in-", dir=mem)
    files = tempfile.mkdtemp(prefix="files-", dir=disk)
    o = scenario_sort(tools, disk, n, S["runs"], inbound=inb, files=files, copy=True,
                      check=args.smoke)
    sort_row("sorting %d, inbound on %s, file directory on %s (moves copy)" % (
        n, mem_fs, disk_fs), o, 1.5, None)

    # Runs of a few milliseconds vary by more than their work per file: they get
    # three times the rounds.
    quick = S["runs"] * 3
    flows = {}
    for k in S["flow"]:
        flows[k] = scenario_flow(tools, disk, k, quick if k < S["big"] else S["big_runs"])
        # The whole run is judged where the listing outweighs starting a process.
        rows.append(("flow file over %d outbound files, %s" % (k, disk_fs), flows[k], 1.15,
                     1.3 if k >= S["sort"] else None))
    kbig = S["flow"][-1]
    checks.append(("flow file over %d files: peak memory %.1f MiB" % (
        kbig, flows[kbig].rss_kib / 1024.0), "<= 32 MiB", flows[kbig].rss_kib <= 32 * 1024))

    reqs = {}
    for k in S["requests"]:
        reqs[k] = scenario_requests(tools, disk, k, quick if k < S["requests"][-1] else S["big_runs"])
        rows.append(("request list of %d records, %s" % (k, disk_fs), reqs[k], 1.3, None))
    r_small, r_big = S["requests"]
    flat = reqs[r_big].rss_kib <= reqs[r_small].rss_kib * 1.1
    checks.append(("request list: peak memory %.1f MiB at %d records, %.1f MiB at %d" % (
        reqs[r_big].rss_kib / 1024.0, r_big, reqs[r_small].rss_kib / 1024.0, r_small),
                   "flat (<= 1.1 x)", flat))

    line, met = names_figures()
    checks.append((line, "<= 1.3 x", met))

    cpu, wall = scenario_netcall_cpu(tools, disk, S["wait"], S["sleep"])
    checks.append(("whole netcall, 3 attempts, RedialWait %d, mailer sleeps %d ms: CPU time %s "
                   "(wall %.1f s)" % (S["wait"], S["sleep"], ms(cpu), wall), "<= 20 ms",
                   cpu <= 0.020))

    lines = []
    lines.append("| scenario | program | minimal | program / minimal | per file: program | "
                 "per file: minimal | per file: program / minimal | target | met |")
    lines.append("|---|---|---|---|---|---|---|---|---|")
    all_met = True
    for label, o, per_target, whole_target in rows:
        targets, met = [], True
        if per_target is not None:
            targets.append("per file <= %g x" % per_target)
            met = met and o.per_ratio <= per_target
        if whole_target is not None:
            targets.append("whole <= %g x" % whole_target)
            met = met and o.whole_ratio <= whole_target
        all_met = all_met and met
        lines.append("| %s | %s | %s | %.2f | %s | %s | %.2f | %s | %s |" % (
            label, ms(o.program), ms(o.minimal), o.whole_ratio, us(o.program_per), us(o.minimal_per),
            o.per_ratio, ", ".join(targets) or "(shown)",
            ("yes" if met else "NO") if targets else ""))
    lines.append("")
    lines.append("| figure | target | met |")
    lines.append("|---|---|---|")
    for text, target, met in checks:
        all_met = all_met and met
        lines.append("| %s | %s | %s |" % (text, target, "yes" if met else "NO"))
    table = "\n".join(lines)
    print(table)

    if args.write_doc:
        header = ("Run of %s: `bench/run.sh --runs %d`, medians of %d rounds (%d for the "
                  "flow file below 100,000 files and the 100,000-record list, %d for the "
                  "100,000-file and 1,000,000-record rows, 3 for the shell); disk is %s, "
                  "tmpfs is %s; machine: %s.\n\n" % (
                      datetime.date.today().isoformat(), runs, S["runs"], S["runs"] * 3, S["big_runs"],
                      disk_fs, mem_fs, machine_text()))
        # The figures go between the markers of the document; the rest is prose.
        put_between_markers(args.write_doc, "<!-- figures -->", "<!-- /figures -->", header + table)
    shutil.rmtree(mem, ignore_errors=True)
    if not args.work:
        shutil.rmtree(disk, ignore_errors=True)
    if args.smoke:
        print("bench smoke: every scenario produced its figures")
        return 0
    return 0 if all_met and call_met else 1


if __name__ == "__main__":
    sys.exit(main())
