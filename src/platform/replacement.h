#pragma once
// Writing a file anew without ever writing through what stands at its name.
//
// The new content goes into a fresh file beside the old one, created exclusively
// (never through a symbolic link, never into a file that someone else made) with
// exactly the permission bits asked for; only when it is complete on disk is it
// renamed over the old name in one step. A link at that name is replaced, not
// followed; a reader sees the old file or the whole new one, never a part.

#include "platform/os2types.h"
#include "platform/shortstr.h"

// Creates the new file for `name` in the same directory, under a fresh hidden
// name, with the permission bits `mode`, open for writing and held without
// sharing. Nothing at `name` is touched yet.
APIRET CreateReplacementFile(const Str& name, ULONG mode, HFILE* phf);
// Flushes the new file to disk, renames it over `name` and closes it. On failure
// the new file is removed and `name` is left as it was. The handle is closed in
// every case.
APIRET CommitReplacementFile(HFILE hf);
// As CommitReplacementFile, but neither the new file nor its directory is synced:
// for a file that is written anew before every use, where only the replacement
// in one step matters (the mailer configuration). A crash may then leave the
// old file at `name`, or the new one in part; the next write replaces it.
APIRET CommitReplacementFileNoSync(HFILE hf);
// Closes the new file and removes it; `name` stays as it was.
void DiscardReplacementFile(HFILE hf);
// Removes what a killed program left of new versions of `name`: the fresh
// files beside it that CreateReplacementFile makes, which a kill before the
// rename leaves behind (a file that holds a secret, under a name nobody would
// look for). Only ordinary files under exactly such a name are removed, and
// none that another process still holds. For a caller that alone writes new
// versions of `name` (one holding a run lock); returns how many were removed.
ULONG RemoveLeftoverReplacementFiles(const Str& name);
