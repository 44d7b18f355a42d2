#include "platform/copygroup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/errors.h"
#include "platform/helddirs.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"
#include "platform/nameops.h"
#include "platform/names.h"
#include "platform/posix.h"

namespace {

// A directory that copies of the group were named in, open from before the
// first of them was written: its file system's sync reports every write error
// since then (syncfs(2) reports errors seen after the descriptor was opened).
struct GroupDir {
  std::string path;
  int fd = -1;
};

std::vector<PendingCopy> g_copies;
std::vector<GroupDir> g_dirs;
// The directories that the walk filling the group held (helddir.h), for its
// copies' names until the group is settled.
HeldDirs g_held;

APIRET OpenGroupDir(const std::string& dir) {
  for (const GroupDir& d : g_dirs) {
    if (d.path == dir) return NO_ERROR;
  }
  // A held directory is the one the copies go into, even when its path names
  // another one meanwhile: that one is synced.
  const int held = HeldDescriptor(dir, &g_held);
  int fd = held >= 0 ? OpenAtRetry(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                     : OpenRetry(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return PathError(errno);
  g_dirs.push_back({dir, fd});
  return NO_ERROR;
}

void RemoveCopy(const std::string& target) {
  const AtPath at = At(target, &g_held);
  if (unlinkat(at.dir, at.name, 0) == 0) NotePathRemoved(target);
}

FileStamp StatStamp(const struct stat& st) {
  FileStamp s;
  s.Device = st.st_dev;
  s.Inode = st.st_ino;
  s.Size = static_cast<std::uint64_t>(st.st_size);
  s.ModifiedSeconds = st.st_mtim.tv_sec;
  s.ModifiedNanoseconds = st.st_mtim.tv_nsec;
  return s;
}

// Reads up to `n` bytes, fewer only at the end of the file; -1 on an error.
ssize_t ReadFull(int fd, char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ReadRetry(fd, buf + done, n - done);
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

// True when both files hold the same bytes and the first is still what `was`
// describes after it was read.
bool SameBytes(const std::string& a, const std::string& b, const FileStamp& was) {
  int fa = OpenRetry(a.c_str(), O_RDONLY | kOpenFlagsBase);
  if (fa < 0) return false;
  int fb = OpenRetry(b.c_str(), O_RDONLY | kOpenFlagsBase);
  if (fb < 0) {
    close(fa);
    return false;
  }
  bool same = ClearNonBlocking(fa) == 0 && ClearNonBlocking(fb) == 0;
  // Not cleared first: clearing them cost more than the comparison of a small file.
  constexpr std::size_t kBytes = 1 << 16;
  const auto ba = std::make_unique_for_overwrite<char[]>(kBytes);
  const auto bb = std::make_unique_for_overwrite<char[]>(kBytes);
  while (same) {
    const ssize_t na = ReadFull(fa, ba.get(), kBytes);
    const ssize_t nb = ReadFull(fb, bb.get(), kBytes);
    if (na < 0 || nb < 0 || na != nb || std::memcmp(ba.get(), bb.get(), static_cast<std::size_t>(na)) != 0) {
      same = false;
    } else if (na == 0) {
      break;
    }
  }
  struct stat after;
  if (same) same = fstat(fa, &after) == 0 && SameFileUnchanged(StatStamp(after), was);
  close(fa);
  close(fb);
  return same;
}

// The removal of one source after the sync; the result of its file.
APIRET Settle(const PendingCopy& c) {
  struct stat now;
  if (StatAt(c.source, &now, &g_held) != 0) {
    if (errno == ENOENT) return NO_ERROR;  // the copy is all that is left of it
    const APIRET rc = ApiretFromErrno(errno);
    if (c.copied) RemoveCopy(c.target);
    return rc;
  }
  // Written to or replaced since it was copied: the copy is not all of it.
  if (!SameFileUnchanged(StatStamp(now), c.was)) {
    if (c.copied) RemoveCopy(c.target);
    return ERROR_SHARING_VIOLATION;
  }
  const AtPath at = At(c.source, &g_held);
  if (unlinkat(at.dir, at.name, 0) != 0) {
    if (errno == ENOENT) return NO_ERROR;
    const APIRET rc = ApiretFromErrno(errno);
    // A source that stays must not leave a second copy behind: the next run
    // would copy it again.
    if (c.copied) RemoveCopy(c.target);
    return rc;
  }
  NotePathRemoved(c.source);
  return NO_ERROR;
}

}  // namespace

APIRET CopyIntoGroup(const Str& source, const Str& target, std::uint64_t& size, bool exact, const HeldDirs* held) {
  if (held != nullptr) g_held = *held;
  if (g_dirs.empty()) {
    // The first copy of a group: its directory is opened before it is written.
    std::string to;
    if (ToHostPath(target, to) == NO_ERROR) OpenGroupDir(HostDirOf(to));
  }
  PendingCopy c;
  APIRET rc = CopyUnsynced(source, target, c, exact, &g_held);
  if (rc != NO_ERROR) return rc;
  rc = OpenGroupDir(HostDirOf(c.target));
  if (rc != NO_ERROR) {
    RemoveCopy(c.target);
    return rc;
  }
  size = c.was.Size;
  g_copies.push_back(std::move(c));
  return NO_ERROR;
}

namespace {

// Whether the group holds a move of this source already.
bool SourceInGroup(const std::string& from) {
  for (const PendingCopy& c : g_copies) {
    if (c.source == from) return true;
  }
  return false;
}

// DuplicateIntoGroup for host paths.
bool JoinDuplicate(const std::string& from, const std::string& to) {
  // Only a file of exactly the name that the copy would have had.
  if (HostNameOf(from) != HostNameOf(to)) return false;
  if (SourceInGroup(from)) return false;
  struct stat s, t;
  if (stat(from.c_str(), &s) != 0 || lstat(to.c_str(), &t) != 0) return false;
  if (!S_ISREG(s.st_mode) || !S_ISREG(t.st_mode)) return false;
  if (s.st_dev == t.st_dev && s.st_ino == t.st_ino) return false;  // one file under two names
  if (s.st_size != t.st_size || s.st_mtim.tv_sec != t.st_mtim.tv_sec || s.st_mtim.tv_nsec != t.st_mtim.tv_nsec) {
    return false;
  }
  const FileStamp was = StatStamp(s);
  if (!SameBytes(from, to, was)) return false;
  if (OpenGroupDir(HostDirOf(to)) != NO_ERROR) return false;
  PendingCopy c;
  c.source = from;
  c.target = to;
  c.was = was;
  c.copied = false;
  g_copies.push_back(std::move(c));
  return true;
}

}  // namespace

bool DuplicateIntoGroup(const Str& source, const Str& target, const HeldDirs* held) {
  if (held != nullptr) g_held = *held;
  std::string from, to;
  if (ToHostPath(source, from) != NO_ERROR || ToHostPath(target, to) != NO_ERROR) return false;
  return JoinDuplicate(from, to);
}

bool CopyGroupHolds(const SeenName& seen) {
  if (!seen.exists) return false;
  for (const PendingCopy& c : g_copies) {
    if (c.target == seen.host) return true;
  }
  return false;
}

std::size_t CopyGroupSize() { return g_copies.size(); }

void SettleCopyGroup(std::vector<APIRET>& codes) {
  codes.assign(g_copies.size(), NO_ERROR);
  APIRET synced = NO_ERROR;
  for (const GroupDir& d : g_dirs) {
    if (g_copies.empty()) break;
    if (syncfs(d.fd) != 0) {
      synced = ApiretFromErrno(errno);
    } else if (FsyncRetry(d.fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
      synced = ApiretFromErrno(errno);
    }
  }
  for (std::size_t i = 0; i < g_copies.size(); ++i) {
    const PendingCopy& c = g_copies[i];
    if (synced == NO_ERROR) {
      codes[i] = Settle(c);
    } else {
      // Nothing of the group is known to be on disk: every source stays.
      if (c.copied) RemoveCopy(c.target);
      codes[i] = synced;
    }
  }
  for (const GroupDir& d : g_dirs) close(d.fd);
  g_dirs.clear();
  g_copies.clear();
  g_held = HeldDirs{};
}

APIRET OnSameFileSystem(const Str& name, const Str& otherName, bool& same, const HeldDirs* held) {
  std::string a, b;
  APIRET rc = ToHostPath(name, a, nullptr, held);
  if (rc == NO_ERROR) rc = ToHostPath(otherName, b, nullptr, held);
  if (rc != NO_ERROR) return rc;
  struct stat sa, sb;
  // The directories: a rename moves the name, also that of a link.
  if (stat(HostDirOf(a).c_str(), &sa) != 0) return PathError(errno);
  if (stat(HostDirOf(b).c_str(), &sb) != 0) return PathError(errno);
  same = sa.st_dev == sb.st_dev;
  return NO_ERROR;
}
