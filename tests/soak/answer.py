#!/usr/bin/env python3
"""The soak boss's file-request answerer (binkd's `exec "... *S" *.req`).

The argument is binkd's request information file. Each request line is logged
with the poll the soak is in (boss/poll.txt); names are matched against the
boss's file area (wildcards, case-insensitive), a file with a password is
given only for that password, the magic name FILES gives a listing. Every
answer is copied to the caller's hold, named in the response list ("=" sends
it and deletes it), and logged with its SHA-256 so that the soak knows what
the point must receive. Like binkd itself, the boss sends an answer only in
the session that asked for it.
"""

import fnmatch
import hashlib
import os
import sys


def main():
    srif = {}
    with open(sys.argv[1], encoding="latin-1") as f:
        for line in f:
            k, _, v = line.strip().partition(" ")
            srif[k] = v
    req, rsp = srif.get("RequestList"), srif.get("ResponseList")
    if not req or not rsp:
        return 1
    boss = os.environ.get("SOAK_BOSS", "")
    if not boss:
        return 1
    area = os.path.join(boss, "area")
    hold = os.path.dirname(rsp)
    try:
        poll = open(os.path.join(boss, "poll.txt")).read().strip()
    except OSError:
        poll = "0"
    names = sorted(os.listdir(area)) if os.path.isdir(area) else []
    out, log, answers = [], [], []
    with open(req, encoding="latin-1") as f:
        lines = [l.strip() for l in f if l.strip()]
    for line in lines:
        parts = line.split()
        pattern = parts[0]
        pw = next((p[1:] for p in parts[1:] if p.startswith("!")), "")
        log.append(f"{poll} {pattern}\n")
        if "/" in pattern or pattern.startswith("."):
            continue
        if pattern.upper() == "FILES":
            listing = os.path.join(hold, "FILES")
            if listing not in out:
                with open(listing, "w") as f:
                    f.write(f"files of the boss, poll {poll}\n" + "".join(n + "\n" for n in names if not n.endswith(".pw")))
                out.append(listing)
            continue
        for n in names:
            if n.endswith(".pw") or not fnmatch.fnmatch(n.upper(), pattern.upper()):
                continue
            pwfile = os.path.join(area, n + ".pw")
            if os.path.exists(pwfile) and open(pwfile).read().strip() != pw:
                continue
            # An answer of a session that broke lies there still, listed in no
            # flow file (binkd forgets a response list with its session): the
            # request asked again gets it anew.
            dest = os.path.join(hold, n)
            if dest in out:
                continue
            data = open(os.path.join(area, n), "rb").read()
            with open(dest, "wb") as f:
                f.write(data)
            out.append(dest)
    for dest in out:
        data = open(dest, "rb").read()
        answers.append(f"{poll} {hashlib.sha256(data).hexdigest()} {os.path.basename(dest)}\n")
    with open(rsp, "w") as f:
        f.write("".join("=" + d + "\n" for d in out))
    with open(os.path.join(boss, "requests.log"), "a") as f:
        f.write("".join(log))
    with open(os.path.join(boss, "answers.log"), "a") as f:
        f.write("".join(answers))
    return 0


if __name__ == "__main__":
    sys.exit(main())
