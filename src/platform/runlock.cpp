#include "platform/runlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errors.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"
#include "platform/posix.h"

namespace {

int g_lockFd = -1;  // open until the process ends

}  // namespace

APIRET HoldRunLock(const Str& name) {
  if (g_lockFd >= 0) return NO_ERROR;
  std::string host;
  APIRET rc = ToHostPath(name, host);
  if (rc != NO_ERROR) return rc;
  int fd = OpenRetry(host.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) return PathError(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ERROR_ACCESS_DENIED;
  }
  if (LockWholeFile(fd, F_WRLCK) != 0) {
    int e = errno;
    close(fd);
    if (e == EAGAIN || e == EACCES) return ERROR_SHARING_VIOLATION;
    if (e == ENOLCK || e == EINVAL || e == EOPNOTSUPP) return ERROR_NOT_SUPPORTED;
    return ApiretFromErrno(e);
  }
  // The open may have created the name: a cached listing notes it.
  NoteNameAdded(HostDirOf(host), std::string(HostNameOf(host)));
  g_lockFd = fd;
  return NO_ERROR;
}
