#include "platform/handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/handleops.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"
#include "platform/posix.h"

namespace {

// What an open asks for, checked: what to do with an existing file and with a
// missing one, the access, and the lock that stands for the sharing mode.
struct OpenRequest {
  ULONG existAction = 0;     // OPEN_ACTION_FAIL/OPEN/REPLACE_IF_EXISTS
  bool createIfNew = false;  // OPEN_ACTION_CREATE_IF_NEW
  int access = O_RDONLY;     // as asked: O_RDONLY, O_WRONLY or O_RDWR
  short lockType = F_UNLCK;  // F_RDLCK for "deny write", F_WRLCK for "deny read"
  mode_t createMode = 0666;  // the bits of a file that this open creates
  int privateMode = -1;      // >= 0: exactly these bits, a replaced file narrowed too
  ULONG initialSize = 0;     // cbFile, for a created or replaced file
};

// An open on its way: the host path, the descriptor and its access, and whether
// this open created the file.
struct Opening {
  std::string host;
  int fd = -1;
  int access = O_RDONLY;
  bool created = false;
};

// Checks the open flags and mode and turns them into a request.
APIRET ParseOpenRequest(ULONG fsOpenFlags, ULONG fsOpenMode, ULONG ulAttribute, ULONG cbFile, int privateMode,
                        OpenRequest& req) {
  const ULONG existAct = fsOpenFlags & 0x000F;
  const ULONG newAct = fsOpenFlags & 0x00F0;
  if (existAct > OPEN_ACTION_REPLACE_IF_EXISTS) return ERROR_INVALID_PARAMETER;
  if (newAct != OPEN_ACTION_FAIL_IF_NEW && newAct != OPEN_ACTION_CREATE_IF_NEW) return ERROR_INVALID_PARAMETER;
  if (existAct == OPEN_ACTION_FAIL_IF_EXISTS && newAct == OPEN_ACTION_FAIL_IF_NEW) return ERROR_INVALID_PARAMETER;
  req.existAction = existAct;
  req.createIfNew = newAct == OPEN_ACTION_CREATE_IF_NEW;

  switch (fsOpenMode & 0x0007) {
    case OPEN_ACCESS_READONLY: req.access = O_RDONLY; break;
    case OPEN_ACCESS_WRITEONLY: req.access = O_WRONLY; break;
    case OPEN_ACCESS_READWRITE: req.access = O_RDWR; break;
    default: return ERROR_INVALID_PARAMETER;
  }
  switch (fsOpenMode & 0x0070) {
    case OPEN_SHARE_DENYREADWRITE:
    case OPEN_SHARE_DENYREAD: req.lockType = F_WRLCK; break;
    case OPEN_SHARE_DENYWRITE: req.lockType = F_RDLCK; break;
    case OPEN_SHARE_DENYNONE: req.lockType = F_UNLCK; break;
    default: return ERROR_INVALID_PARAMETER;
  }

  req.privateMode = privateMode;
  req.createMode = privateMode >= 0 ? static_cast<mode_t>(privateMode) : 0666;
  if (ulAttribute & FILE_READONLY) req.createMode &= ~static_cast<mode_t>(0222);
  req.initialSize = cbFile;
  return NO_ERROR;
}

// The access that the lock needs: a read lock reading, a write lock writing.
int LockAccess(const OpenRequest& req) {
  if (req.lockType == F_WRLCK && req.access == O_RDONLY) return O_RDWR;
  if (req.lockType == F_RDLCK && req.access == O_WRONLY) return O_RDWR;
  return req.access;
}

// Opens the file with the descriptor's access (`o.access`). When the file does
// not allow the access that the lock needs, the descriptor keeps the access
// asked for from then on, and the lock follows that access (TakeShareLock).
int OpenWithAccess(const OpenRequest& req, Opening& o, int extra, mode_t mode) {
  int fd = OpenRetry(o.host.c_str(), o.access | kOpenFlagsBase | extra, mode);
  if (fd < 0 && o.access != req.access && (errno == EACCES || errno == EROFS || errno == ETXTBSY)) {
    o.access = req.access;
    fd = OpenRetry(o.host.c_str(), req.access | kOpenFlagsBase | extra, mode);
  }
  return fd;
}

// Opens the existing file, or creates it exclusively when it is missing and the
// request allows. A name that vanishes between the exclusive create and the
// plain open is tried again a few times.
APIRET OpenOrCreate(const OpenRequest& req, Opening& o) {
  o.access = LockAccess(req);
  for (int attempt = 0; attempt < 8 && o.fd < 0; ++attempt) {
    if (req.createIfNew) {
      o.fd = OpenWithAccess(req, o, O_CREAT | O_EXCL, req.createMode);
      if (o.fd >= 0) {
        o.created = true;
        return NO_ERROR;
      }
      if (errno != EEXIST) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : OpenErrorCode(errno, o.host);
      if (req.existAction == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
    }
    o.fd = OpenWithAccess(req, o, 0, 0);
    if (o.fd >= 0) return NO_ERROR;
    if (errno == ENOENT && req.createIfNew) continue;
    return OpenErrorCode(errno, o.host);
  }
  return o.fd >= 0 ? NO_ERROR : OpenErrorCode(errno, o.host);
}

// Undoes an open after a failure: the descriptor is closed, and a file that
// this open created goes again. Returns `code`.
APIRET UndoOpen(Opening& o, APIRET code) {
  CloseKeepingErrno(o.fd);
  if (o.created) unlink(o.host.c_str());
  return code;
}

// Only a regular file is opened, and from here on it blocks as files do.
APIRET CheckRegularFile(Opening& o) {
  struct stat st;
  if (fstat(o.fd, &st) != 0) return ApiretFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  if (ClearNonBlocking(o.fd) != 0) return ApiretFromErrno(errno);
  return NO_ERROR;
}

// A file that this open just created and could not lock is removed again only
// while it is unused: another open that came in between the create and the
// lock may hold it and write into it, and then the name stays.
bool CreatedFileUnused(int fd, short lockType) {
  struct flock q {};
  q.l_type = lockType;
  q.l_whence = SEEK_SET;
  struct stat now;
  return fcntl(fd, F_OFD_GETLK, &q) == 0 && q.l_type == F_UNLCK && fstat(fd, &now) == 0 && now.st_size == 0;
}

// The sharing mode as a lock on the whole file, of the kind that the
// descriptor's access allows; 32 when another open holds one in its way.
APIRET TakeShareLock(const OpenRequest& req, Opening& o) {
  short lockType = req.lockType;
  if (lockType == F_UNLCK) return NO_ERROR;
  if (lockType == F_RDLCK && o.access == O_WRONLY) lockType = F_WRLCK;
  if (lockType == F_WRLCK && o.access == O_RDONLY) lockType = F_RDLCK;
  if (LockWholeFile(o.fd, lockType) == 0) return NO_ERROR;
  const int e = errno;
  if (e != EAGAIN && e != EACCES) return ApiretFromErrno(e);
  if (o.created) o.created = CreatedFileUnused(o.fd, lockType);
  return ERROR_SHARING_VIOLATION;
}

// A created file gets its permission bits; a replaced one is narrowed to the
// private bits and cut, under the lock, so that nobody who honours it sees the
// file cut. Either gets the size asked for. `action` tells which it was.
APIRET SizeAndMode(const OpenRequest& req, Opening& o, ULONG& action) {
  action = FILE_EXISTED;
  if (o.created) {
    action = FILE_CREATED;
    if (req.privateMode >= 0 && fchmod(o.fd, static_cast<mode_t>(req.privateMode) & req.createMode) != 0) {
      return ApiretFromErrno(errno);
    }
  } else if (req.existAction == OPEN_ACTION_REPLACE_IF_EXISTS) {
    action = FILE_TRUNCATED;
    if (req.privateMode >= 0 && fchmod(o.fd, static_cast<mode_t>(req.privateMode)) != 0) return ApiretFromErrno(errno);
    if (TruncateRetry(o.fd, 0) != 0) return ApiretFromErrno(errno);
  }
  if (action != FILE_EXISTED && req.initialSize > 0) {
    if (TruncateRetry(o.fd, static_cast<off_t>(req.initialSize)) != 0) return ApiretFromErrno(errno);
  }
  return NO_ERROR;
}

// The common open. `privateMode` >= 0 gives a created file exactly these
// permission bits and narrows a replaced one to them.
APIRET OpenImpl(const Str& name, HFILE* phf, ULONG* pulAction, ULONG cbFile, ULONG ulAttribute,
                ULONG fsOpenFlags, ULONG fsOpenMode, int privateMode) {
  OpenRequest req;
  APIRET rc = ParseOpenRequest(fsOpenFlags, fsOpenMode, ulAttribute, cbFile, privateMode, req);
  if (rc != NO_ERROR) return rc;
  Opening o;
  rc = ToHostPath(name, o.host);
  if (rc == NO_ERROR) rc = OpenOrCreate(req, o);
  if (rc != NO_ERROR) return rc;

  ULONG action = FILE_EXISTED;
  rc = CheckRegularFile(o);
  if (rc == NO_ERROR) rc = TakeShareLock(req, o);
  if (rc == NO_ERROR) rc = SizeAndMode(req, o, action);
  if (rc != NO_ERROR) return UndoOpen(o, rc);
  if (o.created) NotePathAdded(o.host);

  *phf = static_cast<HFILE>(o.fd);
  if (pulAction != nullptr) *pulAction = action;
  return NO_ERROR;
}

}  // namespace

APIRET DosOpen(const Str& name, HFILE* phf, ULONG* pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, void* /*peaop2*/) {
  return OpenImpl(name, phf, pulAction, cbFile, ulAttribute, fsOpenFlags, fsOpenMode, -1);
}

APIRET OpenPrivate(const Str& name, HFILE* phf, ULONG* pulAction, ULONG fsOpenFlags, ULONG fsOpenMode, ULONG mode) {
  return OpenImpl(name, phf, pulAction, 0, FILE_ARCHIVED, fsOpenFlags, fsOpenMode,
                  static_cast<int>(mode & 07777));
}

APIRET DosRead(HFILE hf, void* pBuffer, ULONG cbRead, ULONG* pcbActual) {
  ULONG done = 0;
  if (pcbActual != nullptr) *pcbActual = 0;
  if (!ValidHandle(hf)) return ERROR_INVALID_HANDLE;
  char* p = static_cast<char*>(pBuffer);
  while (done < cbRead) {
    ssize_t n = ReadRetry(DescriptorOf(hf), p + done, cbRead - done);
    if (n < 0) {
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
    ssize_t n = WriteRetry(DescriptorOf(hf), p + done, cbWrite - done);
    if (n < 0) {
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
  if (CloseReporting(DescriptorOf(hf)) != 0) return ApiretFromErrno(errno);
  return NO_ERROR;
}

APIRET QueryFileSize(HFILE hf, ULONG* pcbSize) {
  if (!ValidHandle(hf)) return ERROR_INVALID_HANDLE;
  struct stat st;
  if (fstat(DescriptorOf(hf), &st) != 0) return ApiretFromErrno(errno);
  if (st.st_size > static_cast<off_t>(UINT32_MAX)) return ERROR_BUFFER_OVERFLOW;
  *pcbSize = static_cast<ULONG>(st.st_size);
  return NO_ERROR;
}

