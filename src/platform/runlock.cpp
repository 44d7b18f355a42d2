#include "platform/runlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errors.h"
#include "platform/hostpath.h"

namespace {

int g_lockFd = -1;  // open until the process ends

}  // namespace

APIRET DosHoldRunLock(const Str& name) {
  if (g_lockFd >= 0) return NO_ERROR;
  std::string host;
  APIRET rc = ToHostPath(name, host);
  if (rc != NO_ERROR) return rc;
  int fd;
  do {
    fd = open(host.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ApiretFromErrno(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ERROR_ACCESS_DENIED;
  }
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  int r;
  do {
    r = fcntl(fd, F_OFD_SETLK, &lk);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    int e = errno;
    close(fd);
    if (e == EAGAIN || e == EACCES) return ERROR_SHARING_VIOLATION;
    if (e == ENOLCK || e == EINVAL || e == EOPNOTSUPP) return ERROR_NOT_SUPPORTED;
    return ApiretFromErrno(e);
  }
  // The open may have created the name; the lookup's listing learns of it.
  const std::size_t k = host.rfind('/');
  if (k == std::string::npos) {
    NoteNameAdded(".", host);
  } else {
    NoteNameAdded(host.substr(0, k == 0 ? 1 : k), host.substr(k + 1));
  }
  g_lockFd = fd;
  return NO_ERROR;
}
