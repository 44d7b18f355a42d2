#!/usr/bin/env python3
"""A soak of the whole chain: ruvane --unattended with bt-binkd against a binkd
boss on loopback, poll after poll, with a seeded mix of traffic, faults and the
user's import; the invariants (checker.py) after every poll and a reckoning at
the end. A failing poll stops the soak with its seed and number and keeps the
folders. Run it through scripts/soak.sh.
"""

import argparse
import collections
import dataclasses
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import checker  # noqa: E402

PASSWORD = "geheim"
BOSS = "2:240/5"
POINT = "2:240/5.1"
WEEKDAYS = ("MO", "TU", "WE", "TH", "FR", "SA", "SU")

FAULTS = (
    "boss_down", "boss_busy", "bad_password", "session_cut",
    "filedir_full", "filedir_missing",
    "term_ruvane", "kill_ruvane", "term_btbinkd", "kill_btbinkd", "term_binkd", "kill_binkd",
    "second_run",
)
# Faults that last for a while (polls), the others hit one poll.
LASTING = {"boss_down": 2, "bad_password": 3, "filedir_full": 2, "filedir_missing": 2}
KILLS = {
    "term_ruvane": ("ruvane", signal.SIGTERM), "kill_ruvane": ("ruvane", signal.SIGKILL),
    "term_btbinkd": ("bt-binkd", signal.SIGTERM), "kill_btbinkd": ("bt-binkd", signal.SIGKILL),
    "term_binkd": ("binkd", signal.SIGTERM), "kill_binkd": ("binkd", signal.SIGKILL),
}


def crlf(*lines):
    return "".join(l + "\r\n" for l in lines).encode("latin-1")


def sha(data):
    return hashlib.sha256(data).hexdigest()


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120, **kw)


def binkd_path():
    for d in os.environ.get("PATH", "").split(":") + ["/usr/sbin", "/usr/local/sbin", "/sbin"]:
        p = os.path.join(d, "binkd")
        if os.access(p, os.X_OK):
            return p
    sys.exit("binkd is not installed (scripts/install-deps.sh installs it)")


def free_port():
    import socket
    rnd = random.Random()
    for _ in range(50):
        p = rnd.randrange(20000, 32000)
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", p))
            return p
        except OSError:
            continue
        finally:
            s.close()
    sys.exit("no free port")


def processes():
    """pid -> (ppid, cmdline) of every process."""
    out = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                stat = f.read()
            ppid = int(stat.rsplit(")", 1)[1].split()[1])
            state = stat.rsplit(")", 1)[1].split()[0]
            if state == "Z":
                continue
            with open(f"/proc/{d}/cmdline", "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode("latin-1")
            out[int(d)] = (ppid, cmd)
        except (OSError, IndexError, ValueError):
            continue
    return out


def descendants(pid, procs=None):
    procs = procs or processes()
    kids = collections.defaultdict(list)
    for p, (pp, _) in procs.items():
        kids[pp].append(p)
    found, todo = [], [pid]
    while todo:
        for k in kids.get(todo.pop(), []):
            found.append(k)
            todo.append(k)
    return found


@dataclasses.dataclass
class Features:
    unattended: bool
    holding: bool
    pdeathsig: bool
    tmpfs: bool
    notes: list


class Soak:
    def __init__(self, args):
        self.args = args
        self.rnd = random.Random(args.seed)
        self.work = args.work
        self.p = os.path.join(self.work, "point")
        self.boss = os.path.join(self.work, "boss")
        self.cm = os.path.join(self.work, "pointcm")
        self.hold = os.path.join(self.boss, "out", "00f00005.pnt")
        self.ledger = checker.Ledger()
        self.binkd = binkd_path()
        self.port = free_port()
        self.boss_pid = None
        self.boss_proc = None
        self.counter = 0
        self.msg_counter = {"B2P": 0, "P2B": 0}
        self.answered_at = {}
        self.answer_names = {}  # sha -> token
        self.faults = collections.Counter()
        self.missed = collections.Counter()
        self.outcomes = collections.Counter()
        self.inv_counts = collections.Counter()
        self.sent_counts = collections.Counter()
        self.largest = collections.Counter()
        self.active = {}  # lasting fault -> polls left
        self.archive = os.path.join(self.work, "taken-away")
        self.archived = []  # (name, sha) of files the user took out of the file directory
        self.polls_since_import = 0
        self.import_every = 1
        self.area_cache = {}
        self.last_files = []
        self.answer_latest = {}  # answer name -> SHA-256 of its last answer
        self.answers_read = 0  # bytes of answers.log read
        self.delivered_shas = set()  # seen at the point
        self.file_mids = {}  # outgoing file -> message ids in it
        self.boss_resent, self.point_resent = set(), set()
        self.stale_reqs = {}  # request files left in the boss's inbound -> [(poll, pattern)]
        self.sha_cache = {}
        self.log = open(os.path.join(self.work, "soak.log"), "w")
        self.features = self.detect()

    # ---- set-up -----------------------------------------------------------
    def detect(self):
        notes = []
        with open(self.args.ruvane, "rb") as f:
            binary = f.read()
        unattended = b"--unattended" in binary
        holding = b"RUVANE.HLD" in binary
        src = os.path.join(HERE, "..", "..")
        pdeath = False
        for d in ("src", "bt-binkd"):
            for root, _, names in os.walk(os.path.join(src, d)):
                for n in names:
                    if n.endswith((".cpp", ".h")):
                        with open(os.path.join(root, n), "rb") as f:
                            if b"PR_SET_PDEATHSIG" in f.read():
                                pdeath = True
        tmpfs = os.environ.get("SOAK_MOUNTNS") == "1"
        # --assume: try the soak's rules for a feature that the build seems to lack
        assume = set(self.args.assume or [])
        unattended |= "unattended" in assume
        holding |= "holding" in assume
        pdeath |= "pdeathsig" in assume
        if not unattended:
            notes.append("ruvane has no --unattended (branch unattended): it runs without the option, "
                         "exit codes are judged only as 0 or killed")
        if not holding:
            notes.append("ruvane has no holding folder RUVANE.HLD (branch sort): faults filedir_full and "
                         "filedir_missing, resends and dot names are skipped; the import runs after every poll")
        if not pdeath:
            notes.append("no parent-death signal in the tree (branch chain): fault kill_btbinkd is skipped "
                         "(its binkd lives on and brings files after the sorting); a mailer outliving a killed "
                         "ruvane is waited for and ended by the soak, not judged")
        if not tmpfs:
            notes.append("not root (no mount namespace for a small tmpfs): fault filedir_full is skipped")
        return Features(unattended, holding, pdeath, tmpfs, notes)

    def enabled_faults(self):
        skip = set(self.args.skip or [])
        if not self.features.holding:
            skip |= {"filedir_full", "filedir_missing"}
        if not self.features.tmpfs:
            skip.add("filedir_full")
        if not self.features.pdeathsig:
            # binkd outlives a bt-binkd killed by SIGKILL, calls again and
            # brings files after ruvane's sorting, which the import deletes.
            skip.add("kill_btbinkd")
        skip -= set(self.args.force or [])
        return [f for f in FAULTS if f not in skip]

    def setup(self):
        p, b = self.p, self.boss
        for d in ("xp", "bt", "home", "in", "out", "filesfs", "temp"):
            os.makedirs(os.path.join(p, d), exist_ok=True)
        if self.features.tmpfs:
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m,mode=755", "soak", os.path.join(p, "filesfs")], check=True)
        os.makedirs(self.filedir, exist_ok=True)
        open(os.path.join(p, "xp", "XP.EXE"), "wb").close()
        shutil.copy(self.args.bt, os.path.join(p, "bt", "BT32.EXE"))
        os.chmod(os.path.join(p, "bt", "BT32.EXE"), 0o755)
        with open(os.path.join(p, "xp", "02400005.BFG"), "wb") as f:
            f.write(crlf("BOXNAME=2:240/5", "POINTNAME=1", f"TELEFON=127.0.0.1:{self.port}", f"PASSWORT={PASSWORD}",
                         f"SYSOPINFILE={p}/in", f"SYSOPOUTFILE={p}/out", "REDIALMAX=2", "REDIALWAIT=0",
                         "USERNAME=Peter Punkt", "PORT=1", "BAUD=38400"))
        os.chmod(os.path.join(p, "xp", "02400005.BFG"), 0o600)
        with open(os.path.join(p, "xp", "XPOINT.CFG"), "wb") as f:
            f.write(crlf(f"FILEDIR={self.filedir}", "COM1-INIT=ATZ", f"TEMPDIR={p}/temp"))
        open(os.path.join(p, "xp", "REQUEST.DAT"), "wb").close()
        for d in ("in", "tmpin", "area", "pkt", "new", "tmp", "filesout", "msg/netmail", "msg/bad", "msg/toboss",
                  "msg/topoint"):
            os.makedirs(os.path.join(b, d), exist_ok=True)
        os.makedirs(self.hold, exist_ok=True)
        for d in ("taken", "tmp", "out", "new", "msg/netmail", "msg/bad", "msg/topoint", "msg/toboss"):
            os.makedirs(os.path.join(self.cm, d), exist_ok=True)
        self.write_boss_cfg(PASSWORD)
        self.write_prefs(os.path.join(b, "boss.prefs"), b, "Bernd Boss", BOSS + ".0", POINT, os.path.join(b, "in"),
                         os.path.join(b, "out"), os.path.join(b, "pkt"), "TOPOINT", "TOBOSS")
        self.write_prefs(os.path.join(self.cm, "point.prefs"), self.cm, "Peter Punkt", POINT, BOSS + ".0",
                         os.path.join(self.cm, "taken"), os.path.join(self.cm, "out"), os.path.join(self.cm, "out"),
                         "TOBOSS", "TOPOINT")
        self.start_boss()

    @property
    def filedir(self):
        return os.path.join(self.p, "filesfs", "files")

    def write_prefs(self, path, base, sysop, aka, link, inbound, outbound, packets, export_area, import_area):
        text = f'''SYSOP "{sysop}"
LOGFILE "{base}/crashmail.log"
LOGLEVEL 3
DUPEFILE "{base}/dupes" 100000
DUPEMODE BAD
DEFAULTZONE 2
INBOUND "{inbound}"
OUTBOUND "{outbound}"
TEMPDIR "{base}/tmp"
CREATEPKTDIR "{base}/tmp"
PACKETDIR "{packets}"
STATSFILE "{base}/crashmail.stats"
WEEKDAYNAMING
PACKER "ZIP" "/usr/bin/zip -jq %a %f" "/usr/bin/unzip -joq %a" "PK"
AKA {aka}
DOMAIN "fidonet"
NODE {link} "ZIP" "" PACKNETMAIL
NETMAIL "NETMAIL" {aka} MSG "{base}/msg/netmail"
AREA "BAD" {aka} MSG "{base}/msg/bad"
AREA "{export_area}" {aka} MSG "{base}/msg/{export_area.lower()}"
EXPORT {link}
AREA "{import_area}" {aka} MSG "{base}/msg/{import_area.lower()}"
'''
        with open(path, "w") as f:
            f.write(text)

    def write_boss_cfg(self, password):
        b = self.boss
        with open(os.path.join(b, "binkd.cfg"), "w") as f:
            f.write(f'''sysname "Boss of the soak"
sysop "Bernd Boss"
location "127.0.0.1"
nodeinfo 115200,TCP,BINKP
domain fidonet {b}/out 2
address {BOSS}@fidonet
inbound {b}/in
inbound-nonsecure {b}/in
temp-inbound {b}/tmpin
listen 127.0.0.1:{self.port}
log {b}/binkd.log
loglevel 4
pid-file {b}/binkd.pid
node {POINT}@fidonet -bw 1M/1M - {password}
exec "{sys.executable} {HERE}/answer.py *S" *.req
''')

    def start_boss(self):
        if self.boss_proc:
            return
        logf = os.path.join(self.boss, "binkd.log")
        start = os.path.getsize(logf) if os.path.exists(logf) else 0
        env = dict(os.environ, SOAK_BOSS=self.boss)
        self.boss_proc = subprocess.Popen([self.binkd, "-s", os.path.join(self.boss, "binkd.cfg")],
                                          stdin=subprocess.DEVNULL, stdout=open(os.path.join(self.boss, "binkd.out"), "a"),
                                          stderr=subprocess.STDOUT, env=env)
        want = f"listen on 127.0.0.1:{self.port}".encode()
        for _ in range(100):
            if os.path.exists(logf):
                with open(logf, "rb") as f:
                    f.seek(start)
                    if want in f.read():
                        return
            if self.boss_proc.poll() is not None:
                break
            time.sleep(0.05)
        raise SystemExit("the boss binkd does not listen; see " + os.path.join(self.boss, "binkd.out"))

    def stop_boss(self):
        if not self.boss_proc:
            return
        # Its session processes (binkd renames them: known by their parent).
        sessions = descendants(self.boss_proc.pid)
        self.boss_proc.terminate()
        try:
            self.boss_proc.wait(5)
        except subprocess.TimeoutExpired:
            self.boss_proc.kill()
            self.boss_proc.wait()
        self.boss_proc = None
        for pid in sessions:
            if not self.ended(pid, False):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass

    # ---- traffic ----------------------------------------------------------
    def next_id(self, kind):
        self.msg_counter[kind] += 1
        return f"{kind}-{self.msg_counter[kind]:06d}"

    def crashwrite(self, outdir, mid, frm, to, area):
        text = os.path.join(self.work, "msg.txt")
        # crashwrite's own MSGID is made from the clock and repeats within a
        # second: the dupe check would take a new message for a dupe.
        serial = zlib.crc32(mid.encode())
        with open(text, "w") as f:
            f.write(f"\x01MSGID: {frm} {serial:08x}\rsoak message {mid}\r" + "x" * self.rnd.randrange(10, 400) + "\r")
        r = run(["crashwrite", "DIR", outdir, "FROMNAME", "Soak", "FROMADDR", frm, "TOADDR", to, "PKTTOADDR", to,
                 "PKTFROMADDR", frm, "AREA", area, "SUBJECT", mid, "TEXT", text, "ORIGIN", "soak", "NOMSGID"])
        if r.returncode != 0:
            raise SystemExit("crashwrite failed: " + r.stdout.decode("latin-1"))

    def boss_messages(self, n, poll):
        new = os.path.join(self.boss, "new")
        for _ in range(n):
            mid = self.next_id("B2P")
            self.crashwrite(new, mid, BOSS, POINT, "TOPOINT")
            self.ledger.to_point[mid] = poll
            # crashwrite names packets by the second: one at a time
            self.crashmail_boss(["TOSSDIR", new])
        self.sent_counts["messages to the point"] += n

    def point_messages(self, n, poll):
        if not n:
            return
        new = os.path.join(self.cm, "new")
        batch = []
        for _ in range(n):
            mid = self.next_id("P2B")
            self.crashwrite(new, mid, POINT, BOSS, "TOBOSS")
            self.ledger.to_boss[mid] = poll
            batch.append(mid)
            pkts = [os.path.join(new, x) for x in os.listdir(new)]
            for pk in pkts:
                os.rename(pk, pk + f".{self.counter}")
                self.counter += 1
        self.sent_counts["messages to the boss"] += n
        pkts = sorted(os.path.join(new, x) for x in os.listdir(new))
        self.counter += 1
        base = f"{0x5A000000 + self.counter:08X}"
        if self.rnd.random() < 0.5:
            # As packets, one name each
            for pk in pkts:
                self.counter += 1
                name = f"{0x5A000000 + self.counter:08X}.PKT"
                shutil.move(pk, os.path.join(self.p, "out", name))
                self.ledger.outgoing[name] = poll
                self.file_mids[name] = list(batch)  # (one of them; the allowance is per file)
        else:
            name = f"{base}.{self.rnd.choice(WEEKDAYS)}{self.rnd.randrange(10)}"
            with zipfile.ZipFile(os.path.join(self.p, "out", name), "w") as z:
                for i, pk in enumerate(pkts):
                    z.write(pk, f"{i:08x}.pkt")
                    os.unlink(pk)
            self.ledger.outgoing[name] = poll
            self.file_mids[name] = list(batch)

    def crashmail_boss(self, what):
        r = run(["crashmail", "SETTINGS", os.path.join(self.boss, "boss.prefs")] + what + ["NOSECURITY"])
        return r.stdout.decode("latin-1")

    def boss_file(self, name, data, poll):
        self.counter += 1
        d = os.path.join(self.boss, "filesout", str(self.counter))
        os.makedirs(d)
        path = os.path.join(d, name)
        with open(path, "wb") as f:
            f.write(data)
        with open(os.path.join(self.hold, "00000001.hlo"), "a") as f:
            f.write("^" + path + "\n")
        # binkd deletes what it sent: a copy of the last polls' files, so that
        # a file that arrives changed can be compared with what was sent.
        keep = os.path.join(self.boss, "sent-copies", str(poll))
        os.makedirs(keep, exist_ok=True)
        shutil.copy(path, os.path.join(keep, f"{self.counter}-{name}"))
        for old in os.listdir(os.path.dirname(keep)):
            if int(old) < poll - 10:
                shutil.rmtree(os.path.join(os.path.dirname(keep), old))
        self.ledger.files.setdefault(sha(data), name)
        self.sent_counts["files to the point"] += 1

    def files_to_point(self, n, poll):
        names = ["README.TXT", "NODELIST.ZIP", "INFO.TXT", "readme.txt", "PHOTO.JPG", "NOEXT", "Mixed.Case.txt"]
        if self.features.holding:
            names += [".hidden.txt", ".profile"]
        for _ in range(n):
            # Only the file that holds its name now: a resend is the last file
            # sent under a name (an older one of that name lies under a counted-up
            # name, and bytes sent again under its old name are a new file there).
            fd = self.filedir if os.path.isdir(self.filedir) else self.filedir + ".away"
            # ...and that the user has not taken out of the file directory.
            have = [(n, sh) for n, sh in self.last_files
                    if self.ledger.files.get(sh) == n
                    and os.path.isfile(os.path.join(fd, n))] if self.features.holding else []
            if have and self.rnd.random() < 0.25:
                # A resend of a file the point has, under the name it was sent
                # as: kept once
                fname, sh = self.rnd.choice(have)
                name = self.ledger.files[sh]
                with open(os.path.join(fd, fname), "rb") as f:
                    data = f.read()
                self.faults_note("resends")
            else:
                name = self.rnd.choice(names)
                data = os.urandom(self.rnd.randrange(50, 30000))
            self.boss_file(name, data, poll)

    def faults_note(self, kind):
        self.sent_counts[kind] += 1

    def large_file(self, poll, size=None):
        size = size or self.rnd.randrange(900_000, 1_600_000)
        self.counter += 1
        self.boss_file(f"BIG{self.counter:05d}.ZIP", os.urandom(size), poll)
        self.faults_note("large files")

    def write_requests(self, n, poll):
        if not n:
            return
        area = os.path.join(self.boss, "area")
        words = []
        for _ in range(n):
            self.counter += 1
            c = self.counter
            kind = self.rnd.choice(["name", "name", "wild", "password", "badpassword", "missing", "magic"])
            if kind == "name":
                name = f"R{c:05d}.ZIP"
                self.area_file(name)
                words.append(name)
                self.ledger.requests[name] = checker.Request(name, poll, True)
            elif kind == "wild":
                for s in "AB":
                    self.area_file(f"W{c:05d}{s}.ZIP")
                pat = f"W{c:05d}*.ZIP"
                words.append(pat)
                self.ledger.requests[pat] = checker.Request(pat, poll, True)
            elif kind in ("password", "badpassword"):
                name = f"P{c:05d}.ZIP"
                self.area_file(name, password=f"pw{c}")
                words.append(f"{name}/pw{c}" if kind == "password" else f"{name}/wrong")
                self.ledger.requests[name] = checker.Request(name, poll, kind == "password")
            elif kind == "missing":
                name = f"M{c:05d}.ZIP"
                words.append(name)
                self.ledger.requests[name] = checker.Request(name, poll, False)
            else:
                # The magic name: its listing is sent like any file
                words.append("FILES")
                self.ledger.requests[f"FILES#{c}"] = checker.Request("FILES", poll, False)
            self.sent_counts["requests"] += 1
        path = os.path.join(self.p, "xp", "REQUEST.DAT")
        with open(path, "rb") as f:
            lines = f.read().decode("latin-1").replace("\r\n", "\n").split("\n")
        # Into the boss's record if there is one, as the user's editor would.
        for i, l in enumerate(lines):
            if l.strip() == BOSS and i + 1 < len(lines) and lines[i + 1].strip():
                lines[i + 1] = lines[i + 1].rstrip() + " " + " ".join(words)
                break
        else:
            lines = [l for l in lines if l] and lines
            while lines and lines[-1] == "":
                lines.pop()
            if lines:
                lines.append("")
            lines += [BOSS, " ".join(words), ""]
        with open(path, "wb") as f:
            f.write(crlf(*lines[:-1]) if lines[-1] == "" else crlf(*lines))

    def area_file(self, name, password=None):
        data = f"answer to {name}\n".encode() + os.urandom(self.rnd.randrange(20, 3000))
        with open(os.path.join(self.boss, "area", name), "wb") as f:
            f.write(data)
        if password:
            with open(os.path.join(self.boss, "area", name + ".pw"), "w") as f:
                f.write(password + "\n")

    # ---- faults -----------------------------------------------------------
    def begin_fault(self, kind):
        if kind == "boss_down":
            self.stop_boss()
        elif kind == "bad_password":
            self.stop_boss()
            self.write_boss_cfg("anderes")
            self.start_boss()
        elif kind == "filedir_missing":
            os.rename(self.filedir, self.filedir + ".away")
        elif kind == "filedir_full":
            self.fill_filedir()

    def fill_filedir(self):
        st = os.statvfs(self.filedir)
        free = st.f_bavail * st.f_frsize
        with open(os.path.join(self.p, "filesfs", "ballast"), "ab") as f:
            left = max(0, free - 8192)
            chunk = b"\0" * (1 << 20)
            while left > 0:
                n = min(left, len(chunk))
                try:
                    f.write(chunk[:n])
                    f.flush()
                except OSError:
                    break
                left -= n

    def end_fault(self, kind):
        if kind == "boss_down":
            self.start_boss()
        elif kind == "bad_password":
            self.stop_boss()
            self.write_boss_cfg(PASSWORD)
            self.start_boss()
        elif kind == "filedir_missing":
            os.rename(self.filedir + ".away", self.filedir)
        elif kind == "filedir_full":
            os.unlink(os.path.join(self.p, "filesfs", "ballast"))

    def set_busy(self, on):
        flag = os.path.join(self.hold, "00000001.bsy")
        if on:
            with open(flag, "w") as f:
                f.write(f"{self.boss_proc.pid}\n")
        elif os.path.exists(flag):
            os.unlink(flag)

    # ---- one poll ---------------------------------------------------------
    def ruvane_cmd(self):
        cmd = [self.args.ruvane]
        if self.features.unattended:
            cmd.append("--unattended")
        return cmd + [BOSS, os.path.join(self.p, "xp"), os.path.join(self.p, "bt")]

    def ruvane_env(self):
        return {"LC_ALL": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin") + ":/usr/sbin",
                "HOME": self.work, "RUVANE_HOME": os.path.join(self.p, "home")}

    def find(self, root_pid, what):
        procs = processes()
        for pid in descendants(root_pid, procs):
            cmd = procs[pid][1]
            if what == "bt-binkd" and "BT32.EXE" in cmd:
                return pid
            if what == "binkd" and self.is_point_binkd(cmd):
                return pid
        return None

    def is_point_binkd(self, cmd):
        # bt-binkd starts it as "binkd -p <configuration in the point's folders>"
        words = cmd.split()
        return bool(words) and os.path.basename(words[0]) == "binkd" and self.p in cmd

    def partial_size(self):
        best = 0
        for root, _, names in os.walk(os.path.join(self.p, "temp")):
            for n in names:
                if n.endswith(".dt"):
                    try:
                        best = max(best, os.path.getsize(os.path.join(root, n)))
                    except OSError:
                        pass
        return best

    def cut_boss_session(self, logstart):
        with open(os.path.join(self.boss, "binkd.log"), "rb") as f:
            f.seek(logstart)
            text = f.read().decode("latin-1")
        pids = [p for p in re.findall(r"\[(\d+)\] incoming session with", text) if p not in self.cut_pids]
        if not pids:
            return False
        try:
            os.kill(int(pids[-1]), signal.SIGTERM)
            self.cut_pids.add(pids[-1])
            return True
        except OSError:
            return False

    def let_hours_pass(self):
        """Between two polls four hours pass, which the soak does not wait:
        the flags left in the outbound and the files in the boss's inbound get
        that much older, so that binkd's rules on age and time see them as on
        a real point (kill-old-bsy, "already have")."""
        out = os.path.join(self.p, "out")
        past = time.time() - 4 * 3600
        for name in os.listdir(out):
            if name.lower().endswith((".bsy", ".csy")):
                try:
                    os.utime(os.path.join(out, name), (past, past))
                except OSError:
                    pass
        # binkd takes a file of the name, size and time of one in its inbound
        # for one it already has: the point's request file of the next poll
        # (binkd gives it the same name, and one request is often 12 bytes)
        # is hours younger than the last one, not of the same second.
        inb = os.path.join(self.boss, "in")
        for name in os.listdir(inb):
            path = os.path.join(inb, name)
            try:
                st = os.stat(path)
                os.utime(path, (st.st_atime - 4 * 3600, st.st_mtime - 4 * 3600))
            except OSError:
                pass

    def poll(self, n, fault):
        self.let_hours_pass()
        out = open(os.path.join(self.work, "ruvane.out"), "wb")
        with open(os.path.join(self.boss, "poll.txt"), "w") as f:
            f.write(str(n))
        logf = os.path.join(self.boss, "binkd.log")
        logstart = os.path.getsize(logf) if os.path.exists(logf) else 0
        t0 = time.monotonic()
        proc = subprocess.Popen(self.ruvane_cmd(), cwd=self.work, env=self.ruvane_env(), stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.STDOUT)
        hit = fault not in KILLS and fault not in ("session_cut", "second_run")
        second = None
        killed = None
        kill_at = None
        cut_at = self.rnd.randrange(50_000, 400_000)
        cuts, cuts_wanted = 0, self.rnd.choice([1, 1, 2])
        self.cut_pids = set()
        if fault in ("term_ruvane", "kill_ruvane"):
            kill_at = t0 + self.rnd.uniform(0.01, 0.5)
        # Every mailer process of this poll, so that one outliving ruvane is
        # known by its number (binkd renames itself: no path shows in its title).
        self.seen = {}
        while proc.poll() is None and time.monotonic() - t0 < 180:
            procs = processes()
            mine = descendants(proc.pid, procs)
            for pid in mine:
                self.seen[pid] = procs[pid][1]
            bt = [pid for pid in mine if "BT32.EXE" in procs[pid][1]]
            bk = [pid for pid in mine if os.path.basename(procs[pid][1].split(" ", 1)[0]).startswith("binkd")
                  and procs[pid][0] in bt]
            now = time.monotonic()
            if fault in KILLS and not hit:
                target, sig = KILLS[fault]
                if kill_at is None and bk:
                    kill_at = now + self.rnd.uniform(0, 0.3)
                if kill_at is not None and now >= kill_at:
                    pid = {"ruvane": [proc.pid], "bt-binkd": bt, "binkd": bk}[target]
                    # A process that has just ended but is not reaped takes
                    # the signal without effect: that is no hit.
                    if pid and not self.ended(pid[0], pid[0] == proc.pid):
                        try:
                            os.kill(pid[0], sig)
                            hit, killed = True, (target, sig)
                        except OSError:
                            pass
            elif fault == "session_cut" and cuts < cuts_wanted:
                # The large file over several broken sessions: each cut waits
                # until the resumed transfer has grown again.
                size = self.partial_size()
                if size > cut_at and self.cut_boss_session(logstart):
                    hit = True
                    cuts += 1
                    cut_at = size + self.rnd.randrange(50_000, 300_000)
                    self.sent_counts["sessions cut mid-file"] += 1
            elif fault == "second_run" and not hit and bk:
                before = self.snapshot()
                r = subprocess.run(self.ruvane_cmd(), cwd=self.work, env=self.ruvane_env(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
                # The first run is in session: it writes nothing in these
                # folders meanwhile, so any change is the second run's.
                after = self.snapshot()
                changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
                second = (r.returncode, r.stdout, changed)
                hit = True
            time.sleep(0.005)
        if proc.poll() is None:
            proc.kill()
            self.say(f"poll {n}: ruvane hung for 180 s")
        code = proc.wait()
        if code < 0:
            code = 128 - code
        wall = time.monotonic() - t0
        out.close()
        # Every poll's output, for a failure found polls later.
        with open(os.path.join(self.work, "ruvane.out"), "rb") as f, \
                open(os.path.join(self.work, "ruvane.log"), "ab") as log:
            log.write(f"==== poll {n} ({fault or 'no fault'}), exit {code}\n".encode() + f.read())
        return code, hit, killed, second, wall

    @staticmethod
    def ended(pid, own_child):
        if own_child:
            try:
                return os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
            except ChildProcessError:
                return True
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
        except OSError:
            return True

    def snapshot(self):
        snap = {}
        for d in (os.path.join(self.p, "xp"), os.path.join(self.p, "home")):
            for name in os.listdir(d):
                path = os.path.join(d, name)
                if os.path.isfile(path) and name != "RUVANE.LCK":
                    with open(path, "rb") as f:
                        snap[path] = sha(f.read())
        return snap

    def survivors(self, wait):
        """Mailer processes of the point that outlive ruvane."""
        deadline = time.monotonic() + wait
        while True:
            procs = processes()
            left = [(pid, cmd) for pid, cmd in self.seen.items() if pid in procs and procs[pid][1] == cmd]
            if not left or time.monotonic() > deadline:
                return left
            time.sleep(0.05)

    # ---- after a poll -----------------------------------------------------
    def boss_side(self):
        text = self.crashmail_boss(["TOSS"])
        # Answers of a session that broke lie on the boss's hold, listed in
        # no flow file: binkd sends them only if the request comes again.
        loose = [x for x in os.listdir(self.hold) if os.path.isfile(os.path.join(self.hold, x))
                 and not re.search(r"\.(hlo|flo|clo|dlo|bsy|csy|try|hld|req|hrq|srf|rsp|\d+)$", x, re.I)]
        self.largest["answers left on the boss's hold"] = max(self.largest["answers left on the boss's hold"], len(loose))
        return text

    def user_import(self):
        inb = os.path.join(self.p, "in")
        taken = os.path.join(self.cm, "taken")
        for name in os.listdir(inb):
            path = os.path.join(inb, name)
            if os.path.isfile(path) and not os.path.islink(path) and checker.CROSSPOINT_MAIL.match(name):
                shutil.copy2(path, os.path.join(taken, name))
        for name in os.listdir(inb):
            path = os.path.join(inb, name)
            if os.path.isfile(path) and not os.path.islink(path):
                os.unlink(path)
        r = run(["crashmail", "SETTINGS", os.path.join(self.cm, "point.prefs"), "TOSS", "NOSECURITY"])
        return r.stdout.decode("latin-1")

    def user_tidy(self):
        """The user takes the oldest files out of the file directory now and
        then, as a year's files would not fit; the soak still counts them."""
        fd = self.filedir
        if not os.path.isdir(fd):
            return
        names = [n for n in os.listdir(fd) if os.path.isfile(os.path.join(fd, n))]
        if len(names) < 150:
            return
        os.makedirs(self.archive, exist_ok=True)
        names.sort(key=lambda n: os.stat(os.path.join(fd, n)).st_mtime_ns)
        for name in names[:100]:
            path = os.path.join(fd, name)
            sh = self.file_sha(path)
            self.counter += 1
            os.unlink(path)
            self.archived.append((f"{self.counter}-{name}", sh))
            self.sha_cache.pop(path, None)
        self.sent_counts["files the user took away"] += 100

    def read_area(self, d):
        """Subject -> count over the *.msg files of a crashmail area. A message
        file, once written, is read only once (the area grows all year)."""
        cache = self.area_cache.setdefault(d, {})
        got = collections.Counter()
        for name in os.listdir(d):
            if not name.endswith(".msg"):
                continue
            path = os.path.join(d, name)
            st = os.stat(path)
            key = (st.st_ino, st.st_size, st.st_mtime_ns)
            if cache.get(name, (None,))[0] != key:
                with open(path, "rb") as f:
                    head = f.read(190)
                cache[name] = (key, head[72:144].split(b"\0")[0].decode("latin-1"))
            subj = cache[name][1]
            if subj:
                got[subj] += 1
        return dict(got)

    def file_sha(self, path):
        """SHA-256 of a file, cached by inode, size and time."""
        st = os.stat(path)
        key = (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns)
        hit = self.sha_cache.get(path)
        if hit and hit[0] == key:
            return hit[1]
        with open(path, "rb") as f:
            value = sha(f.read())
        self.sha_cache[path] = (key, value)
        return value

    def observe(self, n, code, expected, ended, cause, dupes):
        o = checker.Observed(poll=n)
        o.point_tossed = self.read_area(os.path.join(self.cm, "msg", "topoint"))
        o.point_bad = self.read_area(os.path.join(self.cm, "msg", "bad"))
        o.boss_tossed = self.read_area(os.path.join(self.boss, "msg", "toboss"))
        o.boss_bad = self.read_area(os.path.join(self.boss, "msg", "bad"))
        o.point_dupes, o.boss_dupes = dupes
        fd = self.filedir if os.path.isdir(self.filedir) else self.filedir + ".away"
        for name in sorted(os.listdir(fd)):
            path = os.path.join(fd, name)
            if os.path.isfile(path):
                o.files.append((name, self.file_sha(path)))
        self.last_files = list(o.files)
        o.files += [("../taken-away/" + n, sh) for n, sh in self.archived]
        hld = os.path.join(self.p, "in", "RUVANE.HLD")
        if os.path.isdir(hld):
            for name in sorted(os.listdir(hld)):
                with open(os.path.join(hld, name), "rb") as f:
                    o.held.append((name, sha(f.read())))
        try:
            with open(os.path.join(self.boss, "requests.log")) as f:
                o.boss_got_requests = [(int(a), b) for a, b in (l.split(None, 1) for l in f) if b]
                o.boss_got_requests = [(a, b.strip()) for a, b in o.boss_got_requests]
        except OSError:
            pass
        # A request file the boss got in a session that then broke stays in its
        # inbound unanswered (binkd runs the answerer only at a good end), and
        # binkd takes the resend of the same file for one it already has. The
        # request reached the boss; the soak counts it as sent.
        for name in os.listdir(os.path.join(self.boss, "in")):
            if name.lower().endswith(".req") and name not in self.stale_reqs:
                with open(os.path.join(self.boss, "in", name), "rb") as f:
                    lines = [l.split()[0] for l in f.read().decode("latin-1").splitlines() if l.split()]
                self.stale_reqs[name] = [(n, l) for l in lines]
                self.sent_counts["requests the boss left unanswered"] += len(lines)
        for entries in self.stale_reqs.values():
            o.boss_got_requests += entries
            o.boss_left_unanswered |= {pat for _, pat in entries}
        have = {s for _, s in o.files} | {s for _, s in o.held}
        self.delivered_shas |= have
        for s, token in self.answer_names.items():
            if s in have and token not in self.answered_at:
                self.answered_at[token] = n
        o.answered_at = dict(self.answered_at)
        o.waiting_requests = self.waiting_requests()
        o.boss_pending_answers = {x for x in os.listdir(self.hold)}
        for x in o.boss_pending_answers:
            path = os.path.join(self.hold, x)
            if os.path.isfile(path) and not re.search(r"\.(hlo|flo|bsy|csy|srf|rsp)$", x, re.I):
                o.boss_holds.add(self.file_sha(path))
        for root, dirs, names in os.walk(self.p):
            rel = os.path.relpath(root, self.p)
            for x in names:
                if checker.TEMPORARY.search(x):
                    o.temporaries.append(os.path.join(rel, x))
            if rel.startswith(("in", "filesfs")) and not dirs and not names and rel not in ("in", "filesfs/files") \
                    and not rel.endswith("RUVANE.HLD"):
                o.empty_dirs.append(rel)
        for x in ("BINKLEY.LOG", "BINKLEY.OLD"):
            path = os.path.join(self.p, "temp", x)
            if os.path.exists(path):
                o.log_sizes["temp/" + x] = os.path.getsize(path)
                self.largest["log (bytes)"] = max(self.largest["log (bytes)"], os.path.getsize(path))
        self.largest["file directory (files)"] = max(self.largest["file directory (files)"], len(self.last_files))
        o.outbound = [x for x in os.listdir(os.path.join(self.p, "out"))
                      if os.path.isfile(os.path.join(self.p, "out", x)) and x in self.ledger.outgoing]
        o.exit_code, o.expected_codes, o.ended_by_itself, o.cause_lasts = code, expected, ended, cause
        return o

    @staticmethod
    def plain_files(d):
        return sorted(x for x in os.listdir(d) if os.path.isfile(os.path.join(d, x)) and not os.path.islink(os.path.join(d, x)))

    def waiting_requests(self):
        got = set()
        path = os.path.join(self.p, "xp", "REQUEST.DAT")
        with open(path, "rb") as f:
            lines = f.read().decode("latin-1").replace("\r", "").split("\n")
        for i, l in enumerate(lines):
            if l.strip() == BOSS and i + 1 < len(lines):
                got |= {w.split("/")[0] for w in lines[i + 1].split()}
        req = os.path.join(self.p, "out", "00F00005.REQ")
        if os.path.exists(req):
            with open(req, "rb") as f:
                got |= {l.split()[0] for l in f.read().decode("latin-1").splitlines() if l.split()}
        return got

    def read_answers(self):
        path = os.path.join(self.boss, "answers.log")
        if not os.path.exists(path):
            return
        with open(path) as f:
            # Only the lines added since the last poll.
            f.seek(self.answers_read)
            lines = f.readlines()
            self.answers_read = f.tell()
            for line in lines:
                _, s, name = line.split()
                self.ledger.files.setdefault(s, name)
                token = name
                m = re.match(r"(W\d{5})[AB]\.ZIP$", name)
                if m:
                    token = m.group(1) + "*.ZIP"
                # An answer left on the boss's hold and then written anew under
                # its name (FILES, made again for each request) never goes.
                prev = self.answer_latest.get(name)
                if prev and prev != s and prev not in self.delivered_shas:
                    self.ledger.files.pop(prev, None)
                self.answer_latest[name] = s
                if name == "FILES":
                    continue
                self.answer_names.setdefault(s, token)

    # ---- the whole soak ---------------------------------------------------
    def schedule(self, polls):
        kinds = self.enabled_faults()
        need = self.args.min_faults
        plan = [None] * polls
        slots = list(range(1, polls))
        self.rnd.shuffle(slots)
        # Each kind at least `need` times, at polls that leave room for a lasting fault.
        want = [k for k in kinds for _ in range(need)]
        if len(want) > len(slots) // 2:
            raise SystemExit(f"{polls} polls are too few for {need} of each of {len(kinds)} fault kinds")
        taken = set()
        for k in want:
            while True:
                s = slots.pop()
                span = range(s, s + LASTING.get(k, 1) + 1)
                if not taken & set(span) and s + LASTING.get(k, 1) < polls:
                    taken |= set(span)
                    plan[s] = k
                    break
                slots.insert(0, s)
        return plan

    def say(self, text):
        self.log.write(text + "\n")
        self.log.flush()

    def progress(self, n, total, t0):
        if self.args.quiet:
            return
        line = f"\rpoll {n} of {total}, {time.monotonic() - t0:6.0f} s, faults {sum(self.faults.values())}"
        sys.stderr.write(line)
        sys.stderr.flush()

    def main(self):
        args = self.args
        self.setup()
        for note in self.features.notes:
            self.say("note: " + note)
            print("note: " + note)
        plan = self.schedule(args.polls)
        t0 = time.monotonic()
        failed = None
        pending_retry = []
        n = 0
        total = args.polls
        final_polls = 0
        while True:
            n += 1
            last = n > total
            if last:
                final_polls += 1
            fault = None
            if not last:
                fault = plan[n - 1]
                if fault is None and pending_retry and not self.active:
                    fault = pending_retry.pop(0)
                if fault in LASTING and self.active:
                    pending_retry.append(fault)
                    fault = None
            # the user and the boss between polls
            if not last:
                self.boss_messages(self.rnd.choice([0, 0, 1, 1, 2, 3]), n)
                self.point_messages(self.rnd.choice([0, 0, 1, 2, 3]), n)
                self.files_to_point(self.rnd.choice([0, 0, 0, 1, 1, 2]), n)
                if fault == "session_cut" or self.rnd.random() < 0.01:
                    self.large_file(n)
                elif fault in KILLS or fault == "second_run":
                    self.boss_file("MIDSIZE.ZIP", os.urandom(self.rnd.randrange(300_000, 700_000)), n)
                if self.rnd.random() < 0.3:
                    self.write_requests(self.rnd.choice([1, 1, 2, 3]), n)
            else:
                for k in list(self.active):
                    self.end_fault(k)
                    del self.active[k]
            if fault in LASTING:
                self.begin_fault(fault)
                self.active[fault] = LASTING[fault]
            busy = fault == "boss_busy"
            if busy:
                self.set_busy(True)
            code, hit, killed, second, wall = self.poll(n, fault)
            if busy:
                self.set_busy(False)
            if fault and hit:
                self.faults[fault] += 1
            elif fault:
                self.missed[fault] += 1
                pending_retry.append(fault)
            blocking = {"boss_down", "bad_password"} & set(self.active) or busy
            # what the exit code must be
            if killed and killed[0] == "ruvane":
                expected = (128 + killed[1],)
            elif not self.features.unattended:
                expected = (0,)
            elif blocking:
                expected = (75,)
            elif self.active or killed or fault == "session_cut":
                expected = (0, 75)
            else:
                expected = (0,)
            ended = not (killed and killed[0] == "ruvane")
            left = self.survivors(5 if self.features.pdeathsig else 60)
            survivors = []
            if left:
                for pid, cmd in left:
                    if self.features.pdeathsig:
                        survivors.append(f"{cmd.split()[0]} ({pid}) outlived ruvane in poll {n}")
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
            boss_text = self.boss_side()
            self.read_answers()
            point_text = ""
            self.polls_since_import += 1
            cause = bool({"filedir_full", "filedir_missing"} & set(self.active))
            # The inbound as the poll left it, before the import empties it.
            inbound = self.plain_files(os.path.join(self.p, "in"))
            if ended and (last or not self.features.holding or self.polls_since_import >= self.import_every):
                point_text = self.user_import()
                self.polls_since_import = 0
                self.import_every = self.rnd.randrange(1, 5)
            dupes = tuple(sum(int(x) for x in re.findall(r"Duplicate messages:\s+(\d+)", t)) for t in (point_text, boss_text))
            obs = self.observe(n, code, expected, ended, cause, dupes)
            obs.inbound = inbound
            if killed or (fault == "session_cut" and hit):
                # What a broken session may have delivered without its
                # confirmation goes again: the tosser's dupe check may see it.
                for name in obs.outbound:
                    self.boss_resent |= set(self.file_mids.get(name, ()))
                self.point_resent |= set(self.ledger.to_point)
            obs.boss_resent, obs.point_resent = self.boss_resent, self.point_resent
            obs.undisturbed = not killed and not (fault == "session_cut" and hit)
            if self.features.unattended and ended and obs.held:
                # Held files make the poll's end 75, whatever else went well.
                obs.expected_codes = (75,)
            self.largest["inbound (files)"] = max(self.largest["inbound (files)"], len(inbound))
            # Whether the poll must have sent everything: its exit code says so
            # with --unattended; without, only a poll without any fault must.
            if self.features.unattended:
                obs.sent_all = ended and code == 0
            else:
                obs.sent_all = ended and not fault and not self.active
            obs.survivors = survivors
            if second is not None:
                obs.second_run_code = second[0]
                obs.second_run_changed += [f"the second run changed {os.path.relpath(c, self.p)}" for c in second[2]]
                if b"l\x84uft bereits" not in second[1]:
                    obs.second_run_changed.append("the second run did not stop at the run lock: "
                                                  + second[1].decode("latin-1").strip().splitlines()[-1:][0]
                                                  if second[1].strip() else "the second run said nothing")
            outcome = {0: "sent (0)", 75: "not sent or held (75)", 1: "fatal (1)"}.get(code, f"killed ({code})")
            self.outcomes[outcome] += 1
            final = last and final_polls >= 1 and self.settled()
            bad = checker.check_all(self.ledger, obs, final=final)
            for inv in checker.INVARIANTS:
                if final or inv not in checker.FINAL_ONLY:
                    self.inv_counts[inv] += 1
            self.say(f"poll {n}{' (last)' if last else ''}: fault {fault or '-'}{'' if hit else ' (missed)'}, "
                     f"exit {code}, {wall:.2f} s, inbound {len(obs.inbound)}, files {len(obs.files)}, "
                     f"held {len(obs.held)}, outbound {len(obs.outbound)}")
            for k in list(self.active):
                self.active[k] -= 1
                if self.active[k] <= 0 and not last:
                    self.end_fault(k)
                    del self.active[k]
            self.progress(min(n, total), total, t0)
            if bad:
                failed = (n, bad)
                break
            if ended and not cause:
                self.user_tidy()
            if last and (final or final_polls >= 4):
                if not final:
                    bad = checker.check_all(self.ledger, obs, final=True)
                    for inv in checker.FINAL_ONLY:
                        self.inv_counts[inv] += 1
                    if bad:
                        failed = (n, bad)
                break
        wall = time.monotonic() - t0
        self.stop_boss()
        if not args.quiet:
            sys.stderr.write("\n")
        self.table(n, wall, failed)
        if failed:
            n, bad = failed
            for inv, what in bad:
                if inv == "no unknown file":
                    self.say("  " + self.compare_unknown(what))
            if self.features.tmpfs:
                # The tmpfs ends with the soak's mount namespace: keep its files.
                shutil.copytree(os.path.join(self.p, "filesfs"), os.path.join(self.work, "filesfs-kept"), symlinks=True)
            print(f"FAIL: poll {n} of seed {args.seed} broke {len(bad)} invariant(s):")
            for inv, what in bad:
                print(f"  {inv}: {what}")
            print(f"replay: scripts/soak.sh --seed {args.seed} --polls {n}; folders kept in {self.work}")
            return 1
        short = [k for k in self.enabled_faults() if self.faults[k] < args.min_faults]
        if short:
            print("FAIL: fault kinds that hit fewer than %d times: %s" % (args.min_faults, ", ".join(short)))
            return 1
        print(f"PASS: {args.polls} polls of seed {args.seed} in {wall:.0f} s")
        return 0

    def compare_unknown(self, what):
        """For a file that nobody sent: where it parts from the sent files of
        its name (the copies of the last polls)."""
        m = re.match(r"(file directory|holding folder)/(.*) is no file", what)
        if not m:
            return what
        d = self.filedir if m.group(1) == "file directory" else os.path.join(self.p, "in", "RUVANE.HLD")
        if not os.path.isdir(d):
            d += ".away"
        try:
            with open(os.path.join(d, m.group(2)), "rb") as f:
                got = f.read()
        except OSError as e:
            return f"{what}: {e}"
        base = m.group(2).rsplit(".", 1)[0]
        lines = [f"{m.group(2)}: {len(got)} bytes"]
        root = os.path.join(self.boss, "sent-copies")
        for poll in sorted(os.listdir(root), key=int):
            for name in sorted(os.listdir(os.path.join(root, poll))):
                if name.split("-", 1)[1].rsplit(".", 1)[0] != base:
                    continue
                with open(os.path.join(root, poll, name), "rb") as f:
                    sent = f.read()
                first = next((i for i, (a, b) in enumerate(zip(got, sent)) if a != b), min(len(got), len(sent)))
                lines.append(f"  sent before poll {poll} as {name}: {len(sent)} bytes, first difference at {first}")
        return "\n".join(lines)

    def settled(self):
        """Nothing waits any more on either side."""
        hold = [x for x in os.listdir(self.hold) if not x.endswith((".bsy", ".csy"))]
        out = [x for x in os.listdir(os.path.join(self.p, "out")) if x in self.ledger.outgoing]
        return not hold and not out and not os.listdir(os.path.join(self.boss, "in"))

    def table(self, n, wall, failed):
        rows = [("polls", f"{min(n, self.args.polls)} + {max(0, n - self.args.polls)} to settle"),
                ("wall time", f"{wall:.0f} s"), ("seed", str(self.args.seed))]
        rows += [(f"outcome {k}", str(v)) for k, v in sorted(self.outcomes.items())]
        for k in FAULTS:
            if k in self.enabled_faults():
                rows.append((f"fault {k}", str(self.faults[k]) + (f" (+{self.missed[k]} missed)" if self.missed[k] else "")))
            else:
                rows.append((f"fault {k}", "skipped"))
        rows += [(k, str(v)) for k, v in sorted(self.sent_counts.items())]
        rows += [("largest " + k, str(v)) for k, v in sorted(self.largest.items())]
        failed_inv = collections.Counter(inv for inv, _ in failed[1]) if failed else {}
        rows += [(f"invariant: {inv}", f"{self.inv_counts[inv]} checked, {failed_inv.get(inv, 0)} broken")
                 for inv in checker.INVARIANTS]
        width = max(len(a) for a, _ in rows)
        # A Markdown table, so that it can go into the notes as it is.
        text = "\n".join([f"| {'what'.ljust(width)} | count |", f"|{'-' * (width + 2)}|-------|"]
                         + [f"| {a.ljust(width)} | {b} |" for a, b in rows])
        print(text)
        self.say(text)
        if self.args.table:
            with open(self.args.table, "w") as f:
                f.write(text + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--ruvane", required=True)
    ap.add_argument("--bt", required=True)
    ap.add_argument("--polls", type=int, default=2190)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--min-faults", type=int, default=None, help="each fault kind at least this often")
    ap.add_argument("--skip", action="append", choices=FAULTS, help="a fault kind not to draw")
    ap.add_argument("--force", action="append", choices=FAULTS,
                    help="draw a fault kind that the build's missing features would skip")
    ap.add_argument("--assume", action="append", choices=("unattended", "holding", "pdeathsig"),
                    help="judge the build as if it had this feature")
    ap.add_argument("--work", help="folder for the soak (default: a new one under TMPDIR)")
    ap.add_argument("--table", help="write the final table here too")
    ap.add_argument("--quiet", action="store_true", help="no progress line")
    args = ap.parse_args()
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1, 1 << 31)
    if args.min_faults is None:
        args.min_faults = 30 if args.polls >= 1000 else 1
    if os.geteuid() == 0 and os.environ.get("SOAK_MOUNTNS") != "1" and subprocess.run(
            ["unshare", "-m", "--propagation", "private", "true"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
        # Its own mount namespace, for the small file directory's tmpfs (a
        # chroot has none to give: the fault is then skipped, as for a user).
        try:
            os.execvpe("unshare", ["unshare", "-m", "--propagation", "private", sys.executable] + sys.argv,
                       dict(os.environ, SOAK_MOUNTNS="1"))
        except OSError:
            pass
    # Ended from outside, the soak still stops its boss (finally below).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(2))
    args.ruvane, args.bt = os.path.realpath(args.ruvane), os.path.realpath(args.bt)
    args.work_given = bool(args.work)
    if args.work and os.path.isdir(args.work) and os.listdir(args.work):
        sys.exit(f"soak: {args.work} is not empty; give a new or an empty folder")
    work = args.work or tempfile.mkdtemp(prefix="ruvane-soak.")
    os.makedirs(work, exist_ok=True)
    args.work = os.path.realpath(work)
    print(f"soak: {args.polls} polls, seed {args.seed}, in {args.work}")
    soak = Soak(args)
    try:
        rc = soak.main()
    finally:
        soak.stop_boss()
    if rc == 0 and not args.work_given:
        if soak.features.tmpfs:
            subprocess.run(["umount", os.path.join(args.work, "point", "filesfs")], stderr=subprocess.DEVNULL)
        shutil.rmtree(args.work, ignore_errors=True)
    return rc


if __name__ == "__main__":
    sys.exit(main())
