#pragma once
// Moves of received files into a directory where an older file may lie under
// the same name: the older file is renamed to the first free counted name
// (RenameUnique, fileops.h) and the received file takes its place. What the
// stat call at the target found is kept inside fileio for the rename and the
// move that follow, so that neither looks at the directory again.

#include "platform/helddir.h"
#include "platform/os2types.h"
#include "platform/shortstr.h"

// What a move did besides the move itself.
struct MovedAside {
  bool renamed = false;        // an older file was renamed out of the way
  Str older;                   // its new path then
  APIRET renameRc = NO_ERROR;  // why the rename failed, when it did
  // The received file was byte for byte the older file under target's name
  // (a resend): it was deleted instead of moved, and nothing was renamed.
  bool duplicate = false;
  Str equal;  // the path of the file it equals then
  // The move did not start: the group settling that had to come first
  // (GroupMoveAside) failed, and the result is that failure.
  bool stopped = false;
};

// Moves source to target within one file system (a rename; never replacing):
// an older file under target's name (a directory there is none) is renamed
// aside first; one byte for byte equal to source makes source a resend, which
// is deleted instead (`aside.duplicate`). When the older file cannot be
// renamed (no next name fits), nothing is moved and the rename's code is the
// result. A name that another program takes between the stat call and the
// move makes the move answer 5; the directory is then read afresh and the
// file tried once more, the newcomer renamed aside. After a rename aside the
// target's exact spelling is taken, even when the same name in another letter
// case is there. An older file that lay under target's exact name and was
// renamed aside earlier in this run (by a received spelling in another letter case)
// is compared too: source equal to it is a resend as well. `held` (may be
// null): the directories of the walk (fileops.h, BeginMovesInto).
APIRET MoveAside(const Str& source, const Str& target, MovedAside& aside, const HeldDirs* held = nullptr);

// The caller's part in a move by copying (movegroup.h). The older file under
// the target's name may be a copy that is not yet durable: one this group made
// of a received file whose name differs only in letter case, or one a killed
// run left of such a file, which still lies in the source's directory. Renamed
// aside now, it would be known to no later run (whose check looks at the name
// only): a kill before the sync would leave that file twice. So the group is
// settled first, and the file is an older file like any other afterwards.
struct GroupSettling {
  // Whether the received file of that name may be settled before its turn (a
  // name that is no mail, say); null: any.
  bool (*mayJoinEarly)(const Str& name) = nullptr;
  // Settles the group. `early` is the name of the file that just joined the
  // group before its turn (its copy was there already), or empty. A failure
  // stops the move and is its result.
  APIRET (*settle)(const Str& early) = nullptr;
};

// Joins the move of source to target (on another file system) to the group of
// copies: when target already holds what a killed run copied there from
// source, without a copy (`duplicate` true); a resend (an older file byte for
// byte equal to source) is deleted (`aside.duplicate`); else the older file is
// renamed aside and the copy made (nothing when it cannot be renamed). The result is the copy's failure, or the
// settling's when `aside.stopped`.
APIRET GroupMoveAside(const Str& source, const Str& target, const GroupSettling& how, MovedAside& aside,
                      bool& duplicate, const HeldDirs* held = nullptr);

// Forgets which older files this run renamed aside (see MoveAside): at the
// start and the end of a sorting.
void ForgetRenamedAside();
