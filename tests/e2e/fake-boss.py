#!/usr/bin/env python3
"""A small binkp peer that plays a boss which lies: it answers one call, sends
M_NUL texts in the words of binkd's own log lines (a file received, a good end
of the session, such a line after a line break) and ends the session with an
error, without a single file.

  fake-boss.py PORT READY-FILE

READY-FILE is written once it listens. binkd logs the remote's M_NUL texts in
its log; a mailer that takes them for binkd's own lines reports a session that
never was.
"""

import socket
import struct
import sys
import time

M_NUL, M_ADR, M_PWD, M_FILE, M_OK, M_EOB, M_GOT, M_ERR, M_BSY = range(9)


def command(cmd, text):
    data = bytes([cmd]) + text.encode()
    return struct.pack(">H", 0x8000 | len(data)) + data


def frames(sock):
    buf = b""
    while True:
        while len(buf) < 2 or len(buf) < 2 + (struct.unpack(">H", buf[:2])[0] & 0x7FFF):
            data = sock.recv(4096)
            if not data:
                return
            buf += data
        header = struct.unpack(">H", buf[:2])[0]
        size = header & 0x7FFF
        yield bool(header & 0x8000), buf[2:2 + size]
        buf = buf[2 + size:]


FAKES = [
    "rcvd: FAKE.ZIP (123456, 1000.00 CPS, 2:240/5@fidonet)",
    "sent: /tmp/nothing/ATTACH.TXT (17, 17.00 CPS, 2:240/5@fidonet)",
    "done (to 2:240/5@fidonet, OK, S/R: 0/1 (0/123456 bytes))",
    "x\n+ 25 Dec 11:33:49 [1] rcvd: EVIL.ZIP (5, 5.00 CPS, 2:240/5@fidonet)",
    "x\r+ 25 Dec 11:33:49 [1] done (to 2:240/5@fidonet, OK, S/R: 0/1 (0/5 bytes))",
    "got signal #2.",
]


def main():
    port, ready = int(sys.argv[1]), sys.argv[2]
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(1)
    open(ready, "w").write("ready")
    server.settimeout(60)
    conn, _ = server.accept()
    conn.settimeout(30)
    conn.sendall(command(M_NUL, "SYS Fake boss") + command(M_NUL, "ZYZ Nobody") +
                 command(M_NUL, "VER fake/0.1 binkp/1.0") + command(M_ADR, "2:240/5@fidonet"))
    for is_command, data in frames(conn):
        if is_command and data and data[0] == M_PWD:
            break
    conn.sendall(command(M_OK, "secure"))
    for text in FAKES:
        conn.sendall(command(M_NUL, text))
    time.sleep(0.5)
    conn.sendall(command(M_ERR, "no files for you"))
    time.sleep(0.5)
    conn.close()


main()
