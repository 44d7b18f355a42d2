#pragma once
// Files by their names as OS/2 has them: delete, move (rename) and copy. The
// program's own operations on names beside them are in nameops.h. Every change
// of a name is noted in the directory listing cache (listingcache.h).

#include "platform/os2types.h"
#include "platform/shortstr.h"

APIRET DosDelete(const Str& name);
// Renames within one file system; never replaces: a taken name is 5.
// Across file systems: 17.
APIRET DosMove(const Str& oldName, const Str& newName);
// Copies a file; option 0 never replaces an existing target (5 for a taken name).
// The target is created exclusively, written, flushed to disk and given the
// source's modification time and permission bits; on any failure the partial
// target is removed and the source is left alone.
APIRET DosCopy(const Str& source, const Str& target, ULONG option);
