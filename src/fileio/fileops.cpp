#include "fileio/fileops.h"

#include <string>
#include <string_view>
#include <vector>

#include "fileio/paths.h"
#include "fileio/seenops.h"
#include "platform/copygroup.h"
#include "platform/find.h"
#include "platform/holding.h"
#include "platform/nameops.h"
#include "platform/names.h"

namespace {

void TakeEntry(const FILEFINDBUF3& buf, SearchRec& rec) { rec.Name.assign(std::string_view(buf.achName, buf.cchName)); }

bool IsNetworkName(const Str& p) { return p[0] == '\\' && p[1] == '\\'; }

// The directory part of a path, as a view of it.
std::string_view DirOf(const Str& path) {
  const std::size_t k = path.size() - FileNameOf(path).size();
  return path.view().substr(0, k == 0 ? 0 : k - 1);
}

// Pairs of directories (source, target) whose names lie on different file
// systems: a rename between them answered so once.
std::vector<std::pair<std::string, std::string>> g_copyingPairs;

bool PairCopies(const Str& source, const Str& target) {
  if (g_copyingPairs.empty()) return false;
  const std::string_view s = DirOf(source), t = DirOf(target);
  for (const auto& [a, b] : g_copyingPairs) {
    if (a == s && b == t) return true;
  }
  return false;
}

void NotePairCopies(const Str& source, const Str& target) {
  if (g_copyingPairs.size() >= 16) g_copyingPairs.clear();
  g_copyingPairs.emplace_back(DirOf(source), DirOf(target));
}

// Pairs of directories that a stat call found on one file system.
std::vector<std::pair<std::string, std::string>> g_renamingPairs;

bool PairRenames(std::string_view s, std::string_view t) {
  for (const auto& [a, b] : g_renamingPairs) {
    if (a == s && b == t) return true;
  }
  return false;
}

APIRET CopyAndDelete(const Str& source, const Str& target) {
  APIRET rc = DosCopy(source, target, 0);
  if (rc != NO_ERROR) return rc;  // the source stays where it was
  rc = DeleteFile(source);
  // A source that stays must not leave a second copy behind: the next run
  // would move it again and keep one more each time.
  if (rc != NO_ERROR) DeleteFile(target);
  return rc;
}

}  // namespace

APIRET DeleteFile(const Str& name) { return DosDelete(name); }

APIRET DeleteFile(const Str& name, const HeldDirs* held) { return RemoveName(name, held); }

APIRET FindFirst(const Str& pattern, ULONG attr, SearchRec& rec) {
  rec.Handle = HDIR_CREATE;
  FILEFINDBUF3 buf;
  ULONG count = 1;
  APIRET rc = DosFindFirst(pattern, &rec.Handle, attr, &buf, sizeof buf, &count, FIL_NAMES);
  if (rc == NO_ERROR) TakeEntry(buf, rec);
  return rc;
}

APIRET FindNext(SearchRec& rec) {
  FILEFINDBUF3 buf;
  ULONG count = 1;
  APIRET rc = DosFindNext(rec.Handle, &buf, sizeof buf, &count);
  if (rc == NO_ERROR) TakeEntry(buf, rec);
  return rc;
}

APIRET FindClose(SearchRec& rec) { return DosFindClose(rec.Handle); }

APIRET ForEachFile(const Str& pattern, ULONG attr, FileCallback fn) {
  // Each full name is the directory's prefix and the name found.
  const Str prefix = JoinPathPrefix(ExtractDir(pattern));
  Str full;
  SearchRec rec;
  APIRET e = FindFirst(pattern, attr, rec);
  while (e == NO_ERROR) {
    full = prefix;
    full += rec.Name;
    e = fn(full);
    if (e == NO_ERROR) e = FindNext(rec);
  }
  FindClose(rec);
  return e;
}

namespace {

// The full form of a path, made in `buffer` when it must be made: a path in
// Linux form is full already.
const Str& FullPath(const Str& path, Str& buffer) { return path[0] == '/' ? path : (buffer = ExpandPath(path)); }

// A move between two full paths that copies without asking the system: across
// drives, with a network name, or between directories that answered so before.
bool KnownToCopy(const Str& s, const Str& t) {
  return DriveOfPath(s) != DriveOfPath(t) || IsNetworkName(s) || IsNetworkName(t) || PairCopies(s, t);
}

APIRET MoveNames(const Str& source, SeenName* sourceSeen, const Str& target, const SeenName* targetSeen,
                 const HeldDirs* held) {
  Str sourceFull, targetFull;
  const Str& s = FullPath(source, sourceFull);
  const Str& t = FullPath(target, targetFull);
  if (KnownToCopy(s, t)) return CopyAndDelete(s, t);
  APIRET rc = MoveSeen(s, sourceSeen, t, targetSeen, held);
  // Two directories of one drive may still lie on different file systems.
  if (rc == ERROR_NOT_SAME_DEVICE) {
    NotePairCopies(s, t);
    return CopyAndDelete(s, t);
  }
  return rc;
}

}  // namespace

bool MoveCopies(const Str& source, const Str& target, const HeldDirs* held) {
  Str sourceFull, targetFull;
  const Str& s = FullPath(source, sourceFull);
  const Str& t = FullPath(target, targetFull);
  if (KnownToCopy(s, t)) return true;
  const std::string_view sd = DirOf(s), td = DirOf(t);
  if (sd == td || PairRenames(sd, td)) return false;
  // Asked once per pair: the source's file system and the target directory's.
  bool same = true;
  if (OnSameFileSystem(s, t, same, held) != NO_ERROR) return false;  // the rename will tell
  if (same) {
    if (g_renamingPairs.size() >= 16) g_renamingPairs.clear();
    g_renamingPairs.emplace_back(sd, td);
    return false;
  }
  NotePairCopies(s, t);
  return true;
}

APIRET MoveFile(const Str& source, const Str& target) { return MoveNames(source, nullptr, target, nullptr, nullptr); }

APIRET MoveFile(const Str& source, const Str& target, const SeenName* targetSeen, const HeldDirs* held) {
  return MoveNames(source, nullptr, target, targetSeen, held);
}

APIRET MoveFileExact(const Str& source, const Str& target, const HeldDirs* held) {
  APIRET rc = MoveToExactName(source, target, held);
  if (rc != ERROR_NOT_SAME_DEVICE) return rc;
  // Another file system: copied, then the source removed, as CopyAndDelete.
  rc = CopyToExactName(source, target, held);
  if (rc != NO_ERROR) return rc;
  rc = DeleteFile(source, held);
  if (rc != NO_ERROR) DeleteFile(target, held);
  return rc;
}

HeldDirs BeginMovesInto(const Str& dir, const Str& from) {
  // The directories are opened anew for every walk: one begun before and not
  // ended may hold directories that are no longer at these paths.
  ReleaseHeldDirectories();
  HeldDirs held;
  held.into = HoldDirectoryOf(JoinPathPrefix(dir));
  if (!from.empty()) held.from = HoldDirectoryOf(JoinPathPrefix(from));
  return held;
}

void EndMovesInto(HeldDirs& held) {
  ReleaseHeldDirectory(held.into);
  ReleaseHeldDirectory(held.from);
}

APIRET RenameUnique(Str& name) { return RenameUnique(name, nullptr, nullptr); }

APIRET RenameUnique(Str& name, SeenName* seen, const HeldDirs* held) {
  Str dir, base, ext;
  SplitPath(name, dir, base, ext);
  if (ext.empty()) ext = ".000";
  for (;;) {
    // Every count used up: the last name tried was taken.
    if (CountUpDecimal(ext)) return ERROR_ACCESS_DENIED;
    const Str next = JoinPath(dir, base, ext);
    APIRET e = MoveNames(name, seen, next, nullptr, held);
    // 5 means a taken name only when the name is really there; a directory
    // without write permission answers 5 for every name.
    ULONG attr = 0;
    if (e == ERROR_ACCESS_DENIED && QueryName(next, attr, nullptr, held) == NO_ERROR) continue;
    if (e == NO_ERROR) name = next;
    return e;
  }
}

APIRET SameBytes(const Str& a, const Str& b, bool& same, const HeldDirs* held) {
  return CompareFileBytes(a, b, same, held);
}

APIRET QueryName(const Str& name, ULONG& attr) { return QueryPathAttributes(name, &attr, nullptr); }

APIRET QueryName(const Str& name, ULONG& attr, SeenName* seen, const HeldDirs* held) {
  return QueryPathAttributes(name, &attr, seen, held);
}

bool PathUnchanged(const Str& name, const FileStamp& was) {
  FileStamp now;
  return QueryPathStamp(name, now) == NO_ERROR && SameFileUnchanged(now, was);
}

APIRET LinkTarget(const Str& name, Str& target, bool& isLink) { return QueryLinkTarget(name, target, isLink); }
