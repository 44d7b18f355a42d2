#pragma once
// What a check before a call asks of the host, without changing anything:
// whether a directory can be used as the call needs it, what a program
// writes when it is run with one option, and whether a file holds some
// bytes. What the answers mean is decided above (driver/probe.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os2types.h"
#include "platform/shortstr.h"

// 0 when `dir` is a directory that this user may read and search; `writable`
// then tells whether files may be made in it. Else the system's code: 2 or 3
// when it is missing, 5 when it may not be read or searched, 15 for a drive
// that is not mapped, 53 for a network name, 267 when it is no directory.
APIRET QueryDirAccess(const Str& dir, bool& writable);

// Runs the program `program` (a bare name: in the current directory, without
// regard to case) with the one argument `option`, standard input from
// /dev/null, in a process group of its own, and gives what it writes
// (standard output and standard error together, host bytes as they are) until
// a line end is among them, `maxBytes` are read, it closes its output, or
// `timeoutMs` have passed. Then the program and what it started are ended (a
// second's grace, then killed with their group) and it is reaped. 0 when it
// could be started (whatever it wrote), else the code of the failed start (2,
// 5, 193 as DosExecPgm).
APIRET QueryProgramOutput(const Str& program, const char* option, long timeoutMs, std::size_t maxBytes,
                          std::string& output);

// Whether the file `name` (a bare name: in the current directory, without
// regard to case; a symbolic link is followed) holds `bytes` anywhere in its
// first `limit` bytes (read in pieces of 64 KiB, so a little more may be read).
// 0 when the file could be opened (`found` tells; a file that is no regular
// file holds nothing), else the system's code.
APIRET QueryFileHoldsBytes(const Str& name, std::string_view bytes, std::uint64_t limit, bool& found);
