#include "platform/posix.h"

#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/codepage.h"
#include "platform/errors.h"

int OpenRetry(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenAtRetry(int dir, const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = openat(dir, path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int RenameAtNoReplace(int fromDir, const char* fromName, int toDir, const char* toName) {
  int r = renameat2(fromDir, fromName, toDir, toName, RENAME_NOREPLACE);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
    r = linkat(fromDir, fromName, toDir, toName, 0);
    if (r == 0 && unlinkat(fromDir, fromName, 0) != 0) {
      const int e = errno;
      unlinkat(toDir, toName, 0);
      errno = e;
      r = -1;
    }
  }
  return r;
}

ssize_t ReadRetry(int fd, void* buf, std::size_t n) {
  ssize_t r;
  do {
    r = read(fd, buf, n);
  } while (r < 0 && errno == EINTR);
  return r;
}

ssize_t WriteRetry(int fd, const void* buf, std::size_t n) {
  ssize_t r;
  do {
    r = write(fd, buf, n);
  } while (r < 0 && errno == EINTR);
  return r;
}

int FsyncRetry(int fd) {
  int r;
  do {
    r = fsync(fd);
  } while (r != 0 && errno == EINTR);
  return r;
}

int TruncateRetry(int fd, off_t size) {
  int r;
  do {
    r = ftruncate(fd, size);
  } while (r != 0 && errno == EINTR);
  return r;
}

// Does not wait: a conflicting lock fails at once. The lock belongs to the open file description,
// so closing another descriptor of the same file does not drop it.
int LockWholeFile(int fd, short type) {
  struct flock lk {};
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;  // the whole file, however long it grows
  int r;
  do {
    r = fcntl(fd, F_OFD_SETLK, &lk);
  } while (r != 0 && errno == EINTR);
  return r;
}

// A write that returns 0 counts as failure, since the loop would otherwise never end; part of the
// data may be written by then.
bool WriteAll(int fd, const char* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = WriteRetry(fd, data + done, n - done);
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

void CloseKeepingErrno(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
}

int ClearNonBlocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0) return -1;
  return fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
}

// On Linux an interrupted close has already released the descriptor, so EINTR is success; a retry
// could close a number that another thread has just been given.
int CloseReporting(int fd) { return close(fd) != 0 && errno != EINTR ? -1 : 0; }

// A file system that cannot sync directories (EINVAL, ENOTSUP) counts as success.
APIRET SyncDirectory(const std::string& dir) {
  int fd = OpenRetry(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ApiretFromErrno(errno);
  APIRET rc = NO_ERROR;
  if (FsyncRetry(fd) != 0 && errno != EINVAL && errno != ENOTSUP) rc = ApiretFromErrno(errno);
  close(fd);
  return rc;
}

std::string JoinHostPath(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (!dir.empty() && dir.back() != '/') out += '/';
  out.append(name);
  return out;
}

// "/x/a" gives "/x", "/a" gives "/" and a bare "a" gives ".", so the result is never empty for
// such names.
std::string HostDirOf(std::string_view host) {
  const std::size_t k = host.rfind('/');
  if (k == std::string_view::npos) return ".";
  return std::string(host.substr(0, k == 0 ? 1 : k));
}

std::string_view HostNameOf(std::string_view host) {
  const std::size_t k = host.rfind('/');
  return k == std::string_view::npos ? host : host.substr(k + 1);
}

void TrimTrailingSlashes(std::string& dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
}

ULONG DriveNumberOf(char letter) {
  letter = fidonet::UpperAscii(letter);
  if (letter < 'A' || letter > 'Z') return 0;
  return static_cast<ULONG>(letter - 'A' + 1);
}

APIRET PathError(int err) {
  APIRET rc = ApiretFromErrno(err);
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc;
}

APIRET CheckDirectory(const std::string& dir, struct stat* out) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return PathError(errno);
  if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  if (out != nullptr) *out = st;
  return NO_ERROR;
}

// ENOENT does not tell which part is missing, so the parent is checked: for "/x/a" the code is 2
// when "/x" is a directory, else 3.
APIRET MissingNameCode(const std::string& host) {
  return CheckDirectory(HostDirOf(host)) == NO_ERROR ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

APIRET OpenErrorCode(int err, const std::string& host) {
  if (err == ENOENT) return MissingNameCode(host);
  if (err == ENXIO || err == ENODEV || err == EOPNOTSUPP) return ERROR_ACCESS_DENIED;
  return ApiretFromErrno(err);
}

APIRET StartErrorCode(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    default: return ApiretFromErrno(err);
  }
}

// Counts from an arbitrary start, so only differences between two results mean anything.
long MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::string MaskControls(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (IsControlByte(static_cast<unsigned char>(c))) c = '?';
  }
  return out;
}
