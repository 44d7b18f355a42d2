#pragma once
// Copies across file systems made durable together. Each copy is made and named
// at once (CopyUnsynced, nameops.h); one sync of the target's file system and
// of the target directory then serves the whole group, and only after it are
// the sources removed. Until then every source stays whole where it was, so
// that a program killed at any moment leaves each file at least in its old
// place (at worst in both: a duplicate, which DuplicateIntoGroup lets the
// next run settle without a further copy).
//
// One group at a time, kept here; the caller bounds it (fileio/movegroup.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/helddir.h"
#include "platform/os2types.h"
#include "platform/seenname.h"
#include "platform/shortstr.h"

// Copies `source` to `target` (never replacing, all or nothing as DosCopy) and
// adds the copy to the group; `size` gets its length. A failure leaves no copy
// and the source where it was, and the group as it was. The directories held
// for the walk (`held`, may be null) serve the group's names until it is
// settled.
APIRET CopyIntoGroup(const Str& source, const Str& target, std::uint64_t& size, bool exact = false,
                     const HeldDirs* held = nullptr);
// True when `target` already is a copy of `source` that only waits for the
// removal of its source: both regular files, not one file, the same last name
// on the host, the same size, the same modification time to the nanosecond,
// and the same bytes, compared in full. The file then joins the group without
// a copy (made durable with it; its source removed after the sync). False for
// anything else, also when a file cannot be read: then nothing was changed.
bool DuplicateIntoGroup(const Str& source, const Str& target, const HeldDirs* held = nullptr);
// True when the file that a stat call found (`seen.host`) is a copy that waits in
// the group: it is not yet durable, and its source is still there. Renamed
// aside, it would be known to no later run, whose check looks at the name only.
bool CopyGroupHolds(const SeenName& seen);
// How many files the group holds.
std::size_t CopyGroupSize();
// Makes the group durable (one syncfs(2) per target directory's file system,
// then an fsync(2) of that directory) and then removes each source that is
// still the file that was copied. `codes` gets one result per file, in the
// order they joined: 0 when the file now lies durable in the target directory
// only; else the copy this run made is removed again and the source stays (32
// when the source changed after it was copied, the system's code when the sync
// or the removal of the source failed). A source that someone else removed
// meanwhile leaves the copy as the one that is there: 0. The group is empty
// afterwards.
void SettleCopyGroup(std::vector<APIRET>& codes);
// Whether the directories of two names lie on one file system (a rename
// between them could work).
APIRET OnSameFileSystem(const Str& name, const Str& otherName, bool& same, const HeldDirs* held = nullptr);
