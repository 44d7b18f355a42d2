#pragma once
// Directory searches.
//
// The whole directory is read when the search starts, so entries moved away by
// the caller during the walk change nothing. "*" and "?" match as on OS/2 ("*.*"
// matches every name), without regard to case. Attributes: directory 0x10, a name
// beginning with "." is hidden 0x02, no write permission is read-only 0x01,
// sockets, pipes and devices are system files 0x04. The search attribute says
// which of hidden, system and directory entries may be reported (ordinary files
// always are). A name that holds "\" or ":" is never reported. Order is the
// directory's own. Names are converted to CP850.

#include "platform/os2types.h"
#include "platform/shortstr.h"

APIRET DosFindFirst(const Str& pattern, HDIR* phdir, ULONG flAttribute, FILEFINDBUF3* pfindbuf,
                    ULONG cbBuf, ULONG* pcFileNames, ULONG ulInfoLevel);
APIRET DosFindNext(HDIR hdir, FILEFINDBUF3* pfindbuf, ULONG cbBuf, ULONG* pcFileNames);
APIRET DosFindClose(HDIR hdir);
