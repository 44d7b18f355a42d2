#pragma once
// Directory searches.
//
// The whole directory is read when the search starts, so entries moved away by
// the caller during the walk change nothing. "*" and "?" match as on OS/2 ("*.*"
// matches every name), case-insensitively. Attributes: directory 0x10, a name
// beginning with "." is hidden 0x02, no write permission is read-only 0x01,
// sockets, pipes and devices are system files 0x04. The search attribute says
// which of hidden, system and directory entries may be reported (ordinary files
// always are). A name that holds "\" or ":" is never reported. Order is the
// directory's own. Names are converted to CP850 (hostnames.h remembers those that
// do not convert cleanly). A pattern that holds a NUL byte is 123.

#include "platform/helddir.h"
#include "platform/os2types.h"
#include "platform/seenname.h"
#include "platform/shortstr.h"

APIRET DosFindFirst(const Str& pattern, HDIR* phdir, ULONG flAttribute, FILEFINDBUF3* pfindbuf, ULONG cbBuf,
                    ULONG* pcFileNames, ULONG ulInfoLevel);
APIRET DosFindNext(HDIR hdir, FILEFINDBUF3* pfindbuf, ULONG cbBuf, ULONG* pcFileNames);
APIRET DosFindClose(HDIR hdir);

// What lies under exactly this name, "*" and "?" being characters like any
// other: 0 and its attribute bits when anything is there (a file, a directory, a
// special file, or a symbolic link, which is not followed, so that one leading
// nowhere counts too); 2 when it is not there, 3 when its directory is missing,
// else the codes of any path (206, 123, 53, 15). The bits are those that the
// directory entry gives (directory, hidden, system), as with FIL_NAMES.
APIRET QueryPathAttributes(const Str& path, ULONG* attr);
// The same, keeping in `seen` what the stat call found (a cached lookup), for a move of or to the
// same path that follows (nameops.h, MoveSeen).
// The lookup goes through the directories of `held` (may be null; helddir.h).
APIRET QueryPathAttributes(const Str& path, ULONG* attr, SeenName* seen, const HeldDirs* held = nullptr);
