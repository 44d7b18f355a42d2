#!/usr/bin/env python3
"""One whole netcall under a single fault at every system call that can fail.

The scene: a request list with requests for the server (own address and an AKA)
and for other servers, an existing request file, outgoing mail in the outbound
directory, a stand-in mailer that sends what the flow file lists, takes the
request file and delivers received files (mail and other files), and a file
directory on another file system (/dev/shm when there is one) that already holds
files of the same names, so that moves copy and older files are renamed. The
copies are made durable in a group (one sync for all of them), and only then are
their sources removed: a kill in between leaves a file in both places, which the
next run must settle without a further copy and without a rename.

First a clean run under strace counts the program's own calls of each kind that
touch the scene (the mailer child is not traced, so never faulted). Then, for every
such call number N, the netcall runs again with that one call failing (ENOSPC,
EIO, EACCES ... where they mean something) and once more with the program killed
at that call. After every run the invariants are checked, then a clean run must
complete the work without losing anything either. A sweep of file-size limits
gives short writes, which strace cannot make.

Other scenes (--scene): received names that differ only in letter case, with
the program also ended by SIGHUP and SIGTERM at every call ("case"), and a file
directory without unnamed files, O_TMPFILE refused by a preloaded library
("no-tmpfile", --shim).

Prints how many faults were injected and how many were survived; exits nonzero
when one was not survived or an injection did not fire.
"""

import argparse
import multiprocessing
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SERVER = "2:240/1"
BASE = "00F00001"          # Hex4(240) Hex4(1)
BOXFILE = "02400001.BFG"   # Dec4(240) Dec4(1)
RUN_TIMEOUT = 30

# The request list, in the forms Crosspoint writes (node line, the crash mark
# when a direct call is pending, the request line when there are requests, an
# empty line) and one record in the three-line form with a note in its third
# line. A ">" before a request marks one kept back from an earlier call. Fields:
# node line, requests, for this server (own address or an AKA), crash mark,
# third line.
CRASH = b"\xae" b"crash" b"\xaf"
REQUESTS = [
    ("2:240/1", ["FILES", "NODEDIFF/geheim", "README"], True, True, b""),
    ("1:1/1", ["OTHER1", "OTHER2/pw"], False, True, b""),
    ("2:241/3", [">AKAFILE", ">KEPT/pw"], True, False, b""),
    ("3:3/3", ["XLIST"], False, False, b"x"),
    ("4:4/4", [], False, False, b""),
    ("5:5/5", [], False, True, b""),
    ("2:240/1", [], True, True, b""),
    ("6:6/6", [">LATER"], False, False, b""),
]
OLD_REQUESTS = ["OLDREQ", "OLDPW !pass"]

OUTGOING = {
    "0000FFFF.MO0": b"bundle " * 500,
    "1234ABCD.PKT": b"packet " * 40,
    "NOTES.TXT": b"attach\r\n" * 10,
}


def blob(seed, size):
    out = bytearray()
    x = seed
    while len(out) < size:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out += x.to_bytes(4, "little")
    return bytes(out[:size])


# What the mailer delivers: mail stays in the inbound (in capitals), the rest
# is moved.
RECEIVED = {
    "0000FFFF.MO1": (blob(1, 3000), True),
    "ABCD0001.pkt": (blob(2, 500), True),
    "NODEDIFF.ZIP": (blob(3, 150000), False),
    "README": (blob(4, 1200), False),
    "BIG.BIN": (blob(5, 70000), False),
}
# Already in the file directory: received files of the same names move them aside.
OLD_FILES = {
    "NODEDIFF.ZIP": blob(6, 9000),
    "README": blob(7, 800),
}

# The scenes (--scene). "plain": the files above. "case": received names that
# differ only in letter case, from each other and from an older file, so that a
# copy of the group finds another's under its name, and the program is also
# ended by SIGHUP and SIGTERM (a closed terminal, a shutdown) at every call.
# "no-tmpfile": the files above on a file system without unnamed files
# (O_TMPFILE refused by the preloaded --shim), where each copy is made under a
# temporary name of its own.
SCENES = {
    "plain": (RECEIVED, OLD_FILES),
    "case": ({
        "0000FFFF.MO1": (blob(1, 3000), True),
        "README.TXT": (blob(11, 1200), False),
        "readme.txt": (blob(12, 70000), False),
        "Readme.Txt": (blob(13, 900), False),
        "NODEDIFF.ZIP": (blob(14, 150000), False),
        "nodediff.zip": (blob(15, 2000), False),
    }, {
        "NodeDiff.Zip": blob(16, 9000),
    }),
    "no-tmpfile": (RECEIVED, OLD_FILES),
}
# Temporary copies in a directory without unnamed files (docs/platform.md).
COPY_TEMP = ".RUVANE.CPY."
# The signals that end the program at a call, per scene.
KILLS = {"plain": ["KILL"], "case": ["KILL", "HUP", "TERM"], "no-tmpfile": ["KILL"]}


def has_other_case_spelling(name):
    """Whether another received or older name differs from this one only in case."""
    return any(o != name and o.upper() == name.upper() for o in list(RECEIVED) + list(OLD_FILES))

MAILER = r"""#!/bin/bash
# Stand-in mailer: records what it was given (its arguments, the configuration
# and its permission bits, the flow file and what lay in the outbound), sends
# what the flow file lists, takes the request file, delivers the received files
# once, removes the flow file.
ulimit -S -f unlimited 2>/dev/null
st="$FAULT_STATE"
flow="$FAULT_OUTBOUND/$FAULT_BASE.CLO"
echo "$*" >>"$st/calls"
n=$(wc -l <"$st/calls")
printf '%s\n' "$@" >"$st/args.$n"
if [ "$1" = mail ] && [ "$2" = config ] && [ -f "$3" ]; then
  cp "$3" "$st/cfg.$n"
  stat -c %a "$3" >"$st/mode.$n"
fi
ls -A "$FAULT_OUTBOUND" >"$st/outbound.$n"
if [ -f "$flow" ]; then cp "$flow" "$st/flow.$n"; fi
if [ -f "$flow" ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%$'\r'}
    p=${line#^}
    [ -n "$p" ] && [ -f "$p" ] || continue
    cp "$p" "$st/sent/$(basename "$p")" && rm -f "$p"
  done <"$flow"
fi
req="$FAULT_OUTBOUND/$FAULT_BASE.REQ"
if [ -f "$req" ]; then cat "$req" >>"$st/requests-sent" && rm -f "$req"; fi
if [ ! -e "$st/delivered" ]; then
  for f in "$FAULT_PAYLOAD"/*; do
    cp "$f" "$FAULT_INBOUND/.part" && mv "$FAULT_INBOUND/.part" "$FAULT_INBOUND/$(basename "$f")"
  done
  touch "$st/delivered"
fi
rm -f "$flow"
exit 0
"""

# Calls that can fail, and the errors that mean something for each.
ERRORS = {
    "openat": ["ENOSPC", "EACCES", "EIO", "EMFILE"],
    "open": ["ENOSPC", "EACCES", "EIO"],
    "creat": ["ENOSPC", "EACCES"],
    "read": ["EIO"],
    "pread64": ["EIO"],
    "write": ["ENOSPC", "EIO"],
    "pwrite64": ["ENOSPC", "EIO"],
    "writev": ["ENOSPC", "EIO"],
    "fsync": ["EIO", "ENOSPC"],
    "syncfs": ["EIO", "ENOSPC"],
    "fdatasync": ["EIO", "ENOSPC"],
    "close": ["EIO"],
    "rename": ["ENOSPC", "EACCES", "EXDEV"],
    "renameat": ["ENOSPC", "EACCES", "EXDEV"],
    "renameat2": ["ENOSPC", "EACCES", "EXDEV", "EINVAL"],
    "link": ["ENOSPC", "EACCES"],
    "linkat": ["ENOSPC", "EACCES"],
    "unlink": ["EACCES", "EIO"],
    "unlinkat": ["EACCES", "EIO"],
    "lseek": ["EINVAL"],
    "getdents64": ["EIO"],
    "copy_file_range": ["ENOSPC", "EIO", "EXDEV"],
    "sendfile": ["ENOSPC", "EIO"],
    "ftruncate": ["EIO", "EPERM"],
    "fchmod": ["EPERM"],
    "fchown": ["EPERM"],
    "utimensat": ["EPERM"],
    "futimesat": ["EPERM"],
    "fcntl": ["EACCES"],
    "flock": ["EWOULDBLOCK"],
    "chdir": ["EACCES"],
    "fchdir": ["EACCES"],
    "newfstatat": ["EACCES", "EIO"],
    "statx": ["EACCES", "EIO"],
    "fstat": ["EIO"],
    "access": ["EACCES"],
    "faccessat": ["EACCES"],
    "faccessat2": ["EACCES"],
    "mkdir": ["ENOSPC"],
    "mkdirat": ["ENOSPC"],
}
# A disk that stays full from the Nth call on.
STAYS_FULL = {"write", "pwrite64", "writev", "copy_file_range", "sendfile", "fsync", "fdatasync",
              "syncfs"}


class Scene:
    """The folders of one run, made afresh."""

    def __init__(self, root, filedir):
        self.root = root
        self.xp = os.path.join(root, "xp")
        self.bt = os.path.join(root, "bt")
        # A blank in the program directory: the configuration path must still
        # reach the mailer as one word.
        self.home = os.path.join(root, "home dir")
        self.decoy = os.path.join(root, "decoy")
        self.out = os.path.join(root, "out")
        self.inb = os.path.join(root, "in")
        self.tmp = os.path.join(root, "tmp")
        self.state = os.path.join(root, "state")
        self.sent = os.path.join(self.state, "sent")
        self.payload = os.path.join(root, "payload")
        self.files = filedir

    def make(self):
        for d in (self.xp, self.bt, self.home, self.out, self.inb, self.tmp, self.state,
                  self.sent, self.payload, self.files):
            os.makedirs(d, exist_ok=True)
        put(os.path.join(self.xp, "XP.EXE"), b"")
        put(os.path.join(self.xp, BOXFILE), (
            "BOXNAME=2:240/1\r\nPOINTNAME=5\r\nAKAS=2:241/3.7\r\nTELEFON=0123\r\n"
            "PASSWORT=geheim\r\nUSERNAME=Test Point\r\n"
            "SYSOPINFILE=%s\r\nSYSOPOUTFILE=%s\r\nPORT=1\r\nBAUD=38400\r\n"
            "REDIALMAX=1\r\nREDIALWAIT=0\r\n" % (self.inb, self.out)).encode())
        put(os.path.join(self.xp, "XPOINT.CFG"), (
            "FILEDIR=%s\r\nTEMPDIR=%s\r\nCOM1-INIT=ATZ\r\nCOM1-DIAL=ATDT\r\n"
            % (self.files, self.tmp)).encode())
        put(os.path.join(self.xp, "REQUEST.DAT"), original_list())
        put(os.path.join(self.out, BASE + ".REQ"),
            b"".join(r.encode() + b"\r\n" for r in OLD_REQUESTS))
        for n, b in OUTGOING.items():
            put(os.path.join(self.out, n), b)
        for n, (b, _) in RECEIVED.items():
            put(os.path.join(self.payload, n), b)
        for n, b in OLD_FILES.items():
            put(os.path.join(self.files, n), b)
        put(os.path.join(self.bt, "BT32.EXE"), MAILER.encode(), 0o755)
        put(os.path.join(self.home, "RUVANE.INI"), b"")
        # A link at the configuration's name: it is replaced, never written through.
        put(self.decoy, DECOY)
        os.symlink(self.decoy, os.path.join(self.home, "RUVANE.TMP"))

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.files, ignore_errors=True)

    def env(self):
        e = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LC_ALL": "C",
            "HOME": self.home,
            "RUVANE_HOME": self.home,
            "FAULT_STATE": self.state,
            "FAULT_OUTBOUND": self.out,
            "FAULT_INBOUND": self.inb,
            "FAULT_PAYLOAD": self.payload,
            "FAULT_BASE": BASE,
            # A sanitizer build reports with an exit code that no run may give;
            # LeakSanitizer cannot work under ptrace.
            "ASAN_OPTIONS": "detect_leaks=0:exitcode=86:verify_asan_link_order=0",
            "UBSAN_OPTIONS": "halt_on_error=1:exitcode=87:print_stacktrace=1",
        }
        if PRELOAD:
            e["LD_PRELOAD"] = PRELOAD
        return e


# The library preloaded into every run of the program (the no-tmpfile scene).
PRELOAD = None

DECOY = b"not the mailer's configuration\n"


def put(path, data, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def get(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def original_list():
    out = b""
    for node, reqs, _, crash, third in REQUESTS:
        out += node.encode() + b"\r\n"
        if crash:
            out += CRASH + b"\r\n"
        if reqs:
            out += " ".join(reqs).encode() + b"\r\n" + third + b"\r\n"
        else:
            out += b"\r\n"
    return out


def list_records(lines):
    """The records of a list as Crosspoint reads them: (node, crash, words)."""
    records = []
    i = 0
    while i < len(lines):
        if lines[i] == b"":
            i += 1
            continue
        node = lines[i].decode("latin-1")
        i += 1
        crash = i < len(lines) and lines[i] == CRASH
        if crash:
            i += 1
        words = []
        if i < len(lines) and lines[i] != b"":
            words = lines[i].decode("latin-1").split()
            i += 2  # the request line and the line that ends the record
        else:
            i += 1
        records.append((node, crash, words))
    return records


def crlf_lines(data):
    if not data:
        return []
    parts = data.split(b"\r\n")
    if parts and parts[-1] == b"":
        parts.pop()
    return parts


def run_program(args, scene, strace_opts=None, trace=None, fsize=None):
    """Runs ruvane (under strace when asked); returns (status, output, seconds).
    status: ("exit", code) or ("signal", number) or ("timeout", None)."""
    cmd = [args.ruvane, SERVER, scene.xp, scene.bt]
    if strace_opts is not None:
        cmd = ["strace", "-qq", "-y", "-o", trace] + strace_opts + ["--"] + cmd

    def limits():
        os.setsid()
        if fsize is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, resource.RLIM_INFINITY))

    start = time.monotonic()
    p = subprocess.Popen(cmd, cwd=scene.home, env=scene.env(), stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=limits)
    try:
        out, _ = p.communicate(timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, _ = p.communicate()
        return ("timeout", None), out, time.monotonic() - start
    secs = time.monotonic() - start
    if p.returncode < 0:
        return ("signal", -p.returncode), out, secs
    return ("exit", p.returncode), out, secs


def program_status(status, trace_text):
    """Under strace the exit status is strace's; the trace tells how the program ended."""
    if trace_text is None:
        return status
    m = re.search(r"\+\+\+ killed by (SIG\w+)", trace_text)
    if m:
        return ("signal", getattr(signal, m.group(1), -1))
    m = re.search(r"\+\+\+ exited with (\d+) \+\+\+", trace_text)
    if m:
        return ("exit", int(m.group(1)))
    return status


def check(scene, killed, complete, search_failed=False):
    """The invariants over the scene; returns a list of problems (empty = fine).
    search_failed: the fault hit the search of the outbound directory, which
    then counts as empty (the server is still called), so the flow file may
    name fewer files than there are."""
    bad = []
    # What only a kill may leave, and only until the next run: a request in two
    # places and a temporary file. After the clean run nothing is excused.
    excused = killed and not complete
    # Requests: each in the list, the request file or handed to the mailer.
    lst = get(os.path.join(scene.xp, "REQUEST.DAT"))
    if lst is None:
        bad.append("REQUEST.DAT is gone")
        lst = b""
    lines = crlf_lines(lst)
    if lst and not lst.endswith(b"\r\n"):
        bad.append("REQUEST.DAT does not end with a line end: %r" % lst[-80:])
    records = list_records(lines)
    in_list = {}
    for node, crash, words in records:
        for w in words:
            in_list.setdefault(w[1:] if w.startswith(">") else w, []).append((node, crash, w))
    req = get(os.path.join(scene.out, BASE + ".REQ")) or b""
    sent_req = get(os.path.join(scene.state, "requests-sent")) or b""
    in_req = {}
    for src in (req, sent_req):
        if src and not src.endswith(b"\r\n"):
            bad.append("request file ends without a line end: %r" % src[-40:])
        for l in crlf_lines(src):
            w = l.decode("latin-1").replace(" !", "/")
            if w:
                in_req[w] = in_req.get(w, 0) + 1
    mine_nodes = {node for node, _, mine, _, _ in REQUESTS if mine}
    for node, reqs, mine, crash, _ in REQUESTS:
        if not mine and not reqs:
            n = sum(1 for r in records if r[0] == node and r[1] == crash and not r[2])
            if n != 1:
                bad.append("record of %s without requests: %d in the list" % (node, n))
        for raw in reqs:
            r = raw[1:] if raw.startswith(">") else raw
            entries = in_list.get(r, [])
            nl = len(entries)
            nr = in_req.get(r, 0)
            if not mine:
                if nl != 1 or nr != 0:
                    bad.append("request %s of %s: %d in list, %d in request file" % (r, node, nl, nr))
                elif entries[0] != (node, crash, raw):
                    bad.append("record of %s changed: %r" % (node, entries[0]))
                continue
            if nl + nr == 0:
                bad.append("request %s lost" % r)
            elif (nl > 1 or nr > 1 or (nl and nr)) and not excused:
                bad.append("request %s duplicated (%d in list, %d in request file)" % (r, nl, nr))
            if complete and nl:
                bad.append("request %s still in the list after the clean run" % r)
    if CRASH.decode("latin-1") in in_req:
        bad.append("the crash mark was requested as a file")
    if complete:
        for node, _, _ in records:
            if node in mine_nodes:
                bad.append("a record of %s is still in the list after the clean run" % node)
    for r in OLD_REQUESTS:
        w = r.replace(" !", "/")
        if in_req.get(w, 0) == 0:
            bad.append("old request %s lost" % r)
        elif in_req[w] > 1 and not excused:
            bad.append("old request %s duplicated" % r)
    # Nothing but the list in xp; a kill may leave the new list (other servers'
    # request passwords) under its own name, which the next run removes.
    for n in os.listdir(scene.xp):
        if n in ("XP.EXE", BOXFILE, "XPOINT.CFG", "REQUEST.DAT"):
            continue
        if excused and n.startswith(".REQUEST.DAT."):
            continue
        bad.append("stray file in the Crosspoint directory: %s" % n)

    # Outgoing files: in the outbound or handed to the mailer, byte for byte.
    for n, b in OUTGOING.items():
        here = get(os.path.join(scene.out, n))
        sent = get(os.path.join(scene.sent, n))
        if here != b and sent != b:
            bad.append("outgoing %s lost or changed" % n)
        if complete and here is not None:
            bad.append("outgoing %s not sent by the clean run" % n)
    for n in os.listdir(scene.out):
        if n in OUTGOING or n.upper() in (BASE + ".REQ", BASE + ".CLO"):
            continue
        bad.append("stray file in the outbound: %s" % n)

    # The mailer configuration: never written through the link, complete and
    # owner-only wherever it is found, nothing half-written left beside it.
    if get(scene.decoy) != DECOY:
        bad.append("the file behind the link at RUVANE.TMP was changed")
    cfg_path = os.path.join(scene.home, "RUVANE.TMP")
    if not os.path.islink(cfg_path) and os.path.exists(cfg_path):
        if not config_complete(get(cfg_path), scene):
            bad.append("RUVANE.TMP is not complete: %r" % (get(cfg_path) or b"")[-60:])
        if os.stat(cfg_path).st_mode & 0o777 != 0o600:
            bad.append("RUVANE.TMP is not owner-only")
    for n in os.listdir(scene.home):
        if n in ("RUVANE.INI", "RUVANE.TMP", "RUVANE.LCK"):
            continue
        if excused and n.startswith(".RUVANE.TMP."):
            continue
        bad.append("stray file in the program directory: %s" % n)
    # What every mailer call got: the configuration path as one word, a whole
    # owner-only configuration, and a flow file that names every outgoing file
    # that lay in the outbound.
    calls = len([n for n in os.listdir(scene.state) if n.startswith("args.")])
    for i in range(1, calls + 1):
        args = get(os.path.join(scene.state, "args.%d" % i)) or b""
        if args != ("mail\nconfig\n%s/RUVANE.TMP\n" % scene.home).encode():
            bad.append("mailer call %d got the arguments %r" % (i, args))
        if not config_complete(get(os.path.join(scene.state, "cfg.%d" % i)), scene):
            bad.append("mailer call %d got an incomplete configuration" % i)
        if (get(os.path.join(scene.state, "mode.%d" % i)) or b"").strip() != b"600":
            bad.append("mailer call %d got a configuration that others may read" % i)
        flow = get(os.path.join(scene.state, "flow.%d" % i))
        if flow is None:
            bad.append("mailer call %d ran without a flow file" % i)
            continue
        listed = {l[1:].decode("latin-1") for l in crlf_lines(flow) if l.startswith(b"^")}
        there = (get(os.path.join(scene.state, "outbound.%d" % i)) or b"").decode("latin-1").split("\n")
        for n in OUTGOING:
            if n in there and os.path.join(scene.out, n) not in listed and not search_failed:
                bad.append("mailer call %d got a flow file without %s" % (i, n))
    # A flow file left behind is whole (after a kill it may be cut).
    flow_path = os.path.join(scene.out, BASE + ".CLO")
    if not excused and not search_failed and os.path.exists(flow_path):
        listed = {l[1:].decode("latin-1") for l in crlf_lines(get(flow_path)) if l.startswith(b"^")}
        for n in OUTGOING:
            if os.path.exists(os.path.join(scene.out, n)) and os.path.join(scene.out, n) not in listed:
                bad.append("the flow file left behind lacks %s" % n)

    # Received files: each in the inbound or the file directory, byte for byte;
    # the older files still there under their own or a counted-up name; nothing
    # else (no half copy) anywhere.
    delivered = os.path.exists(os.path.join(scene.state, "delivered"))
    known = {b for b, _ in RECEIVED.values()} | set(OLD_FILES.values())
    # What the sorting could not move lies in the inbound's holding folder,
    # out of reach of Crosspoint's import; the next run moves it on.
    hold = os.path.join(scene.inb, "RUVANE.HLD")
    held = {}
    folder = os.path.isdir(hold) and not os.path.islink(hold)
    if folder:
        held = {n: get(os.path.join(hold, n)) for n in os.listdir(hold)}
    inbound = {n: get(os.path.join(scene.inb, n)) for n in os.listdir(scene.inb) if n != "RUVANE.HLD" or not folder}
    filed = {n: get(os.path.join(scene.files, n)) for n in os.listdir(scene.files)}
    # A temporary copy: only a kill may leave one, and the next run removes it.
    for n in [n for n in filed if n.startswith(COPY_TEMP)]:
        if complete:
            bad.append("temporary copy %s left after the clean run" % n)
        elif not killed:
            bad.append("temporary copy %s left after a fault" % n)
        del filed[n]
    if complete and held:
        bad.append("held after the clean run: %s" % ", ".join(sorted(held)))
    for where, entries in (("inbound", inbound), ("file directory", filed), ("holding folder", held)):
        for n, b in entries.items():
            if b not in known:
                bad.append("%s: %s is no whole file (%d bytes)" % (where, n, len(b or b"")))
    if delivered:
        for n, (b, mail) in RECEIVED.items():
            if (inbound.get(n) != b and inbound.get(n.upper()) != b and b not in filed.values()
                    and b not in held.values()):
                bad.append("received %s lost" % n)
            if complete:
                # Mail lies in the inbound in capitals (a free counted name
                # when its own is taken).
                if mail and not any(v == b and k == k.upper() for k, v in inbound.items()):
                    bad.append("mail %s is not in the inbound in capitals" % n)
                # Of names that differ only in case, the last one moved keeps
                # its name; the others are older files of it by then.
                if not mail and (n in inbound or (filed.get(n) != b and not has_other_case_spelling(n))):
                    bad.append("received %s not in the file directory under its name" % n)
    elif complete:
        bad.append("the mailer never ran")
    # Only a kill may leave a received file in both places (copied, its source
    # not yet removed); the next run settles it: after it, every file lies in
    # the file directory exactly once, the received ones under their own names
    # (no second copy, no older file made of a duplicate).
    if delivered:
        for n, (b, mail) in RECEIVED.items():
            if mail:
                continue
            copies = sum(1 for v in filed.values() if v == b)
            if not excused and (inbound.get(n) == b or b in held.values()) and copies:
                bad.append("received %s in the inbound and the file directory after a fault" % n)
            if complete and copies != 1:
                bad.append("received %s %d times in the file directory" % (n, copies))
    if complete:
        for n, b in OLD_FILES.items():
            copies = sum(1 for v in filed.values() if v == b)
            if copies != 1:
                bad.append("older %s %d times in the file directory" % (n, copies))
    for n, b in OLD_FILES.items():
        stem = n.rsplit(".", 1)[0]
        if not any(v == b and (k == n or k.upper().startswith(stem.upper()))
                   for k, v in filed.items()):
            bad.append("older %s of the file directory lost" % n)
    return bad


def config_complete(data, scene):
    """A whole mailer configuration for this scene: every line, the password, the
    include line last."""
    if not data:
        return False
    lines = crlf_lines(data)
    return (data.endswith(b"\r\n") and len(lines) == 16 and b"BossPwd geheim" in lines
            and lines[-1] == ("Include %s/RUVANE.INI" % scene.home).encode())


def hits_outbound_itself(trace_text, scene):
    """True when the injected fault was a call on the outbound directory itself
    (its search), not on a file in it."""
    name = re.compile(r'["<]%s[">]' % re.escape(scene.out))
    return any("(INJECTED)" in line and name.search(line) for line in trace_text.splitlines())


def calls_of(trace_text, roots):
    """Numbers (from 1, per call kind) of the calls that touch the scene."""
    counts = {}
    points = {}
    for line in trace_text.splitlines():
        m = re.match(r"(?:\d+ +)?(\w+)\(", line)
        if not m or line.startswith("+++") or line.startswith("---"):
            continue
        kind = m.group(1)
        if kind not in ERRORS:
            continue
        counts[kind] = counts.get(kind, 0) + 1
        if any(r in line for r in roots):
            points.setdefault(kind, []).append(counts[kind])
    return points


def calls_made(trace_text, kind):
    """How many calls of one kind the traced program made."""
    pattern = re.compile(r"(?:\d+ +)?%s\(" % re.escape(kind))
    return sum(1 for line in trace_text.splitlines() if pattern.match(line))


def trace_spec():
    return "trace=" + ",".join(sorted(ERRORS))


def one_case(job):
    """Runs one fault and the clean retry; returns (job, fired, problems, note)."""
    args, kind, n, how = job
    tag = "%s-%d-%s" % (kind, n, how.replace("+", "p"))
    root = tempfile.mkdtemp(prefix="c-", dir=args.work)
    filedir = tempfile.mkdtemp(prefix="ruvane-fault-files-", dir=args.filedir_parent)
    scene = Scene(root, filedir)
    try:
        scene.make()
        trace = os.path.join(root, "trace")
        if how in ("KILL", "HUP", "TERM"):
            inject = "inject=%s:signal=%s:when=%d" % (kind, how, n)
        elif how.endswith("+"):
            inject = "inject=%s:error=%s:when=%d+" % (kind, how[:-1], n)
        else:
            inject = "inject=%s:error=%s:when=%d" % (kind, how, n)
        status, out, secs = run_program(args, scene, ["-e", trace_spec(), "-e", inject], trace)
        text = get(trace).decode("latin-1") if get(trace) is not None else ""
        fired = "(INJECTED)" in text or "+++ killed by SIG" in text
        if not fired and calls_made(text, kind) < n:
            # The run took a path with fewer calls of this kind than the
            # reference run (a directory listing reused instead of read again,
            # which depends on timing): nothing to inject into, and no miss.
            return (tag, "unreached", [])
        status = program_status(status, text)
        killed = how in ("KILL", "HUP", "TERM")
        search_failed = hits_outbound_itself(text, scene)
        problems = []
        if status[0] == "timeout":
            problems.append("no end within %d s" % RUN_TIMEOUT)
        elif status[0] == "signal" and not (killed and status[1] == getattr(signal, "SIG" + how)):
            problems.append("ended by signal %d" % status[1])
        elif status[0] == "exit" and status[1] not in (0, 1):
            problems.append("exit code %d" % status[1])
        problems += ["after the fault: " + p for p in check(scene, killed, False, search_failed)]
        # The next clean run completes the work and loses nothing either.
        status2, out2, _ = run_program(args, scene)
        if status2 != ("exit", 0):
            problems.append("clean retry ended with %s" % (status2,))
        problems += ["after the retry: " + p for p in check(scene, killed, True, search_failed)]
        if problems and args.keep:
            keep = os.path.join(args.keep, tag)
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(root, keep, symlinks=True)
            shutil.copytree(filedir, os.path.join(keep, "filedir"), dirs_exist_ok=True)
            put(os.path.join(keep, "output1"), out)
            put(os.path.join(keep, "output2"), out2)
        return (tag, fired, problems)
    finally:
        scene.remove()


def fsize_case(job):
    args, limit = job
    tag = "fsize-%d" % limit
    root = tempfile.mkdtemp(prefix="f-", dir=args.work)
    filedir = tempfile.mkdtemp(prefix="ruvane-fault-files-", dir=args.filedir_parent)
    scene = Scene(root, filedir)
    try:
        scene.make()
        status, out, _ = run_program(args, scene, fsize=limit)
        problems = []
        if status[0] != "exit" or status[1] not in (0, 1):
            problems.append("ended with %s" % (status,))
        problems += ["after the short write: " + p for p in check(scene, False, False)]
        status2, out2, _ = run_program(args, scene)
        if status2 != ("exit", 0):
            problems.append("clean retry ended with %s" % (status2,))
        problems += ["after the retry: " + p for p in check(scene, False, True)]
        if problems and args.keep:
            keep = os.path.join(args.keep, tag)
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(root, keep, symlinks=True)
            put(os.path.join(keep, "output1"), out)
            put(os.path.join(keep, "output2"), out2)
        return (tag, True, problems)
    finally:
        scene.remove()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ruvane", required=True)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--keep", help="copy the scene of every failed case here")
    ap.add_argument("--only", help="only call kinds matching this regular expression")
    ap.add_argument("--max-per-kind", type=int, default=0,
                    help="at most this many call numbers per kind (0 = all)")
    ap.add_argument("--no-fsize", action="store_true")
    ap.add_argument("--scene", choices=sorted(SCENES), default="plain")
    ap.add_argument("--shim", help="the library that refuses O_TMPFILE (for --scene no-tmpfile)")
    args = ap.parse_args()
    args.ruvane = os.path.abspath(args.ruvane)
    global RECEIVED, OLD_FILES, PRELOAD
    RECEIVED, OLD_FILES = SCENES[args.scene]
    if args.scene == "no-tmpfile":
        if not args.shim or not os.path.exists(args.shim):
            print("fault_inject: the no-tmpfile scene needs --shim")
            return 2
        PRELOAD = os.path.abspath(args.shim)
    if shutil.which("strace") is None:
        print("fault_inject: strace missing (scripts/install-deps.sh)")
        return 2
    args.work = tempfile.mkdtemp(prefix="ruvane-fault-")
    shm = "/dev/shm"
    args.filedir_parent = shm if os.path.isdir(shm) and os.access(shm, os.W_OK) else args.work
    try:
        return run_all(args)
    finally:
        shutil.rmtree(args.work, ignore_errors=True)


def run_all(args):
    # The reference run: which calls touch the scene.
    root = tempfile.mkdtemp(prefix="ref-", dir=args.work)
    filedir = tempfile.mkdtemp(prefix="ruvane-fault-files-", dir=args.filedir_parent)
    scene = Scene(root, filedir)
    scene.make()
    trace = os.path.join(args.work, "reference.trace")
    status, out, secs = run_program(args, scene, ["-e", trace_spec()], trace)
    text = get(trace).decode("latin-1")
    status = program_status(status, text)
    problems = check(scene, False, True)
    if status != ("exit", 0) or problems:
        print("fault_inject: the clean reference run failed: %s" % (status,))
        print(out.decode("latin-1"))
        for p in problems:
            print("  " + p)
        scene.remove()
        return 1
    if PRELOAD and COPY_TEMP not in text:
        print("fault_inject: no copy was made under a temporary name: the --shim did not take effect")
        scene.remove()
        return 1
    points = calls_of(text, [scene.root, scene.files])
    scene.remove()
    print("scene %s, reference run: %.2f s; calls that touch the scene: %s" % (
        args.scene, secs, ", ".join("%s %d" % (k, len(v)) for k, v in sorted(points.items()))))

    jobs = []
    for kind, ns in sorted(points.items()):
        if args.only and not re.search(args.only, kind):
            continue
        if args.max_per_kind:
            ns = ns[:args.max_per_kind]
        for n in ns:
            for e in ERRORS[kind]:
                jobs.append((args, kind, n, e))
            if kind in STAYS_FULL:
                jobs.append((args, kind, n, "ENOSPC+"))
            for sig in KILLS[args.scene]:
                jobs.append((args, kind, n, sig))
    fjobs = []
    if not args.no_fsize:
        # Every limit around the request file and the lists, then coarser steps
        # through the copies.
        limits = list(range(0, 160)) + list(range(160, 4096, 97)) + \
            [8192, 65536, 69999, 100000, 149999]
        fjobs = [(args, l) for l in limits]

    injected = survived = 0
    not_fired = []
    unreached = []
    failures = []
    with multiprocessing.Pool(args.jobs) as pool:
        for tag, fired, problems in pool.imap_unordered(one_case, jobs):
            if fired == "unreached":
                unreached.append(tag)
                continue
            if not fired:
                not_fired.append(tag)
                continue
            injected += 1
            if problems:
                failures.append((tag, problems))
            else:
                survived += 1
        short_total = short_ok = 0
        for tag, _, problems in pool.imap_unordered(fsize_case, fjobs):
            short_total += 1
            if problems:
                failures.append((tag, problems))
            else:
                short_ok += 1

    for tag, problems in sorted(failures):
        print("NOT SURVIVED %s:" % tag)
        for p in problems[:8]:
            print("    " + p)
    for tag in sorted(not_fired):
        print("NOT FIRED %s (the harness missed the call)" % tag)
    print("faults injected: %d, survived: %d; file-size limits: %d, survived: %d; "
          "injections that did not fire: %d; call numbers the run did not reach: %d"
          % (injected, survived, short_total, short_ok, len(not_fired), len(unreached)))
    # A few unreached numbers are timing; most of them would mean the reference
    # run no longer stands for the runs under test.
    too_many_unreached = len(unreached) * 4 > len(jobs)
    if too_many_unreached:
        print("too many call numbers were not reached: the reference run is not representative")
    return 0 if not failures and not not_fired and not too_many_unreached else 1


if __name__ == "__main__":
    sys.exit(main())
