#pragma once
// Files by their names: delete, move (rename), replace and copy. Every change of
// a name is noted in the directory listing cache (listingcache.h).

#include <cstdint>
#include <string>

#include "platform/fileinfo.h"
#include "platform/os2types.h"
#include "platform/seenname.h"
#include "platform/shortstr.h"

// The text of the last name that a stat call found on the host (its spelling there,
// which may differ from the path looked at in the case of its letters). False
// when nothing was found or the text cannot hold the name.
bool SeenNameText(const SeenName& seen, Str& name);

// Holds the directory that `dirPrefix` (the text that comes before each file's
// name in their paths) names open until ReleaseHeldDirectories, as the base of
// the moves into and out of it (helddirs.h): a walk's source directory and the
// directory it moves many files into.
void HoldDirectoryOf(const Str& dirPrefix);
void ReleaseHeldDirectories();

APIRET DosDelete(const Str& name);
// Renames within one file system; never replaces: a taken name is 5.
// Across file systems: 17.
APIRET DosMove(const Str& oldName, const Str& newName);
// The same, with what a stat call at either name found (each may be null): an
// existing source is taken under its name on disk, the target as it was seen,
// or, for a target in the source's directory, as the listing behind the
// source's stat call has it. After the move `oldSeen` tells what is under its name
// now, answered from that listing (the rename of an older file out of the way
// frees its name for the move that follows).
APIRET DosMoveSeen(const Str& oldName, SeenName* oldSeen, const Str& newName, const SeenName* newSeen);
// DosMove to the last name of `newName` exactly as written (its directory
// looked up as ever), for a target whose other-case twin is another file.
APIRET MoveToExactName(const Str& oldName, const Str& newName);
// DosCopy (option 0) to the last name of `target` exactly as written.
APIRET CopyToExactName(const Str& source, const Str& target);
// Gives a file the name it has with every ASCII letter in capitals, in its
// directory; never replaces: a name taken (by another file, in the exact
// spelling) is 5. A name that has no small letters is left as it is.
APIRET DosUpperName(const Str& name);
// Renames over an existing file in one atomic step (both on one file system),
// then makes the rename durable. For replacing a list by its new version.
APIRET DosReplace(const Str& oldName, const Str& newName);
// Copies a file; option 0 never replaces an existing target (5 for a taken name).
// The target is created exclusively, written, flushed to disk and given the
// source's modification time and permission bits; on any failure the partial
// target is removed and the source is left alone.
APIRET DosCopy(const Str& source, const Str& target, ULONG option);

// A copy that has its name but is not yet durable, and the source it was made
// from, which is still there: what the sync of a group of copies and the
// removal of the sources afterwards need (copygroup.h).
struct PendingCopy {
  std::string source;  // host path of the source
  std::string target;  // host path of the copy
  FileStamp was;       // the source as it was before it was copied
  // False for a file that a run before this one copied there and that only
  // waits for the removal of its source (a duplicate left by a kill): this run
  // did not make it and never removes it.
  bool copied = true;
};
// DosCopy without the flushes: the copy is complete and named (never replacing,
// all or nothing, the source unchanged while it was read), but neither its data
// nor its name need be on disk yet. `pending` is filled on success. `exact`:
// the copy takes target's last name exactly as written (MoveToExactName).
APIRET DosCopyUnsynced(const Str& source, const Str& target, PendingCopy& pending, bool exact = false);
