#pragma once
// Looks that a check before a call makes, without changing anything: whether a
// directory can be used as the call needs it, and what a program answers to an
// option that only asks it about itself.

#include "platform/os2types.h"
#include "platform/shortstr.h"

// 0 when `dir` is a directory that this user may read and search; `writable`
// then tells whether files may be made in it. Else the system's code: 2 or 3
// when it is missing, 5 when it may not be read or searched, 15 for a drive
// that is not mapped, 53 for a network name, 267 when it is no directory.
APIRET QueryDirAccess(const Str& dir, bool& writable);

// Runs the program `program` (a bare name: in the current directory, without
// regard to case) with the one argument `option`, standard input from
// /dev/null, and gives the first line it writes (standard output and standard
// error together; CP850, control characters as "?"). A program that has not
// ended after ten seconds is killed. 0 when it could be started (whatever it
// answered), else the code of the failed start (2, 5, 193 as DosExecPgm).
APIRET QueryProgramAnswer(const Str& program, const char* option, Str& firstLine);

// Whether the file `program` (a bare name: in the current directory, without
// regard to case; a symbolic link is followed) holds the bytes of `mark`
// anywhere in its first 64 MiB. 0 when the file could be read (found tells),
// else the system's code; a file that is no regular file holds no mark.
APIRET QueryFileHoldsMark(const Str& program, const char* mark, bool& found);
