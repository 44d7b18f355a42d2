#include "platform/userdir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/hostnames.h"
#include "platform/hostpath.h"
#include "platform/posix.h"

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  // The user database through glibc's NSS, with a buffer that grows while an
  // entry does not fit (ERANGE).
  std::vector<char> buf(1024);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int rc = getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || entry.pw_dir == nullptr || *entry.pw_dir == '\0') return std::string();
    return entry.pw_dir;
  }
}

// Makes one folder with mode 0700 unless it is there. A folder made here gets
// exactly 0700, whatever the umask left of it.
APIRET MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) {
    chmod(path.c_str(), 0700);
    return NO_ERROR;
  }
  const int err = errno;
  struct stat st;
  if (err == EEXIST) return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? NO_ERROR : ERROR_PATH_NOT_FOUND;
  // A folder above it is missing: "path not found", as for any directory.
  return PathError(err);
}

}  // namespace

APIRET UserConfigDir(const char* name, Str& dir) {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const bool ownBase = xdg != nullptr && xdg[0] == '/';
  if (ownBase) {
    base = xdg;
  } else {
    std::string home = HomeFolder();
    if (home.empty()) {
      dir = Str();
      return ERROR_FILE_NOT_FOUND;
    }
    TrimTrailingSlashes(home);
    base = (home == "/" ? std::string() : home) + "/.config";
  }
  TrimTrailingSlashes(base);
  const std::string folder = (base == "/" ? std::string() : base) + "/" + name;
  dir = Str(PathFromHost(folder));
  // The home folder itself is never made; the configuration folder is.
  APIRET rc = MakePrivateFolder(base);
  if (rc == NO_ERROR) rc = MakePrivateFolder(folder);
  return rc;
}

APIRET QueryFolderOwner(const Str& dir, FolderOwner& owner) {
  owner = FolderOwner();
  std::string host;
  const APIRET rc = ToHostPath(dir, host);
  if (rc != NO_ERROR) return rc;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return MissingNameCode(host);
  if (!S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;
  owner.byUser = st.st_uid == geteuid();
  owner.byRoot = st.st_uid == 0;
  owner.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return NO_ERROR;
}
