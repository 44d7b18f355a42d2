// A preloaded library for tests: every open with O_TMPFILE fails with
// EOPNOTSUPP, as on a file system without unnamed files (vfat, many NFS, CIFS
// and FUSE mounts). Every other open goes to the system unchanged.
//   LD_PRELOAD=libruvane_no_tmpfile.so ruvane ...

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int Open(int dir, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, dir, path, flags, mode));
}

}  // namespace

extern "C" {

#define RUVANE_MODE_ARG(flags)       \
  mode_t mode = 0;                   \
  if (((flags) & O_CREAT) != 0 || ((flags) & O_TMPFILE) == O_TMPFILE) { \
    va_list ap;                      \
    va_start(ap, flags);             \
    mode = static_cast<mode_t>(va_arg(ap, int)); \
    va_end(ap);                      \
  }

int open(const char* path, int flags, ...) {
  RUVANE_MODE_ARG(flags)
  return Open(AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  RUVANE_MODE_ARG(flags)
  return Open(AT_FDCWD, path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
  RUVANE_MODE_ARG(flags)
  return Open(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
  RUVANE_MODE_ARG(flags)
  return Open(dir, path, flags, mode);
}
int __open_2(const char* path, int flags) { return Open(AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) { return Open(AT_FDCWD, path, flags, 0); }
int __openat_2(int dir, const char* path, int flags) { return Open(dir, path, flags, 0); }
int __openat64_2(int dir, const char* path, int flags) { return Open(dir, path, flags, 0); }

}  // extern "C"
