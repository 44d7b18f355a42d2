#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal of its own, as from a user's shell, and
plays keys into it.

  pty-drive.py [--cols N] [--timeout S] --out FILE STEP... -- COMMAND ARG...

The command leads a new session whose controlling terminal is the pty, so a
Ctrl-C sent there reaches its foreground group as SIGINT. Everything it writes
goes to FILE. The steps run in order:

  wait:TEXT[:SECONDS]   until TEXT has appeared in the output since the last
                        wait (default 60 s); a text that never comes fails
  sleep:SECONDS         a pause (only to let a call get under way)
  send:ESCAPED          writes bytes (Python escapes: \\x1b for Esc, \\x03 Ctrl-C)

Afterwards it waits for the command's end (--timeout, default 120 s) and ends
with the command's exit code; 124 when a wait or the end timed out (the
command's process group is killed then), 125 on a usage error.
"""

import codecs
import os
import pty
import select
import signal
import struct
import sys
import termios
import fcntl
import time


def main(argv):
    cols, timeout, out_path, steps = 80, 120.0, None, []
    i = 0
    while i < len(argv) and argv[i] != "--":
        a = argv[i]
        if a == "--cols":
            cols = int(argv[i + 1]); i += 2
        elif a == "--timeout":
            timeout = float(argv[i + 1]); i += 2
        elif a == "--out":
            out_path = argv[i + 1]; i += 2
        else:
            steps.append(a); i += 1
    command = argv[i + 1:]
    if not command or out_path is None:
        print(__doc__, file=sys.stderr)
        return 125

    pid, master = pty.fork()
    if pid == 0:
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, cols, 0, 0))
    out = bytearray()
    seen = 0  # where the next wait starts looking
    status = None
    log = open(out_path, "wb")

    closed = False

    def pump(seconds):
        """Reads output for up to `seconds`; returns False once the command ended
        and all its output is read."""
        nonlocal status, closed
        end = time.monotonic() + seconds
        while True:
            if status is None:
                w, st = os.waitpid(pid, os.WNOHANG)
                if w == pid:
                    status = st
            if closed and status is not None:
                return False
            left = end - time.monotonic()
            if left <= 0:
                return True
            if closed:
                time.sleep(min(left, 0.05))
                continue
            r, _, _ = select.select([master], [], [], min(left, 0.1))
            if not r:
                # A process of the command may keep the pty open after it ended.
                if status is not None:
                    return False
                continue
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            if not data:
                closed = True
                continue
            out.extend(data)
            log.write(data)
            log.flush()

    def give_up(why):
        print("pty-drive: " + why, file=sys.stderr)
        try:
            os.killpg(pid, signal.SIGKILL)
        except OSError:
            pass
        if status is None:
            os.waitpid(pid, 0)
        return 124

    for step in steps:
        kind, _, arg = step.partition(":")
        if kind == "wait":
            text, limit = arg, 60.0
            if ":" in arg:
                head, _, tail = arg.rpartition(":")
                try:
                    limit = float(tail)
                    text = head
                except ValueError:
                    pass
            want = text.encode()
            deadline = time.monotonic() + limit
            while out.find(want, seen) < 0:
                if time.monotonic() > deadline:
                    return give_up("no %r within %g s" % (text, limit))
                if not pump(0.1) and out.find(want, seen) < 0:
                    return give_up("the command ended before %r" % text)
            seen = out.find(want, seen) + len(want)
        elif kind == "sleep":
            pump(float(arg))
        elif kind == "send":
            os.write(master, codecs.escape_decode(arg.encode())[0])
        else:
            print("pty-drive: unknown step " + step, file=sys.stderr)
            return give_up("usage")

    deadline = time.monotonic() + timeout
    while pump(0.2):
        if time.monotonic() > deadline:
            return give_up("the command did not end within %g s" % timeout)
    if status is None:
        _, status = os.waitpid(pid, 0)
    log.close()
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
