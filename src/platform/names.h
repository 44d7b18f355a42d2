#pragma once
// Files by their names: delete, move (rename), replace and copy. Every change of
// a name is noted in the directory listing cache (listingcache.h).

#include "platform/os2types.h"
#include "platform/shortstr.h"

APIRET DosDelete(const Str& name);
// Renames within one file system; never replaces: a taken name is 5.
// Across file systems: 17.
APIRET DosMove(const Str& oldName, const Str& newName);
// Renames over an existing file in one atomic step (both on one file system),
// then makes the rename durable. For replacing a list by its new version.
APIRET DosReplace(const Str& oldName, const Str& newName);
// Copies a file; option 0 never replaces an existing target (5 for a taken name).
// The target is created exclusively, written, flushed to disk and given the
// source's modification time and permission bits; on any failure the partial
// target is removed and the source is left alone.
APIRET DosCopy(const Str& source, const Str& target, ULONG option);
