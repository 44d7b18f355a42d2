#include "platform/names.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cachedlisting.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/helddirs.h"
#include "platform/hostnames.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"
#include "platform/nameops.h"
#include "platform/posix.h"

bool SeenNameText(const SeenName& seen, Str& name) {
  if (!seen.exists || seen.generation == 0) return false;
  name.assign(NameFromHost(HostNameOf(seen.host)));
  return !name.cut();
}

HeldDir HoldDirectoryOf(const Str& dirPrefix) {
  // The directory as the walk's paths give it, each one parsed as written
  // before its names are looked up: a file's name is put after it.
  std::string host;
  if (ToHostPathAsWritten(dirPrefix + Str("X"), host) != NO_ERROR) return HeldDir{};
  return HoldDirectory(HostDirOf(host));
}

void ReleaseHeldDirectory(HeldDir& held) { ReleaseDirectory(held); }

void ReleaseHeldDirectories() { ReleaseDirectories(); }

APIRET DosDelete(const Str& name) { return RemoveName(name, nullptr); }

APIRET RemoveName(const Str& name, const HeldDirs* held) {
  std::string host;
  APIRET rc = ToHostPath(name, host, nullptr, held);
  if (rc != NO_ERROR) return rc;
  const AtPath at = At(host, held);
  if (unlinkat(at.dir, at.name, 0) != 0) {
    return errno == ENOENT ? MissingNameCode(host) : ApiretFromErrno(errno);
  }
  NotePathRemoved(host);
  return NO_ERROR;
}

namespace {

// The code of a failed rename of `from`: a missing name is the source's own
// (file or directory missing) when it is gone, else the target's directory.
APIRET RenameError(int e, const std::string& from, const HeldDirs* held) {
  if (e == ENOENT) {
    struct stat st;
    if (LstatAt(from, &st, held) != 0) return MissingNameCode(from);
    return ERROR_PATH_NOT_FOUND;
  }
  return ApiretFromErrno(e);
}

// The last name of a path text.
std::string_view LastName(const Str& path) {
  const std::string_view v = path.view();
  std::size_t k = v.size();
  while (k > 0 && v[k - 1] != '\\' && v[k - 1] != '/' && v[k - 1] != ':') --k;
  return v.substr(k);
}

// A target named after its source (the same name, or another extension) keeps
// the bytes of the source's host name that its text cannot give back
// (hostnames.h), unless a file of the target's name is there as it was looked
// up. Only a source that is there under `from` passes its bytes on.
void KeepSourceBytes(const Str& oldName, const std::string& from, const Str& newName, std::string& to,
                     const HeldDirs* held) {
  // Only a UTF-8 locale keeps bytes apart from texts.
  if (!HostIsUtf8()) return;
  std::string made;
  if (!HostNameMadeFrom(LastName(oldName), HostNameOf(from), LastName(newName), made)) return;
  struct stat st;
  if (made == HostNameOf(to) || LstatAt(from, &st, held) != 0 || LstatAt(to, &st, held) == 0) return;
  to = JoinHostPath(HostDirOf(to), made);
  RememberHostName(LastName(newName), made);
  // Those bytes may be taken in another case of their letters, which the check
  // of the plain conversion could not see: the name is looked up again as every
  // later lookup of its text will (the search for a free name among them), so
  // that the rename and that search agree on what the name is.
  std::string again;
  if (ToHostPath(newName, again, nullptr, held) == NO_ERROR) to = std::move(again);
}

// Renames without ever replacing the target; -1 and errno on failure.
int RenameNoReplace(const std::string& from, const std::string& to, const HeldDirs* held) {
  const AtPath a = At(from, held), b = At(to, held);
  return RenameAtNoReplace(a.dir, a.name, b.dir, b.name);
}

}  // namespace

namespace {

// What a stat call found may stand in for one at `path` now.
bool Usable(const SeenName* seen, const Str& path) {
  return seen != nullptr && seen->generation != 0 && seen->generation == ListingGeneration() && seen->path == path;
}

}  // namespace

APIRET DosMove(const Str& oldName, const Str& newName) { return MoveSeen(oldName, nullptr, newName, nullptr, nullptr); }

APIRET MoveSeen(const Str& oldName, SeenName* oldSeen, const Str& newName, const SeenName* newSeen,
                const HeldDirs* held) {
  // The source is tried as it is written, which is how the walks hand it over,
  // or as a lookup found it; it is looked up only when it is not there under
  // that name.
  std::string from, to;
  APIRET rc = NO_ERROR;
  const bool fromSeen = Usable(oldSeen, oldName) && oldSeen->exists;
  if (fromSeen) {
    from = oldSeen->host;
  } else {
    rc = ToHostPathAsWritten(oldName, from);
  }
  // The target as a cached listing has it, without a stat call now: when that
  // listing took it for free.
  bool listedFree = false;
  if (rc == NO_ERROR) {
    bool there = false;
    if (Usable(newSeen, newName)) {
      to = newSeen->host;
      listedFree = !newSeen->exists;
    } else if (fromSeen && ToHostPathFromSeen(newName, *oldSeen, to, &there)) {
      listedFree = !there;
    } else {
      rc = ToHostPath(newName, to, nullptr, held);
    }
  }
  if (rc != NO_ERROR) return rc;
  KeepSourceBytes(oldName, from, newName, to, held);

  int r = RenameNoReplace(from, to, held);
  if (r != 0 && errno == ENOENT) {
    // The target is looked up again for the source found: the name it makes
    // from its own may differ.
    std::string real;
    if (ToHostPath(oldName, real, nullptr, held) == NO_ERROR && real != from) {
      from = std::move(real);
      if (Usable(newSeen, newName)) {
        to = newSeen->host;
      } else {
        rc = ToHostPath(newName, to, nullptr, held);
        if (rc != NO_ERROR) return rc;
      }
      KeepSourceBytes(oldName, from, newName, to, held);
      r = RenameNoReplace(from, to, held);
    } else {
      errno = ENOENT;
    }
  }
  if (r != 0) {
    int e = errno;
    if (e == EEXIST || e == ENOTEMPTY) {
      // Another program took the name after the listing was looked at, and the
      // listing may have taken that change for the platform's own: it is read
      // afresh at the next lookup.
      if (listedFree) ForgetListing(HostDirOf(to));
      return ERROR_ACCESS_DENIED;
    }
    return RenameError(e, from, held);
  }
  NotePathRemoved(from);
  NotePathAdded(to);
  if (oldSeen != nullptr) {
    // What is under the source's name now: the listing followed this move.
    bool there = false;
    if (fromSeen) oldSeen->generation = ListingGeneration();
    std::string now;
    if (fromSeen && ToHostPathFromSeen(oldSeen->path, *oldSeen, now, &there)) {
      oldSeen->host = std::move(now);
      oldSeen->exists = there;
    } else {
      oldSeen->generation = 0;
    }
  }
  return NO_ERROR;
}

namespace {

// The target `to` (newName looked up) with its last name exactly as newName
// writes it: the source's bytes where the name is made from the source's
// (hostnames.h), else the text converted. True when those bytes are kept, so
// that the name is remembered once the file has it.
bool ExactTarget(const Str& oldName, const std::string& from, const Str& newName, std::string& to) {
  const std::string_view last = LastName(newName);
  std::string made;
  const bool kept = HostIsUtf8() && HostNameMadeFrom(LastName(oldName), HostNameOf(from), last, made);
  if (!kept) made = NameToHost(last);
  to = JoinHostPath(HostDirOf(to), made);
  return kept;
}

}  // namespace

APIRET MoveToExactName(const Str& oldName, const Str& newName, const HeldDirs* held) {
  std::string from, to;
  APIRET rc = ToHostPathAsWritten(oldName, from);
  struct stat st;
  if (rc == NO_ERROR && LstatAt(from, &st, held) != 0) rc = ToHostPath(oldName, from, nullptr, held);
  if (rc == NO_ERROR) rc = ToHostPath(newName, to, nullptr, held);
  if (rc != NO_ERROR) return rc;
  const bool kept = ExactTarget(oldName, from, newName, to);
  if (RenameNoReplace(from, to, held) != 0) {
    const int e = errno;
    return e == EEXIST || e == ENOTEMPTY ? ERROR_ACCESS_DENIED : RenameError(e, from, held);
  }
  if (kept) RememberHostName(LastName(newName), HostNameOf(to));
  NotePathRemoved(from);
  NotePathAdded(to);
  return NO_ERROR;
}

namespace {

// Copies everything from `in` to `out` from their current positions to the end
// of `in`. 0 or the failing call's errno.
int CopyBytes(int in, int out) {
  bool kernelCopy = true;
  while (kernelCopy) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
      kernelCopy = false;  // go on with plain reads and writes where it stopped
    } else {
      return errno;
    }
  }
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ReadRetry(in, buf.data(), buf.size());
    if (n < 0) return errno;
    if (n == 0) return 0;
    ssize_t done = 0;
    while (done < n) {
      ssize_t w = WriteRetry(out, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) return errno;
      if (w == 0) return EIO;
      done += w;
    }
  }
}

// The same file with the same size and modification time.
bool SameContentState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

namespace {

// Where a file system has no unnamed files, a copy is made under a hidden name
// of its own in the target's directory, which this prefix and six random
// characters make, and that is locked for as long as the copy is under way.
constexpr std::string_view kCopyTempPrefix = ".RUVANE.CPY.";

// Directories whose leftover temporary copies this run has removed already.
std::vector<std::string> g_sweptDirs;

// Removes the temporary copies that killed runs left in `dir`: a temporary
// that no process holds locked is no copy under way but an incomplete one,
// whose source was never removed (that happens only after the copy has its
// name). Once per directory and run.
void SweepCopyTemps(const std::string& dir) {
  for (const std::string& d : g_sweptDirs) {
    if (d == dir) return;
  }
  g_sweptDirs.push_back(dir);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = readdir(d)) {
    const std::string_view n = e->d_name;
    if (n.size() != kCopyTempPrefix.size() + 6 || n.substr(0, kCopyTempPrefix.size()) != kCopyTempPrefix) continue;
    const std::string path = JoinHostPath(dir, n);
    int fd = OpenRetry(path.c_str(), O_RDONLY | O_NOFOLLOW | kOpenFlagsBase);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && LockWholeFile(fd, F_RDLCK) == 0 &&
        unlink(path.c_str()) == 0) {
      NotePathRemoved(path);
    }
    close(fd);
  }
  closedir(d);
}

// Creates a temporary copy's file in `dir` (owner-only, locked); its path in
// `temp`. -1 and errno on failure.
int MakeCopyTemp(const std::string& dir, std::string& temp) {
  SweepCopyTemps(dir);
  temp = JoinHostPath(dir, std::string(kCopyTempPrefix) + "XXXXXX");
  int fd;
  do {
    fd = mkostemp(temp.data(), O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  // A file system without locks keeps the temporary unlocked; any other
  // failure of the lock leaves no temporary behind.
  if (LockWholeFile(fd, F_WRLCK) != 0 && errno != EINVAL && errno != ENOLCK && errno != EOPNOTSUPP) {
    const int e = errno;
    unlink(temp.c_str());
    close(fd);
    errno = e;
    return -1;
  }
  NotePathAdded(temp);
  return fd;
}

// Gives a whole temporary copy its name, never replacing a file there.
int NameCopyTemp(const std::string& temp, const std::string& to, const HeldDirs* held) {
  int r = RenameNoReplace(temp, to, held);
  if (r != 0 && (errno == EPERM || errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
    // Neither a never-replacing rename nor a link there (some FUSE and network
    // file systems): the name is asked for first, and only the run lock keeps
    // another run of this program away in between.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
    } else if (errno == ENOENT) {
      r = rename(temp.c_str(), to.c_str());
    }
  }
  return r;
}

}  // namespace

namespace {

// The copy of DosCopy. `durable`: the copy is flushed before it gets its name,
// and the name is flushed after; else both are left to a later sync of the
// group (copygroup.h), and `pending` learns what that needs.
APIRET CopyNamed(const Str& source, const Str& target, bool durable, PendingCopy* pending, bool exact,
                 const HeldDirs* held) {
  std::string from, to;
  APIRET rc = ToHostPath(source, from, nullptr, held);
  if (rc == NO_ERROR) rc = ToHostPath(target, to, nullptr, held);
  if (rc != NO_ERROR) return rc;
  if (exact) {
    if (ExactTarget(source, from, target, to)) RememberHostName(LastName(target), HostNameOf(to));
  } else {
    KeepSourceBytes(source, from, target, to, held);
  }

  // What the source looks like before it is opened: when it differs after the
  // copy, something wrote to it (or replaced it) meanwhile, and the copy would
  // not be all of it.
  struct stat before;
  if (StatAt(from, &before, held) != 0) return OpenErrorCode(errno, from);
  const AtPath src = At(from, held);
  int in = OpenAtRetry(src.dir, src.name, O_RDONLY | kOpenFlagsBase, 0);
  if (in < 0) return OpenErrorCode(errno, from);
  struct stat st;
  if (fstat(in, &st) != 0) {
    rc = ApiretFromErrno(errno);
    close(in);
    return rc;
  }
  if (!S_ISREG(st.st_mode)) {
    close(in);
    return ERROR_ACCESS_DENIED;
  }
  ClearNonBlocking(in);

  // The copy is written into a file without a name in the target's directory
  // and gets its name only when it is complete on disk, so that not even a
  // killed program leaves half a file under the target name. Where the file
  // system has no unnamed files, it is written under a temporary name of its
  // own instead and renamed, never replacing, at the same moment; a killed
  // run's temporary is removed by the next copy into that directory.
  // Owner-only while incomplete; the source's bits at the end.
  const std::string dir = HostDirOf(to);
  struct stat tst;
  if (LstatAt(to, &tst, held) == 0) {
    close(in);
    return ERROR_ACCESS_DENIED;
  }
  const AtPath dst = At(to, held);
  // The target's directory: the held one itself when the target is right in it.
  int out = dst.dir != AT_FDCWD ? OpenAtRetry(dst.dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                                : OpenRetry(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = out >= 0;
  if (!unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    int e = errno;
    close(in);
    return e == ENOENT ? ERROR_PATH_NOT_FOUND : ApiretFromErrno(e);
  }
  std::string temp;  // the temporary copy's path while it has one
  if (!unnamed) out = MakeCopyTemp(dir, temp);
  if (out < 0) {
    int e = errno;
    close(in);
    if (e == EEXIST) return ERROR_ACCESS_DENIED;
    if (e == ENOENT) return ERROR_PATH_NOT_FOUND;
    return OpenErrorCode(e, to);
  }

  int err = CopyBytes(in, out);
  if (err == 0) {
    timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(out, times) != 0) err = errno;
  }
  if (err == 0 && fchmod(out, st.st_mode & 0777) != 0) err = errno;
  if (err == 0 && durable && FsyncRetry(out) != 0) err = errno;
  bool changed = false;
  if (err == 0) {
    struct stat after;
    if (fstat(in, &after) != 0) {
      err = errno;
    } else {
      changed = !SameContentState(before, after);
    }
  }
  close(in);
  bool named = false;  // the target name exists and is ours
  if (err == 0 && !changed && !unnamed) {
    if (NameCopyTemp(temp, to, held) != 0) {
      err = errno;
    } else {
      NotePathRemoved(temp);
      temp.clear();
      named = true;
    }
  }
  if (err == 0 && !changed && unnamed) {
    // A link never replaces: a name taken meanwhile is refused.
    std::string self = "/proc/self/fd/" + std::to_string(out);
    int r = linkat(AT_FDCWD, self.c_str(), dst.dir, dst.name, AT_SYMLINK_FOLLOW);
    if (r != 0 && errno == ENOENT) r = linkat(out, "", dst.dir, dst.name, AT_EMPTY_PATH);
    if (r != 0) {
      err = errno;
    } else {
      named = true;
    }
  }
  if (!temp.empty() && unlink(temp.c_str()) == 0) NotePathRemoved(temp);  // still locked: no sweep takes it
  if (CloseReporting(out) != 0 && err == 0) err = errno;
  if (changed) {
    rc = ERROR_SHARING_VIOLATION;  // in use by a writer
  } else if (err == 0) {
    rc = durable ? SyncDirectory(HostDirOf(to)) : NO_ERROR;
  } else {
    rc = err == EEXIST ? ERROR_ACCESS_DENIED : ApiretFromErrno(err);
  }
  if (rc != NO_ERROR) {
    if (named) unlinkat(dst.dir, dst.name, 0);
    return rc;
  }
  NotePathAdded(to);
  if (pending != nullptr) {
    pending->source = std::move(from);
    pending->target = std::move(to);
    pending->copied = true;
    pending->was.Device = before.st_dev;
    pending->was.Inode = before.st_ino;
    pending->was.Size = static_cast<std::uint64_t>(before.st_size);
    pending->was.ModifiedSeconds = before.st_mtim.tv_sec;
    pending->was.ModifiedNanoseconds = before.st_mtim.tv_nsec;
  }
  return NO_ERROR;
}

}  // namespace

APIRET DosCopy(const Str& source, const Str& target, ULONG option) {
  // Only the copy that never replaces and never appends is needed.
  if (option != 0) return ERROR_INVALID_PARAMETER;
  return CopyNamed(source, target, true, nullptr, false, nullptr);
}

APIRET CopyToExactName(const Str& source, const Str& target, const HeldDirs* held) {
  return CopyNamed(source, target, true, nullptr, true, held);
}

APIRET CopyUnsynced(const Str& source, const Str& target, PendingCopy& pending, bool exact, const HeldDirs* held) {
  return CopyNamed(source, target, false, &pending, exact, held);
}
