// Directories of bt-binkd's call on the host.

#include "hostdirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "hostfiles.h"
#include "mailerconfig.h"
#include "platform/exec.h"
#include "platform/fileinfo.h"

namespace btbinkd {
namespace {

// Creates `path` as a private directory, or finds it as one. A directory that
// mkdir made is set to 0700 through a handle, whatever the umask left.
bool TakePrivateDir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) {
    // O_NOFOLLOW and O_DIRECTORY make the open fail on a link or a plain file, so fchmod changes
    // only a real directory.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0700) == 0;
    close(fd);
    return ok && PrivateDir(path);
  }
  // A directory that was there before is only tested, its mode never changed.
  return errno == EEXIST && PrivateDir(path);
}

}  // namespace

bool PrivateDir(const std::string& path) {
  struct stat st;
  // lstat judges a link itself, so a link to a private directory fails. The mask takes in the
  // setuid, setgid and sticky bits: 02700 fails too.
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
}

std::string UserVariant(const std::string& base) {
  return base + "." + std::to_string(static_cast<unsigned long>(geteuid()));
}

// Tries `base`, then the user's variant, then a new unique directory; only the last sets `fresh`.
// Returns "" when all three fail.
std::string PartialFilesDir(const std::string& base, bool& fresh) {
  fresh = false;
  if (TakePrivateDir(base)) return base;
  std::string own = UserVariant(base);
  Say(base + " is not a private directory of yours; using " + own);
  if (TakePrivateDir(own)) return own;
  std::string made = base + ".XXXXXX";
  if (mkdtemp(made.data()) == nullptr) return "";
  Say(own + " is not a private directory of yours either; using " + made);
  fresh = true;
  return made;
}

std::int64_t NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Returns the bare name in the case the disk has, since the host may tell cases apart; "" when
// there is none or the directory can't be read.
std::string FindRequestFile(const std::string& outbound, const FtnAddress& boss) {
  const std::string want = OutboundBase(boss) + ".req";
  DIR* d = opendir(outbound.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (struct dirent* e = readdir(d)) {
    if (LowerAscii(e->d_name) == want) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// The result is later than `had` even within one second or with a clock set back: had 100, now 105
// gives 105; had 105, now 105 gives 106.
std::int64_t FreshRequestTime(std::int64_t had, std::int64_t now) { return had < now ? now : had + 1; }

std::int64_t FreshenRequestFile(const std::string& path) {
  FileStamp stamp;
  if (QueryHostStamp(path, stamp) != NO_ERROR) return 0;
  const std::int64_t when = FreshRequestTime(stamp.ModifiedSeconds, NowSeconds());
  return SetHostModifiedTime(path, when) == NO_ERROR ? when : 0;
}

void WaitPastSecond(std::int64_t sent) {
  for (int i = 0; i < 30; ++i) {
    const std::int64_t now = NowSeconds();
    // A time more than 2 seconds ahead is not waited for; otherwise the loop ends after about 3
    // seconds at most.
    if (now > sent || sent - now > 2) return;
    DosSleep(100);
  }
}

DirLock::DirLock(const std::string& dir) {
  // The lock lives as long as this descriptor stays open, so the destructor's close releases it.
  // LOCK_NB leaves `held` false instead of waiting for another holder.
  fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
}

DirLock::~DirLock() {
  if (fd >= 0) close(fd);
}

bool MakeTempDir(std::string& dir) {
  // mkdtemp writes over the X's in place, so it works on a copy and `dir` keeps its template on
  // failure.
  std::string made = dir;
  if (mkdtemp(made.data()) == nullptr) return false;
  dir = made;
  return true;
}

void RemoveDirWithFiles(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        unlink((dir + "/" + e->d_name).c_str());
    closedir(d);
  }
  // Succeeds only on an empty directory: one with subdirectories stays, as the loop goes one level
  // deep.
  rmdir(dir.c_str());
}

}  // namespace btbinkd
