#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/hostnames.h"
#include "platform/hostpath.h"
#include "platform/posix.h"

namespace {

// Every descriptor is opened without blocking (a FIFO without a writer, a device)
// and is not handed to programs that we start.
constexpr int kOpenBase = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

void NoteAdded(const std::string& host) { NoteNameAdded(HostDirOf(host), std::string(HostNameOf(host))); }

void NoteRemoved(const std::string& host) { NoteNameRemoved(HostDirOf(host), std::string(HostNameOf(host))); }

// The code for a failed open of an existing or new name.
APIRET OpenError(int err, const std::string& host) {
  if (err == ENOENT) return MissingNameCode(host);
  // A FIFO without a reader, a device without its hardware, a socket: none of
  // them is a file that could be opened.
  if (err == ENXIO || err == ENODEV || err == EOPNOTSUPP) return ERROR_ACCESS_DENIED;
  return ApiretFromErrno(err);
}

// The common open. `privateMode` >= 0 gives a created file exactly these
// permission bits and narrows a replaced one to them.
APIRET OpenImpl(const Str& name, HFILE* phf, ULONG* pulAction, ULONG cbFile, ULONG ulAttribute,
                ULONG fsOpenFlags, ULONG fsOpenMode, int privateMode) {
  const ULONG existAct = fsOpenFlags & 0x000F;
  const ULONG newAct = fsOpenFlags & 0x00F0;
  if (existAct > OPEN_ACTION_REPLACE_IF_EXISTS) return ERROR_INVALID_PARAMETER;
  if (newAct != OPEN_ACTION_FAIL_IF_NEW && newAct != OPEN_ACTION_CREATE_IF_NEW) return ERROR_INVALID_PARAMETER;
  if (existAct == OPEN_ACTION_FAIL_IF_EXISTS && newAct == OPEN_ACTION_FAIL_IF_NEW) return ERROR_INVALID_PARAMETER;

  int access;
  switch (fsOpenMode & 0x0007) {
    case OPEN_ACCESS_READONLY: access = O_RDONLY; break;
    case OPEN_ACCESS_WRITEONLY: access = O_WRONLY; break;
    case OPEN_ACCESS_READWRITE: access = O_RDWR; break;
    default: return ERROR_INVALID_PARAMETER;
  }
  short lockType;
  switch (fsOpenMode & 0x0070) {
    case OPEN_SHARE_DENYREADWRITE:
    case OPEN_SHARE_DENYREAD: lockType = F_WRLCK; break;
    case OPEN_SHARE_DENYWRITE: lockType = F_RDLCK; break;
    case OPEN_SHARE_DENYNONE: lockType = F_UNLCK; break;
    default: return ERROR_INVALID_PARAMETER;
  }

  std::string host;
  APIRET rc = ToHostPath(name, host);
  if (rc != NO_ERROR) return rc;

  // A lock needs the matching access on the descriptor: a read lock reading, a
  // write lock writing. The descriptor gets it when the file allows; else it
  // keeps the access asked for and the lock follows that access.
  int wanted = access;
  if (lockType == F_WRLCK && access == O_RDONLY) wanted = O_RDWR;
  if (lockType == F_RDLCK && access == O_WRONLY) wanted = O_RDWR;
  auto openWith = [&](int extra, mode_t mode) {
    int fd = OpenRetry(host.c_str(), wanted | kOpenBase | extra, mode);
    if (fd < 0 && wanted != access && (errno == EACCES || errno == EROFS || errno == ETXTBSY)) {
      wanted = access;
      fd = OpenRetry(host.c_str(), access | kOpenBase | extra, mode);
    }
    return fd;
  };

  mode_t createMode = privateMode >= 0 ? static_cast<mode_t>(privateMode) : 0666;
  if (ulAttribute & FILE_READONLY) createMode &= ~static_cast<mode_t>(0222);

  int fd = -1;
  bool created = false;
  // A name that vanishes between the exclusive create and the plain open is
  // tried again a few times.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    if (newAct == OPEN_ACTION_CREATE_IF_NEW) {
      fd = openWith(O_CREAT | O_EXCL, createMode);
      if (fd >= 0) {
        created = true;
        break;
      }
      if (errno != EEXIST) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : OpenError(errno, host);
      if (existAct == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
    }
    fd = openWith(0, 0);
    if (fd >= 0) break;
    if (errno == ENOENT && newAct == OPEN_ACTION_CREATE_IF_NEW) continue;
    return OpenError(errno, host);
  }
  if (fd < 0) return OpenError(errno, host);

  // Undoes this open after a failure: a file that it created goes again.
  auto fail = [&](APIRET code) {
    CloseKeepingErrno(fd);
    if (created) unlink(host.c_str());
    return code;
  };

  struct stat st;
  if (fstat(fd, &st) != 0) return fail(ApiretFromErrno(errno));
  if (!S_ISREG(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return fail(ApiretFromErrno(errno));

  if (lockType != F_UNLCK) {
    if (lockType == F_RDLCK && wanted == O_WRONLY) lockType = F_WRLCK;
    if (lockType == F_WRLCK && wanted == O_RDONLY) lockType = F_RDLCK;
    if (LockWholeFile(fd, lockType) != 0) {
      int e = errno;
      if (e == EAGAIN || e == EACCES) {
        // A file that this open just created is removed again only while it
        // is unused: another open that came in between the create and the
        // lock may hold it and write into it, and then the name stays.
        if (created) {
          struct flock q {};
          q.l_type = lockType;
          q.l_whence = SEEK_SET;
          struct stat now;
          bool unused = fcntl(fd, F_OFD_GETLK, &q) == 0 && q.l_type == F_UNLCK && fstat(fd, &now) == 0 &&
                        now.st_size == 0;
          created = unused;
        }
        return fail(ERROR_SHARING_VIOLATION);
      }
      return fail(ApiretFromErrno(e));
    }
  }

  ULONG action = FILE_EXISTED;
  if (created) {
    action = FILE_CREATED;
    if (privateMode >= 0 && fchmod(fd, static_cast<mode_t>(privateMode) & createMode) != 0) {
      return fail(ApiretFromErrno(errno));
    }
  } else if (existAct == OPEN_ACTION_REPLACE_IF_EXISTS) {
    // The lock is held already, so nobody who honours it sees the file cut.
    action = FILE_TRUNCATED;
    if (privateMode >= 0 && fchmod(fd, static_cast<mode_t>(privateMode)) != 0) return fail(ApiretFromErrno(errno));
    if (TruncateRetry(fd, 0) != 0) return fail(ApiretFromErrno(errno));
  }
  if ((created || action == FILE_TRUNCATED) && cbFile > 0) {
    if (TruncateRetry(fd, static_cast<off_t>(cbFile)) != 0) return fail(ApiretFromErrno(errno));
  }
  if (created) NoteAdded(host);

  *phf = static_cast<HFILE>(fd);
  if (pulAction != nullptr) *pulAction = action;
  return NO_ERROR;
}

}  // namespace

APIRET DosOpen(const Str& name, HFILE* phf, ULONG* pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, void* /*peaop2*/) {
  return OpenImpl(name, phf, pulAction, cbFile, ulAttribute, fsOpenFlags, fsOpenMode, -1);
}

APIRET DosOpenPrivate(const Str& name, HFILE* phf, ULONG* pulAction, ULONG fsOpenFlags,
                      ULONG fsOpenMode, ULONG mode) {
  return OpenImpl(name, phf, pulAction, 0, FILE_ARCHIVED, fsOpenFlags, fsOpenMode,
                  static_cast<int>(mode & 07777));
}

APIRET DosRead(HFILE hf, void* pBuffer, ULONG cbRead, ULONG* pcbActual) {
  ULONG done = 0;
  if (pcbActual != nullptr) *pcbActual = 0;
  if (!ValidHandle(hf)) return ERROR_INVALID_HANDLE;
  char* p = static_cast<char*>(pBuffer);
  while (done < cbRead) {
    ssize_t n = read(DescriptorOf(hf), p + done, cbRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (pcbActual != nullptr) *pcbActual = done;
      return ApiretFromErrno(errno);
    }
    if (n == 0) break;
    done += static_cast<ULONG>(n);
  }
  if (pcbActual != nullptr) *pcbActual = done;
  return NO_ERROR;
}

APIRET DosWrite(HFILE hf, const void* pBuffer, ULONG cbWrite, ULONG* pcbActual) {
  ULONG done = 0;
  if (pcbActual != nullptr) *pcbActual = 0;
  if (!ValidHandle(hf)) return ERROR_INVALID_HANDLE;
  const char* p = static_cast<const char*>(pBuffer);
  APIRET rc = NO_ERROR;
  while (done < cbWrite) {
    ssize_t n = write(DescriptorOf(hf), p + done, cbWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      rc = ApiretFromErrno(errno);
      break;
    }
    if (n == 0) {
      rc = ERROR_WRITE_FAULT;
      break;
    }
    done += static_cast<ULONG>(n);
  }
  if (pcbActual != nullptr) *pcbActual = done;
  return rc;
}

APIRET DosSetFilePtr(HFILE hf, LONG ib, ULONG method, ULONG* pibActual) {
  if (!ValidHandle(hf)) return ERROR_INVALID_HANDLE;
  int whence;
  switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return ERROR_INVALID_PARAMETER;
  }
  off_t r = lseek(DescriptorOf(hf), static_cast<off_t>(ib), whence);
  if (r < 0) return errno == EINVAL ? ERROR_NEGATIVE_SEEK : ApiretFromErrno(errno);
  if (r > static_cast<off_t>(UINT32_MAX)) return ERROR_INVALID_PARAMETER;
  if (pibActual != nullptr) *pibActual = static_cast<ULONG>(r);
  return NO_ERROR;
}

APIRET DosSetFileSize(HFILE hf, ULONG cbSize) {
  if (!ValidHandle(hf)) return ERROR_INVALID_HANDLE;
  if (TruncateRetry(DescriptorOf(hf), static_cast<off_t>(cbSize)) != 0) return ApiretFromErrno(errno);
  return NO_ERROR;
}

APIRET DosResetBuffer(HFILE hf) {
  if (!ValidHandle(hf)) return ERROR_INVALID_HANDLE;
  if (FsyncRetry(DescriptorOf(hf)) != 0) return ApiretFromErrno(errno);
  return NO_ERROR;
}

APIRET DosClose(HFILE hf) {
  if (!ValidHandle(hf)) return ERROR_INVALID_HANDLE;
  // On Linux the descriptor is released even when close is interrupted.
  if (close(DescriptorOf(hf)) != 0 && errno != EINTR) return ApiretFromErrno(errno);
  return NO_ERROR;
}

APIRET DosQueryFileSize(HFILE hf, ULONG* pcbSize) {
  if (!ValidHandle(hf)) return ERROR_INVALID_HANDLE;
  struct stat st;
  if (fstat(DescriptorOf(hf), &st) != 0) return ApiretFromErrno(errno);
  if (st.st_size > static_cast<off_t>(UINT32_MAX)) return ERROR_BUFFER_OVERFLOW;
  *pcbSize = static_cast<ULONG>(st.st_size);
  return NO_ERROR;
}

APIRET DosDelete(const Str& name) {
  std::string host;
  APIRET rc = ToHostPath(name, host);
  if (rc != NO_ERROR) return rc;
  if (unlink(host.c_str()) != 0) {
    return errno == ENOENT ? MissingNameCode(host) : ApiretFromErrno(errno);
  }
  NoteRemoved(host);
  return NO_ERROR;
}

namespace {

// The code of a failed rename of `from`: a missing name is the source's own
// (file or directory missing) when it is gone, else the target's directory.
APIRET RenameError(int e, const std::string& from) {
  if (e == ENOENT) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return MissingNameCode(from);
    return ERROR_PATH_NOT_FOUND;
  }
  return ApiretFromErrno(e);
}

}  // namespace

namespace {

// The last name of a path text.
std::string_view LastName(const Str& path) {
  std::string_view v = path.view();
  const std::size_t k = v.find_last_of("\\/:");
  return k == std::string_view::npos ? v : v.substr(k + 1);
}

// A target named after its source (the same name, or another extension) keeps
// the bytes of the source's host name that its text cannot give back
// (hostnames.h), unless a file of the target's name is there as it was looked
// up. Only a source that is there under `from` passes its bytes on.
void KeepSourceBytes(const Str& oldName, const std::string& from, const Str& newName, std::string& to) {
  std::string made;
  if (!HostNameMadeFrom(LastName(oldName), HostNameOf(from), LastName(newName), made)) return;
  struct stat st;
  if (made == HostNameOf(to) || lstat(from.c_str(), &st) != 0 || lstat(to.c_str(), &st) == 0) return;
  to = JoinHostPath(HostDirOf(to), made);
  RememberHostName(LastName(newName), made);
}

// Renames without ever replacing the target; -1 and errno on failure.
int RenameNoReplace(const std::string& from, const std::string& to) {
  int r = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
    // A file system without the never-replacing rename: a hard link cannot
    // replace anything either.
    r = link(from.c_str(), to.c_str());
    if (r == 0 && unlink(from.c_str()) != 0) {
      int e = errno;
      unlink(to.c_str());
      errno = e;
      r = -1;
    }
  }
  return r;
}

}  // namespace

APIRET DosMove(const Str& oldName, const Str& newName) {
  // The source is tried as it is written, which is how the walks hand it over;
  // it is looked up only when it is not there under that name.
  std::string from, to;
  APIRET rc = ToHostPathAsWritten(oldName, from);
  if (rc == NO_ERROR) rc = ToHostPath(newName, to);
  if (rc != NO_ERROR) return rc;
  const std::string asLookedUp = to;
  KeepSourceBytes(oldName, from, newName, to);

  int r = RenameNoReplace(from, to);
  if (r != 0 && errno == ENOENT) {
    std::string real;
    if (ToHostPath(oldName, real) == NO_ERROR && real != from) {
      from = real;
      to = asLookedUp;
      KeepSourceBytes(oldName, from, newName, to);
      r = RenameNoReplace(from, to);
    } else {
      errno = ENOENT;
    }
  }
  if (r != 0) {
    int e = errno;
    if (e == EEXIST || e == ENOTEMPTY) return ERROR_ACCESS_DENIED;
    return RenameError(e, from);
  }
  NoteRemoved(from);
  NoteAdded(to);
  return NO_ERROR;
}

APIRET DosReplace(const Str& oldName, const Str& newName) {
  std::string from, to;
  APIRET rc = ToHostPath(oldName, from);
  if (rc == NO_ERROR) rc = ToHostPath(newName, to);
  if (rc != NO_ERROR) return rc;
  if (rename(from.c_str(), to.c_str()) != 0) return RenameError(errno, from);
  NoteRemoved(from);
  NoteAdded(to);
  // The new version has taken the old one's place; a directory that cannot be
  // synced does not undo that, so its result is not reported.
  SyncDirectory(HostDirOf(to));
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
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    ssize_t done = 0;
    while (done < n) {
      ssize_t w = write(out, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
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

APIRET DosCopy(const Str& source, const Str& target, ULONG option) {
  // Only the copy that never replaces and never appends is needed.
  if (option != 0) return ERROR_INVALID_PARAMETER;
  std::string from, to;
  APIRET rc = ToHostPath(source, from);
  if (rc == NO_ERROR) rc = ToHostPath(target, to);
  if (rc != NO_ERROR) return rc;
  KeepSourceBytes(source, from, target, to);

  // What the source looks like before it is opened: when it differs after the
  // copy, something wrote to it (or replaced it) meanwhile, and the copy would
  // not be all of it.
  struct stat before;
  if (stat(from.c_str(), &before) != 0) return OpenError(errno, from);
  int in = OpenRetry(from.c_str(), O_RDONLY | kOpenBase, 0);
  if (in < 0) return OpenError(errno, from);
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
  int fl = fcntl(in, F_GETFL);
  if (fl >= 0) fcntl(in, F_SETFL, fl & ~O_NONBLOCK);

  // The copy is written into a file without a name in the target's directory
  // and gets its name only when it is complete on disk, so that not even a
  // killed program leaves half a file under the target name. Where the file
  // system has no unnamed files, the target is created exclusively and removed
  // again on failure. Owner-only while incomplete; the source's bits at the end.
  const std::string dir = HostDirOf(to);
  struct stat tst;
  if (lstat(to.c_str(), &tst) == 0) {
    close(in);
    return ERROR_ACCESS_DENIED;
  }
  int out = OpenRetry(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = out >= 0;
  if (!unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    int e = errno;
    close(in);
    return e == ENOENT ? ERROR_PATH_NOT_FOUND : ApiretFromErrno(e);
  }
  if (!unnamed) out = OpenRetry(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (out < 0) {
    int e = errno;
    close(in);
    if (e == EEXIST) return ERROR_ACCESS_DENIED;
    if (e == ENOENT) return ERROR_PATH_NOT_FOUND;
    return OpenError(e, to);
  }

  int err = CopyBytes(in, out);
  if (err == 0) {
    timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(out, times) != 0) err = errno;
  }
  if (err == 0 && fchmod(out, st.st_mode & 0777) != 0) err = errno;
  if (err == 0 && FsyncRetry(out) != 0) err = errno;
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
  bool named = !unnamed;  // the target name exists and is ours
  if (err == 0 && !changed && unnamed) {
    // A link never replaces: a name taken meanwhile is refused.
    std::string self = "/proc/self/fd/" + std::to_string(out);
    int r = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
    if (r != 0 && errno == ENOENT) r = linkat(out, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH);
    if (r != 0) {
      err = errno;
    } else {
      named = true;
    }
  }
  if (close(out) != 0 && err == 0 && errno != EINTR) err = errno;
  if (changed) {
    rc = ERROR_SHARING_VIOLATION;  // in use by a writer
  } else if (err == 0) {
    rc = SyncDirectory(HostDirOf(to));
  } else {
    rc = err == EEXIST ? ERROR_ACCESS_DENIED : ApiretFromErrno(err);
  }
  if (rc != NO_ERROR) {
    if (named) unlink(to.c_str());
    return rc;
  }
  NoteAdded(to);
  return NO_ERROR;
}
