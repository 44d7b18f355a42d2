/*
 * Reads and changes file metadata through POSIX calls and turns a failing call's errno into an
 * OS/2 return code. A file is reached by open handle, by a name that ToHostPath converts first, or
 * by a host path used as it is. The stamp queries share one conversion from struct stat and fill
 * the caller's stamp only on success. Such a stamp can later be compared with a newer one, or
 * serve as the model for another file's owner, group and mode.
 */
#include "platform/fileinfo.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "platform/hostnames.h"
#include "platform/errors.h"
#include "platform/hostpath.h"
#include "platform/posix.h"

namespace {

// The mask 0777 drops the file type and the set-user-ID, set-group-ID and sticky bits, so a
// regular file with st_mode 0100644 gives Mode 0644.
void FromStat(const struct stat& st, FileStamp& stamp) {
  stamp.Device = static_cast<std::uint64_t>(st.st_dev);
  stamp.Inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.Size = static_cast<std::uint64_t>(st.st_size);
  stamp.ModifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.ModifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  stamp.Mode = static_cast<ULONG>(st.st_mode & 0777);
  stamp.Owner = static_cast<ULONG>(st.st_uid);
  stamp.Group = static_cast<ULONG>(st.st_gid);
  stamp.BlockSize = static_cast<std::uint64_t>(st.st_blksize);
}

}  // namespace

APIRET QueryFileStamp(HFILE hf, FileStamp& stamp) {
  if (!ValidHandle(hf)) return ERROR_INVALID_HANDLE;
  struct stat st;
  if (fstat(DescriptorOf(hf), &st) != 0) return ApiretFromErrno(errno);
  FromStat(st, stamp);
  return NO_ERROR;
}

APIRET QueryPathStamp(const Str& name, FileStamp& stamp) {
  std::string host;
  APIRET rc = ToHostPath(name, host);
  if (rc != NO_ERROR) return rc;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return ApiretFromErrno(errno);
  FromStat(st, stamp);
  return NO_ERROR;
}

APIRET QueryHostStamp(const std::string& host, FileStamp& stamp) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return ApiretFromErrno(errno);
  FromStat(st, stamp);
  return NO_ERROR;
}

APIRET SetHostModifiedTime(const std::string& host, std::int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT makes utimensat skip this entry, so the zero in tv_sec is never written as an
  // access time.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) return ApiretFromErrno(errno);
  return NO_ERROR;
}

APIRET SetHostFileSize(const std::string& host, std::uint64_t size) {
  // A larger value would not fit into the signed off_t of the cast below.
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return ERROR_INVALID_PARAMETER;
  int rc;
  do {
    rc = truncate(host.c_str(), static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? NO_ERROR : ApiretFromErrno(errno);
}

// Mode, owner and group are not compared, so a chmod or chown alone does not count as a change.
bool SameFileUnchanged(const FileStamp& a, const FileStamp& b) {
  return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size &&
         a.ModifiedSeconds == b.ModifiedSeconds && a.ModifiedNanoseconds == b.ModifiedNanoseconds;
}

APIRET QueryLinkTarget(const Str& name, Str& target, bool& isLink) {
  isLink = false;
  std::string host;
  APIRET rc = ToHostPath(name, host);
  if (rc != NO_ERROR) return rc;
  struct stat st;
  // lstat looks at the link itself; stat would follow it and S_ISLNK could never be true.
  if (lstat(host.c_str(), &st) != 0) return ApiretFromErrno(errno);
  if (!S_ISLNK(st.st_mode)) {
    target = name;
    return NO_ERROR;
  }
  char* real = realpath(host.c_str(), nullptr);
  if (real == nullptr) return ApiretFromErrno(errno);
  const Str text(PathFromHost(real));
  free(real);
  // Checked before the assignment, so a path that is too long leaves target untouched and isLink
  // false.
  if (text.cut()) return ERROR_FILENAME_EXCED_RANGE;
  target = text;
  isLink = true;
  return NO_ERROR;
}

APIRET TakeOwnerAndMode(HFILE hf, const FileStamp& like) {
  if (!ValidHandle(hf)) return ERROR_INVALID_HANDLE;
  const int fd = DescriptorOf(hf);
  struct stat st;
  if (fstat(fd, &st) != 0) return ApiretFromErrno(errno);
  const uid_t owner = static_cast<uid_t>(like.Owner);
  const gid_t group = static_cast<gid_t>(like.Group);
  bool groupGiven = st.st_gid == group;
  if (st.st_uid != owner || !groupGiven) {
    // Only a privileged program may give a file away; any owner may hand it to
    // a group of its own.
    if (fchown(fd, owner, group) == 0) {
      // The second call passes -1 as owner, which leaves the owner alone and changes only the
      // group.
      groupGiven = true;
    } else if (!groupGiven && fchown(fd, static_cast<uid_t>(-1), group) == 0) {
      groupGiven = true;
    }
  }
  mode_t mode = static_cast<mode_t>(like.Mode & 0777);
  // With the group not given, 0664 becomes 0604. The mode is set last because it depends on how
  // the group change went.
  if (!groupGiven) mode &= ~static_cast<mode_t>(070);
  if (fchmod(fd, mode) != 0) return ApiretFromErrno(errno);
  return NO_ERROR;
}

APIRET GrantOwnerReadWrite(const Str& name) {
  std::string host;
  APIRET rc = ToHostPath(name, host);
  if (rc != NO_ERROR) return rc;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return errno == ENOENT ? NO_ERROR : ApiretFromErrno(errno);
  const mode_t wanted = S_IRUSR | S_IWUSR;
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & wanted) == wanted) return NO_ERROR;
  // Masking with 07777 keeps the special bits too; a file with 0444 ends up with 0644.
  if (chmod(host.c_str(), (st.st_mode & 07777) | wanted) != 0) return ApiretFromErrno(errno);
  return NO_ERROR;
}
