#pragma once
// The program's own operations on files by their names, beside OS/2's DosDelete,
// DosMove and DosCopy (names.h), on whose rules they build: a move that takes
// what a stat call found, moves and copies to a name exactly as written, a copy
// not yet made durable (for copygroup.h), and the directories held for a walk
// that moves many files. Every change of a name is noted in the directory
// listing cache (listingcache.h). The operations that take `held` (may be
// null) name the files of those directories relative to them (helddir.h).

#include <string>

#include "platform/fileinfo.h"
#include "platform/helddir.h"
#include "platform/os2types.h"
#include "platform/seenname.h"
#include "platform/shortstr.h"

// Holds the directory that `dirPrefix` (the text that comes before each file's
// name in their paths) names open until ReleaseHeldDirectory, as the base of
// the moves into and out of it that are handed the record: a walk's source
// directory and the directory it moves many files into. None when it cannot
// be opened or is held already.
HeldDir HoldDirectoryOf(const Str& dirPrefix);
void ReleaseHeldDirectory(HeldDir& held);
// Releases every held directory: a walk begun while another was not ended
// opens its own (a record of the old one then reaches its names by path).
void ReleaseHeldDirectories();

// DosDelete (names.h) through the directories of `held`.
APIRET RemoveName(const Str& name, const HeldDirs* held);

// DosMove (names.h) with what a stat call at either name found (each may be
// null): an existing source is taken under its name on disk, the target as it
// was seen, or, for a target in the source's directory, as the listing behind
// the source's stat call has it. After the move `oldSeen` tells what is under
// its name now, answered from that listing (the rename of an older file out of the way
// frees its name for the move that follows).
APIRET MoveSeen(const Str& oldName, SeenName* oldSeen, const Str& newName, const SeenName* newSeen,
                const HeldDirs* held = nullptr);
// DosMove to the last name of `newName` exactly as written (its directory
// looked up as ever), for a target whose name in another letter case is
// another file.
APIRET MoveToExactName(const Str& oldName, const Str& newName, const HeldDirs* held = nullptr);
// DosCopy (option 0) to the last name of `target` exactly as written.
APIRET CopyToExactName(const Str& source, const Str& target, const HeldDirs* held = nullptr);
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
APIRET CopyUnsynced(const Str& source, const Str& target, PendingCopy& pending, bool exact = false,
                    const HeldDirs* held = nullptr);
