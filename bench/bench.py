#!/usr/bin/env python3
"""Benchmarks of ruvane against a minimal C++ baseline and a shell script.

Every scenario runs the built program as a whole process (a complete netcall with a
stand-in mailer that costs next to nothing) and its baselines on the same fixture,
alternating, several runs each; the table shows medians and ratios.

  bench.py --ruvane PATH --work DIR [--smoke] [--write-doc FILE]

--smoke runs every scenario once with tiny sizes and checks only that each one
produces its figures (for the test suite); it never judges a timing.
"""

import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BASELINES = ["sort", "flow", "requests", "standin", "measure"]
SERVER = "2:240/5"
FLOW_NAME = "00F00005.CLO"
ADDRESSES = "2:240/5.1 2:241/7.1"


def build_baselines(outdir):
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


class Point:
    """A point installation: Crosspoint dir, BinkleyTerm dir with the stand-in
    mailer, inbound, outbound, file directory and program directory."""

    def __init__(self, root, tools, redial_max=1, redial_wait=0):
        self.root = root
        self.xp, self.bt = os.path.join(root, "xp"), os.path.join(root, "bt")
        self.inbound, self.outbound = os.path.join(root, "in"), os.path.join(root, "out")
        self.files, self.home = os.path.join(root, "files"), os.path.join(root, "home")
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


def fill_sort(point, n):
    """n received files, half mail, half not; a file directory of n files of which
    n/10 carry the names of received files that are not mail."""
    for d in (point.inbound, point.files):
        shutil.rmtree(d)
        os.makedirs(d)
    body = b"x" * 64
    mail_ext = [".PKT", ".MO0", ".tu1", ".SA9"]
    other_ext = [".ZIP", ".txt", ".LHA", ""]
    collide = n // 10
    for i in range(n):
        if i % 2 == 0:
            name = "M%07d%s" % (i, mail_ext[i // 2 % 4])
        else:
            name = "F%07d%s" % (i, other_ext[i // 2 % 4])
        write(os.path.join(point.inbound, name), body)
    others = ["F%07d%s" % (i, other_ext[i // 2 % 4]) for i in range(1, n, 2)]
    for j in range(n):
        name = others[j] if j < collide else "OLD%07d.DAT" % j
        write(os.path.join(point.files, name), body)


def fill_flow(point, n):
    shutil.rmtree(point.outbound)
    os.makedirs(point.outbound)
    for i in range(n):
        ext = ".PKT" if i % 3 else ".SU%d" % (i % 10)
        write(os.path.join(point.outbound, "%08X%s" % (i, ext)), b"p" * 32)
    write(os.path.join(point.outbound, "00F00005.REQ"), b"OLD.ZIP\r\n")


def fill_requests(point, records):
    """A request list of `records` records, every tenth for the server."""
    path = os.path.join(point.xp, "REQUEST.DAT")
    with open(path, "wb") as f:
        for i in range(records):
            node = "2:240/5" if i % 10 == 0 else "2:%d/%d" % (300 + i % 50, i % 97)
            f.write(("%s\r\nFILE%06d.ZIP NODELIST/pw%d\r\n\r\n" % (node, i, i)).encode())
    for name in ("00F00005.REQ",):
        p = os.path.join(point.outbound, name)
        if os.path.exists(p):
            os.remove(p)
    for name in os.listdir(point.xp):
        if name.upper().startswith("REQUEST.") and name != "REQUEST.DAT":
            os.remove(os.path.join(point.xp, name))
    return path


def median(values):
    return statistics.median(values) if values else float("nan")


def run_alternating(runs, kinds):
    """kinds: list of (name, prepare, run). Runs them in rotating order."""
    results = {name: [] for name, _, _ in kinds}
    for i in range(runs):
        order = kinds[i % len(kinds):] + kinds[:i % len(kinds)]
        for name, prepare, run in order:
            prepare()
            results[name].append(run())
    return results


def scenario_sort(tools, work, n, runs, with_shell):
    root = os.path.join(work, "sort%d" % n)
    point = Point(root, tools)
    kinds = [("program", lambda: fill_sort(point, n), lambda: point.run(tools)),
             ("minimal", lambda: fill_sort(point, n),
              lambda: measure(tools, [tools["sort"], point.inbound, point.files]))]
    if with_shell:
        kinds.append(("shell", lambda: fill_sort(point, n),
                      lambda: measure(tools, ["/bin/sh", os.path.join(HERE, "shell", "sort.sh"),
                                              point.inbound, point.files])))
    res = run_alternating(runs, kinds)
    shutil.rmtree(root)
    return {k: median([m.wall for m in v]) for k, v in res.items()}


def scenario_flow(tools, work, n, runs):
    root = os.path.join(work, "flow")
    point = Point(root, tools)
    fill_flow(point, n)
    nothing = lambda: None
    kinds = [("program", nothing, lambda: point.run(tools)),
             ("minimal", nothing,
              lambda: measure(tools, [tools["flow"], point.outbound, FLOW_NAME])),
             ("shell", nothing,
              lambda: measure(tools, ["/bin/sh", os.path.join(HERE, "shell", "flow.sh"),
                                      point.outbound, FLOW_NAME]))]
    res = run_alternating(runs, kinds)
    shutil.rmtree(root)
    return {k: median([m.wall for m in v]) for k, v in res.items()}


def scenario_requests(tools, work, records, runs):
    root = os.path.join(work, "req")
    point = Point(root, tools)
    prep = lambda: fill_requests(point, records)
    req = os.path.join(point.outbound, "00F00005.REQ")
    tmp = os.path.join(point.xp, "REQUEST.TMP")
    lst = os.path.join(point.xp, "REQUEST.DAT")
    kinds = [("program", prep, lambda: point.run(tools)),
             ("minimal", prep, lambda: measure(tools, [tools["requests"], lst, req, tmp,
                                                       " " + ADDRESSES])),
             ("shell", prep, lambda: measure(tools, ["/bin/sh",
                                                     os.path.join(HERE, "shell", "requests.sh"),
                                                     lst, req, tmp, ADDRESSES]))]
    res = run_alternating(runs, kinds)
    shutil.rmtree(root)
    return {k: median([m.wall for m in v]) for k, v in res.items()}


def scenario_memory(tools, work, records):
    root = os.path.join(work, "mem")
    point = Point(root, tools)
    fill_requests(point, records)
    m = point.run(tools)
    shutil.rmtree(root)
    return m.rss_kib


def scenario_netcall_cpu(tools, work, redial_wait, sleep_ms):
    root = os.path.join(work, "netcall")
    point = Point(root, tools, redial_max=3, redial_wait=redial_wait)
    m = point.run(tools, remove_flow=False, sleep_ms=sleep_ms)
    shutil.rmtree(root)
    return m.cpu, m.wall


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ruvane", required=True)
    ap.add_argument("--work", help="folder for fixtures (default: a new temporary one)")
    ap.add_argument("--baselines", help="folder for the built baselines")
    ap.add_argument("--smoke", action="store_true")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--write-doc")
    args = ap.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="ruvane-bench-")
    os.makedirs(work, exist_ok=True)
    tools = {"work": work, "ruvane": os.path.abspath(args.ruvane)}
    bdir = build_baselines(args.baselines or os.path.join(work, "baselines"))
    for name in BASELINES:
        tools[name] = os.path.join(bdir, name)

    if args.smoke:
        sizes = dict(sort=40, flow=40, requests=300, memory=3000, growth=[20, 40, 80],
                     runs=1, shell_runs=1, wait=1, sleep=100)
    else:
        sizes = dict(sort=10000, flow=10000, requests=100000, memory=1000000,
                     growth=[1000, 10000, 50000], runs=args.runs, shell_runs=3, wait=2,
                     sleep=1000)

    rows = []  # (scenario, program, minimal, shell, target text, met)
    s = scenario_sort(tools, work, sizes["sort"], sizes["runs"], True)
    rows.append(("sort %d received files" % sizes["sort"], s,
                 "<= 1.5 x minimal, >= 20 x faster than shell",
                 s["program"] <= 1.5 * s["minimal"] and s["shell"] >= 20 * s["program"]))
    f = scenario_flow(tools, work, sizes["flow"], sizes["runs"])
    rows.append(("flow file over %d files" % sizes["flow"], f,
                 "<= 1.5 x minimal, >= 20 x faster than shell",
                 f["program"] <= 1.5 * f["minimal"] and f["shell"] >= 20 * f["program"]))
    r = scenario_requests(tools, work, sizes["requests"], sizes["runs"])
    rows.append(("request list of %d records" % sizes["requests"], r, "<= 2 x minimal",
                 r["program"] <= 2 * r["minimal"]))
    rss = scenario_memory(tools, work, sizes["memory"])
    cpu, wall = scenario_netcall_cpu(tools, work, sizes["wait"], sizes["sleep"])
    growth = {}
    for n in sizes["growth"]:
        g = scenario_sort(tools, work, n, max(1, min(3, sizes["runs"])), False)
        growth[n] = g["program"] / n

    lines = []
    lines.append("| scenario | program | minimal | shell | program / minimal | shell / program "
                 "| target | met |")
    lines.append("|---|---|---|---|---|---|---|---|")
    for name, v, target, met in rows:
        lines.append("| %s | %.1f ms | %.1f ms | %.1f ms | %.2f | %.1f | %s | %s |" % (
            name, v["program"] * 1e3, v["minimal"] * 1e3, v["shell"] * 1e3,
            v["program"] / v["minimal"], v["shell"] / v["program"], target,
            "yes" if met else "NO"))
    mem_met = rss <= 8 * 1024
    lines.append("| request list of %d records, peak memory | %.1f MiB | | | | | <= 8 MiB | %s |"
                 % (sizes["memory"], rss / 1024.0, "yes" if mem_met else "NO"))
    cpu_met = cpu <= 0.020
    lines.append("| whole netcall, 3 attempts, RedialWait %d, mailer sleeps %d ms: CPU time "
                 "(wall %.1f s) | %.1f ms | | | | | <= 20 ms | %s |"
                 % (sizes["wait"], sizes["sleep"], wall, cpu * 1e3, "yes" if cpu_met else "NO"))
    small, large = sizes["growth"][0], sizes["growth"][-1]
    growth_ratio = growth[large] / growth[small]
    growth_met = growth_ratio <= 1.3
    lines.append("| sorting, time per file at %s | %s | | | | | per file at %d <= 1.3 x at %d "
                 "(ratio %.2f) | %s |" % (
                     " / ".join(str(n) for n in sizes["growth"]),
                     " / ".join("%.1f us" % (growth[n] * 1e6) for n in sizes["growth"]),
                     large, small, growth_ratio, "yes" if growth_met else "NO"))
    table = "\n".join(lines)
    print(table)

    all_met = all(m for _, _, _, m in rows) and mem_met and cpu_met and growth_met
    if args.write_doc:
        header = "Run of %s on a machine with %d cores (%s).\n\n" % (
            datetime.date.today().isoformat(), os.cpu_count(), os.uname().machine)
        # The figures go between the markers of the document; the rest is prose.
        begin, end = "<!-- figures -->", "<!-- /figures -->"
        text = open(args.write_doc).read() if os.path.exists(args.write_doc) else ""
        block = begin + "\n" + header + table + "\n" + end
        if begin in text and end in text:
            text = text[:text.index(begin)] + block + text[text.index(end) + len(end):]
        else:
            text = text + "\n" + block + "\n"
        with open(args.write_doc, "w") as doc:
            doc.write(text)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    if args.smoke:
        print("bench smoke: every scenario produced its figures")
        return 0
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
