#pragma once
// The whole-file operations of fileops.h that take what a stat call found
// (platform/seenname.h, SeenName), for fileio's own moves aside (moveaside.h)
// and their tests. Layers above fileio use moveaside.h and never see that record.
// `held` (may be null): the directories of the walk (BeginMovesInto).

#include "platform/helddir.h"
#include "platform/os2types.h"
#include "platform/seenname.h"
#include "platform/shortstr.h"

// MoveFile (fileops.h) with `targetSeen`, what QueryName with `seen` just found of the
// target, so that the move need not look again.
APIRET MoveFile(const Str& source, const Str& target, const SeenName* targetSeen, const HeldDirs* held = nullptr);
// RenameUnique (fileops.h) with `seen`, what QueryName with `seen` just found of
// `name`: the rename starts from the file's spelling on disk, and afterwards
// `seen` tells what is under `name`'s old text, for the move into its place.
APIRET RenameUnique(Str& name, SeenName* seen, const HeldDirs* held = nullptr);
// QueryName (fileops.h) that keeps what it found in `seen`, for a move that
// follows.
APIRET QueryName(const Str& name, ULONG& attr, SeenName* seen, const HeldDirs* held = nullptr);
// The file that a stat call found (`seen`) is a copy waiting in the group of
// moves by copying (movegroup.h): it must not be renamed before SettleMoves.
bool InMoveGroup(const SeenName& seen);
// MoveFile (fileops.h) onto target's last name exactly as written, its
// directory looked up as ever (platform/nameops.h, MoveToExactName).
APIRET MoveFileExact(const Str& source, const Str& target, const HeldDirs* held = nullptr);
