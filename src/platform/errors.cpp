#include "platform/errors.h"

#include <cerrno>

// One table for the whole platform layer. Codes that depend on the call (a name
// taken at exclusive create is 110, at rename 5) are mapped by that call from
// ERROR_FILE_EXISTS.
APIRET ApiretFromErrno(int err) {
  switch (err) {
    case 0:
      return NO_ERROR;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOTEMPTY:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENODEV:
    case ENXIO:
      return ERROR_INVALID_DRIVE;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EIO:
      return ERROR_GEN_FAILURE;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:  // a lock held by another open file description
      return ERROR_SHARING_VIOLATION;
    case ENOTSUP:
      return ERROR_NOT_SUPPORTED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EINTR:
      return ERROR_INTERRUPT;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EILSEQ:  // a name that the file system cannot store
      return ERROR_INVALID_NAME;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    default:
      return ERROR_GEN_FAILURE;
  }
}
