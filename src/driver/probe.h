#pragma once
// What `ruvane --check` asks of a program without a call: its first line of
// answer to an option that only asks it about itself, and whether its file
// carries a mark. On the platform's QueryProgramOutput and QueryFileHoldsBytes
// (platform/probe.h), which also gives QueryDirAccess.

#include "platform/os2types.h"
#include "platform/shortstr.h"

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
