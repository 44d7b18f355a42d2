#include "fileio/moveaside.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fileio/fileops.h"
#include "fileio/movegroup.h"
#include "fileio/paths.h"
#include "fileio/seenops.h"
#include "platform/namehash.h"

namespace {

// The older files this run renamed aside: the path under which each lay (its
// spelling on disk) and its new path. A received file of another letter case
// may rename the older file of a name aside before the resend of that older
// file comes; the resend then finds its equal under the new name. Keyed by
// names from outside, so hashed with the run's key. One text may have been
// the path of two older files (raw bytes and their UTF-8 form), each renamed
// aside: it keeps both.
std::unordered_multimap<std::string, std::string, NameHasher, std::equal_to<>> g_renamedAside;

// `name` in the directory of `path`: what comes before path's last name, and
// `name` after it.
Str BesideIn(const Str& path, const Str& name) { return path.substr(0, path.size() - FileNameOf(path).size()) + name; }

// An older file lies under the target's name (a directory there is none); the
// name is taken as it is: "*" and "?" in it are no patterns. `seen` keeps what
// the stat call found, for the rename of that file and the move that follow.
bool TakenByFile(const Str& target, SeenName& seen, const HeldDirs* held) {
  ULONG attr = 0;
  return QueryName(target, attr, &seen, held) == NO_ERROR && (attr & FILE_DIRECTORY) == 0;
}

// Renames the older file under target's name aside, as `seen` found it.
void RenameAside(const Str& target, SeenName& seen, MovedAside& aside, const HeldDirs* held) {
  // The older file's own spelling, which may differ from target's in case.
  Str onDisk;
  const Str was = SeenNameText(seen, onDisk) ? BesideIn(target, onDisk) : target;
  Str older = target;
  aside.renameRc = RenameUnique(older, &seen, held);
  if (aside.renameRc == NO_ERROR) {
    aside.older = older;
    aside.renamed = true;
    if (!was.cut()) g_renamedAside.emplace(was.view(), older.view());
  }
}

// Settles the group when the older file that `seen` found is a copy not yet
// durable (GroupSettling, moveaside.h): one of this group's, or one a killed
// run left of a file of the source's directory whose name differs from
// source's in letter case only, which then joins the group before its turn.
// `taken` is found afresh afterwards.
APIRET SettleWhatIsInTheWay(const Str& source, const Str& target, const GroupSettling& how, SeenName& seen, bool& taken,
                            const HeldDirs* held) {
  Str early;
  if (!InMoveGroup(seen)) {
    Str other;
    if (!SeenNameText(seen, other) || other.view() == FileNameOf(source)) return NO_ERROR;
    if (how.mayJoinEarly != nullptr && !how.mayJoinEarly(other)) return NO_ERROR;
    const Str otherSource = BesideIn(source, other);
    const Str otherTarget = BesideIn(target, other);
    if (otherSource.cut() || otherTarget.cut() || !GroupSettledDuplicate(otherSource, otherTarget, held))
      return NO_ERROR;
    early = other;
  }
  const APIRET rc = how.settle(early);
  taken = TakenByFile(target, seen, held);
  return rc;
}

// The received file is byte for byte the older file under target's name.
bool IsResend(const Str& source, const Str& target, MovedAside& aside, const HeldDirs* held) {
  bool same = false;
  aside.duplicate = SameBytes(source, target, same, held) == NO_ERROR && same;
  if (aside.duplicate) aside.equal = target;
  return aside.duplicate;
}

// The received file is byte for byte an older file that lay under target's
// exact name and was renamed aside in this run (one renamed again is followed
// to its newer name; a bounded walk, since names may be taken anew).
bool IsResendOfRenamed(const Str& source, const Str& target, MovedAside& aside, const HeldDirs* held) {
  std::vector<std::string_view> at = {target.view()};
  for (std::size_t step = 0; step < at.size() && step <= g_renamedAside.size(); ++step) {
    const auto [first, last] = g_renamedAside.equal_range(std::string(at[step]));
    for (auto it = first; it != last; ++it) {
      const Str older(it->second);
      bool same = false;
      if (SameBytes(source, older, same, held) == NO_ERROR && same) {
        aside.duplicate = true;
        aside.equal = older;
        return true;
      }
      at.push_back(it->second);
    }
  }
  return false;
}

// binkd stores a file whose name its inbound holds already under that name
// with a number after it ("NOEXT.1", "README.TXT.1"), so a file that came twice
// in one call (a resend beside a new file of its name) arrives under a name of
// its own. Such a file, byte for byte the file of the name before the number
// or that file renamed aside in this run, is a resend too: deleting it loses
// no byte.
bool IsResendUnderNumberedName(const Str& source, const Str& target, MovedAside& aside, const HeldDirs* held) {
  const std::string_view name = FileNameOf(target);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  for (char c : name.substr(dot + 1)) {
    if (c < '0' || c > '9') return false;
  }
  const Str original = BesideIn(target, Str(name.substr(0, dot)));
  bool same = false;
  if (SameBytes(source, original, same, held) == NO_ERROR && same) {
    aside.duplicate = true;
    aside.equal = original;
    return true;
  }
  return IsResendOfRenamed(source, original, aside, held);
}

}  // namespace

APIRET MoveAside(const Str& source, const Str& target, MovedAside& aside, const HeldDirs* held) {
  SeenName seen;
  APIRET rc = NO_ERROR;
  for (int round = 0; round < 2; ++round) {
    const bool taken = TakenByFile(target, seen, held);
    if (taken && IsResend(source, target, aside, held)) return DeleteFile(source, held);
    if (round == 0 &&
        (IsResendOfRenamed(source, target, aside, held) || IsResendUnderNumberedName(source, target, aside, held))) {
      return DeleteFile(source, held);
    }
    if (taken) {
      RenameAside(target, seen, aside, held);
      // The older file stays where it is when it cannot be renamed (one gone
      // meanwhile leaves the name free).
      if (aside.renameRc != NO_ERROR && aside.renameRc != ERROR_FILE_NOT_FOUND) {
        // The older file may lie under other bytes of target's text (raw and
        // UTF-8, or another letter case): the received file takes its exact
        // name when that is free, never replacing, and the older one stays.
        if (MoveFileExact(source, target, held) == NO_ERROR) {
          aside.renameRc = NO_ERROR;
          return NO_ERROR;
        }
        return aside.renameRc;
      }
    }
    // What the stat call found, or what the rename left under target's name.
    rc = MoveFile(source, target, &seen, held);
    // The older file is renamed, yet the name is taken: by the same name in another
    // letter case, which the lookup found under it. The received file takes
    // its exact name.
    if (rc == ERROR_ACCESS_DENIED && aside.renamed) rc = MoveFileExact(source, target, held);
    // A target found free but taken meanwhile: the platform reads the
    // directory afresh, and the next round renames the newcomer aside.
    if (rc != ERROR_ACCESS_DENIED || taken) break;
  }
  return rc;
}

APIRET GroupMoveAside(const Str& source, const Str& target, const GroupSettling& how, MovedAside& aside,
                      bool& duplicate, const HeldDirs* held) {
  SeenName seen;
  bool taken = TakenByFile(target, seen, held);
  // What a killed run left: the copy is there already, only the source waits.
  duplicate = taken && GroupSettledDuplicate(source, target, held);
  if (duplicate) return NO_ERROR;
  if (taken) {
    const APIRET rc = SettleWhatIsInTheWay(source, target, how, seen, taken, held);
    if (rc != NO_ERROR) {
      aside.stopped = true;
      return rc;
    }
  }
  if (taken && IsResend(source, target, aside, held)) return DeleteFile(source, held);
  if (IsResendOfRenamed(source, target, aside, held) || IsResendUnderNumberedName(source, target, aside, held)) {
    return DeleteFile(source, held);
  }
  if (taken) {
    RenameAside(target, seen, aside, held);
    if (aside.renameRc != NO_ERROR && aside.renameRc != ERROR_FILE_NOT_FOUND) {
      // As in MoveAside: the copy takes target's exact name when that is free
      // (the older file under other bytes of its text), and the older one stays.
      if (GroupMove(source, target, true, held) == NO_ERROR) {
        aside.renameRc = NO_ERROR;
        return NO_ERROR;
      }
      return aside.renameRc;
    }
  }
  const APIRET rc = GroupMove(source, target, false, held);
  // The same name in another letter case under it: the exact spelling.
  return rc == ERROR_ACCESS_DENIED && aside.renamed ? GroupMove(source, target, true, held) : rc;
}

void ForgetRenamedAside() { g_renamedAside.clear(); }
