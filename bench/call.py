"""The call itself: ruvane with bt-binkd as its mailer against plain binkd in
poll mode (`binkd -p -P`), both calling one boss (a binkd server) on loopback
with an equivalent configuration: the same addresses, password (CRAM-MD5 and
encryption), directories on the same file system, no percent lines (bt-binkd
asks for none without a terminal). The program's side is the whole run of
ruvane (its start, the flow file, RUVANE.TMP, bt-binkd, binkd, the sorting of
what came); the other side is plain binkd. Runs alternate, medians are taken.

Cases: many small files each way, one large file each way, an empty session,
one attempt against a boss that nobody answers for (a closed port), and the
spread of many empty sessions in a row (the slowest against the median).
"""

import os
import random
import shutil
import socket
import statistics
import subprocess
import tempfile
import time

import bench

PASSWORD = "secret"
BOSS = "2:240/5"


def measure(tools, argv, env=None, cwd=None):
    """As bench.measure, whatever the exit code (a failed call ends with one)."""
    out = os.path.join(tools["work"], "call-measure.out")
    full_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
    full_env.update(env or {})
    subprocess.run([tools["measure"], out] + argv, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=full_env, cwd=cwd)
    wall, cpu, rss = open(out).read().split()
    return bench.Measured(float(wall), float(cpu), int(rss))


def find_binkd():
    for d in os.environ.get("PATH", "").split(":") + ["/usr/sbin", "/usr/local/sbin", "/sbin"]:
        p = os.path.join(d or ".", "binkd")
        if os.path.isfile(p) and os.access(p, os.X_OK):
            return p
    return None


def free_port():
    """A loopback port below the kernel's range for outgoing connections that
    nobody listens on."""
    lo = 32768
    try:
        lo = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
    except (OSError, ValueError, IndexError):
        pass
    lo = lo if lo > 21000 else 32768
    for _ in range(50):
        port = random.randrange(20000, lo)
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) != 0:
                return port
    raise RuntimeError("no free loopback port")


def point_config(d, port, outbound, inbound, tmpin, log):
    """binkd's configuration for the point as bt-binkd writes it for one call."""
    return ("sysname \"Bench Point\"\nsysop \"Bench Point\"\nlocation \"Ruvane point\"\n"
            "nodeinfo 115200,TCP,BINKP\ndomain fidonet \"%s\" 2\n"
            "address 2:240/5.1@fidonet 2:241/7.1@fidonet\ninbound \"%s\"\n"
            "inbound-nonsecure \"%s\"\ntemp-inbound \"%s\"\nlog \"%s\"\nloglevel 4\nconlog 4\n"
            "connect-timeout 60\ntimeout 300\nkill-old-bsy 10m\nkill-dup-partial-files\n"
            "node 2:240/5@fidonet -md 127.0.0.1:%d \"%s\"\n"
            # bt-binkd's path translations for the flow file's OS/2 paths (the
            # drive that ruvane maps to "/", and backslashes): binkd applies
            # them to every line of the flow file each time it reads it.
            "ftrans \"C:\\\\\" \"/\"\nftrans \"\\\\\" \"/\"\n" % (
                outbound, inbound, inbound, tmpin, log, port, PASSWORD))


class Boss:
    """The boss: binkd as a server on loopback; its files for the point stay in
    its hold (listed without "^", so they are sent again on every call)."""

    def __init__(self, root, binkd):
        self.root, self.binkd = root, binkd
        self.hold = os.path.join(root, "out", "00f00005.pnt")
        self.inbound = os.path.join(root, "in")
        self.files = os.path.join(root, "files")
        for d in (self.hold, self.inbound, os.path.join(root, "tmpin"), self.files):
            os.makedirs(d, exist_ok=True)
        self.port = free_port()
        self.log = os.path.join(root, "binkd.log")
        cfg = ("sysname \"Bench Boss\"\nsysop \"Bench Boss\"\nlocation \"127.0.0.1\"\n"
               "nodeinfo 115200,TCP,BINKP\ndomain fidonet %s 2\naddress 2:240/5@fidonet\n"
               "inbound %s\ninbound-nonsecure %s\ntemp-inbound %s\nlisten 127.0.0.1:%d\n"
               "log %s\nloglevel 4\npid-file %s\nnode 2:240/5.1@fidonet - %s\n" % (
                   os.path.join(root, "out"), self.inbound, self.inbound,
                   os.path.join(root, "tmpin"), self.port, self.log,
                   os.path.join(root, "binkd.pid"), PASSWORD))
        self.cfg = os.path.join(root, "binkd.cfg")
        bench.write(self.cfg, cfg.encode())
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen([self.binkd, "-s", self.cfg], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        want = "listen on 127.0.0.1:%d" % self.port
        for _ in range(100):
            if os.path.exists(self.log) and want in open(self.log, errors="replace").read():
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.1)
        self.stop()
        raise RuntimeError("the boss binkd does not listen")

    def stop(self):
        if self.proc is not None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc = None

    def offer(self, names):
        """Puts the files `names` (in self.files) on hold for the point."""
        bench.renew(self.inbound)
        lines = "".join("%s\n" % os.path.join(self.files, n) for n in names)
        bench.write(os.path.join(self.hold, "00000001.hlo"), lines.encode())


def make_files(d, count, size):
    os.makedirs(d, exist_ok=True)
    names = []
    block = os.urandom(min(size, 1 << 20)) if size else b""
    for i in range(count):
        name = "F%05d.DAT" % i if count > 1 else "BIG.DAT"
        with open(os.path.join(d, name), "wb") as f:
            left = size
            while left > 0:
                f.write(block[:left])
                left -= len(block)
        names.append(name)
    return names


class Sides:
    """The program's point (ruvane, bt-binkd) and plain binkd's,
    with the master copies of their outgoing files."""

    def __init__(self, root, tools, bt_binkd, binkd, boss, dead_port=None):
        self.tools, self.binkd, self.boss = tools, binkd, boss
        port = dead_port or boss.port
        self.point = bench.Point(os.path.join(root, "program"), tools)
        box = os.path.join(self.point.xp, "02400005.BFG")
        text = open(box, "rb").read().replace(b"TELEFON=127.0.0.1\r\n",
                                              b"TELEFON=127.0.0.1:%d\r\n" % port)
        bench.write(box, text)
        shutil.copy(bt_binkd, os.path.join(self.point.bt, "BT32.EXE"))
        f = os.path.join(root, "plain")
        self.plain_out, self.plain_in = os.path.join(f, "out"), os.path.join(f, "in")
        self.plain_tmp = os.path.join(f, "tmp")
        for d in (self.plain_out, self.plain_in, self.plain_tmp):
            os.makedirs(d, exist_ok=True)
        self.plain_cfg = os.path.join(f, "binkd.cfg")
        bench.write(self.plain_cfg, point_config(f, port, self.plain_out, self.plain_in,
                                                 os.path.join(self.plain_tmp, "partial"),
                                                 os.path.join(self.plain_tmp, "BINKLEY.LOG")).encode())
        os.makedirs(os.path.join(self.plain_tmp, "partial"), mode=0o700, exist_ok=True)
        self.master = os.path.join(root, "master")
        self.names = []

    def outgoing(self, names):
        self.names = names

    def prepare_program(self):
        p = self.point
        for d in (p.inbound, p.files, p.outbound):
            bench.renew(d)
        for n in self.names:
            os.link(os.path.join(self.master, n), os.path.join(p.outbound, n))
        log = os.path.join(p.root, "tmp", "BINKLEY.LOG")
        if os.path.exists(log):
            os.unlink(log)

    def prepare_plain(self):
        bench.renew(self.plain_in)
        bench.renew(self.plain_out)
        lines = ""
        for n in self.names:
            dst = os.path.join(self.plain_out, n)
            os.link(os.path.join(self.master, n), dst)
            lines += "^%s\n" % dst
        if self.names:
            bench.write(os.path.join(self.plain_out, "00f00005.clo"), lines.encode())
        log = os.path.join(self.plain_tmp, "BINKLEY.LOG")
        if os.path.exists(log):
            os.unlink(log)

    def run_program(self, wrapper=()):
        p = self.point
        env = {"RUVANE_HOME": p.home}
        return measure(self.tools, list(wrapper) + [self.tools["ruvane"], bench.SERVER, p.xp, p.bt],
                       env=env, cwd=p.bt)

    def run_plain(self, wrapper=()):
        return measure(self.tools, list(wrapper) + [self.binkd, "-p", "-P", BOSS, self.plain_cfg],
                       cwd=os.path.dirname(self.plain_cfg))


def stage(sides, count, size):
    """COUNT files of SIZE bytes each way: the point's master copies and the
    same files on the boss, named with a leading B; returns the boss's names."""
    names = make_files(sides.master, count, size) if count else []
    for n in names:
        shutil.copy(os.path.join(sides.master, n), os.path.join(sides.boss.files, "B" + n))
    sides.outgoing(names)
    return ["B" + n for n in names]


def count_files(*dirs):
    return sum(len([n for n in os.listdir(d) if os.path.isfile(os.path.join(d, n))]) for d in dirs)


def alternate(sides, boss_names, runs):
    """Alternating runs of the program and plain binkd; their Measured lists. A
    call that did not move every file both ways is an error, not a figure."""
    prog, plain = [], []
    for _ in range(runs):
        for kind in ("program", "binkd"):
            if sides.boss is not None:
                sides.boss.offer(boss_names)
            if kind == "program":
                sides.prepare_program()
                prog.append(sides.run_program())
                got = count_files(sides.point.inbound, sides.point.files)
            else:
                sides.prepare_plain()
                plain.append(sides.run_plain())
                got = count_files(sides.plain_in)
            if sides.boss is not None:
                sent = count_files(sides.boss.inbound)
                if got != len(boss_names) or sent != len(sides.names):
                    raise RuntimeError("%s: the call moved %d of %d files to the point and %d of %d to the boss"
                                       % (kind, got, len(boss_names), sent, len(sides.names)))
    return prog, plain


def med(ms_list, attr):
    return statistics.median(getattr(m, attr) for m in ms_list)


def scenarios(tools, mem, bt_binkd, smoke, runs):
    """Runs the call's cases; returns the lines of their table and whether every
    target was met."""
    binkd = find_binkd()
    if binkd is None:
        return ["(the call's scenarios need binkd: not installed)"], True
    small_count, small_size = (20, 2048) if smoke else (2000, 2048)
    big_size = (1 << 20) if smoke else 200 * 1000 * 1000
    spread_runs = 5 if smoke else 30
    root = tempfile.mkdtemp(prefix="call-", dir=mem)
    boss = Boss(os.path.join(root, "boss"), binkd)
    boss.start()
    rows, all_met = [], True
    try:
        cases = [("%d files of %d KiB each way" % (small_count, small_size // 1024),
                  small_count, small_size, 1.05, 1.05),
                 ("%d MB each way" % (big_size // 1000000 or 1), 1, big_size, 1.03, 1.10),
                 ("empty session", 0, 0, 1.3, None)]
        for label, count, size, wall_target, cpu_target in cases:
            sides = Sides(os.path.join(root, "c%d" % len(rows)), tools, bt_binkd, binkd, boss)
            boss_names = stage(sides, count, size)
            prog, plain = alternate(sides, boss_names, max(1, runs))
            rows.append((label, prog, plain, wall_target, cpu_target))
            shutil.rmtree(os.path.join(root, "c%d" % (len(rows) - 1)), ignore_errors=True)
            for n in boss_names:
                os.unlink(os.path.join(boss.files, n))
        # A boss that nobody answers for: a closed port.
        sides = Sides(os.path.join(root, "dead"), tools, bt_binkd, binkd, None, dead_port=free_port())
        prog, plain = alternate(sides, [], max(3, runs))
        rows.append(("one attempt, boss unreachable", prog, plain, 1.3, None))
        # The spread of empty sessions in a row.
        sides = Sides(os.path.join(root, "spread"), tools, bt_binkd, binkd, boss)
        walls = []
        for _ in range(spread_runs):
            boss.offer([])
            sides.prepare_program()
            walls.append(sides.run_program().wall)
    finally:
        boss.stop()
        shutil.rmtree(root, ignore_errors=True)

    lines = ["| call case | ruvane + bt-binkd: wall | plain binkd: wall | wall ratio | "
             "ruvane + bt-binkd: CPU | plain binkd: CPU | CPU ratio | target | met |",
             "|---|---|---|---|---|---|---|---|---|"]
    for label, prog, plain, wall_target, cpu_target in rows:
        pw, fw, pc, fc = med(prog, "wall"), med(plain, "wall"), med(prog, "cpu"), med(plain, "cpu")
        wr, cr = pw / fw, (pc / fc if fc > 0 else float("inf"))
        met = wr <= wall_target and (cpu_target is None or cr <= cpu_target)
        all_met = all_met and met
        target = "wall <= %g x" % wall_target + (", CPU <= %g x" % cpu_target if cpu_target else "")
        lines.append("| %s | %s | %s | %.2f | %s | %s | %.2f | %s | %s |" % (
            label, bench.ms(pw), bench.ms(fw), wr, bench.ms(pc), bench.ms(fc), cr, target,
            "yes" if met else "NO"))
    walls.sort()
    mid = statistics.median(walls)
    met = walls[-1] <= 1.5 * mid
    all_met = all_met and met
    lines.append("")
    lines.append("| figure | target | met |")
    lines.append("|---|---|---|")
    lines.append("| %d empty sessions of ruvane + bt-binkd in a row: median %s, slowest %s (%.2f x) | "
                 "slowest <= 1.5 x median | %s |" % (len(walls), bench.ms(mid), bench.ms(walls[-1]),
                                                     walls[-1] / mid, "yes" if met else "NO"))
    return lines, all_met
