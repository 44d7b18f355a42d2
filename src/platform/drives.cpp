#include "platform/drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/hostnames.h"
#include "platform/posix.h"

namespace {

constexpr ULONG kDrives = 26;

struct DriveTable {
  bool ready = false;
  // Host directory of each drive (index 1..26), "" when unmapped. No trailing "/"
  // except for the host root itself.
  std::array<std::string, kDrives + 1> root;
  // The remembered current directory (host path) of each drive that is not the
  // current one.
  std::array<std::string, kDrives + 1> cur;
  // The drive made current last; it wins when two drives share a directory.
  ULONG preferred = 0;
};

DriveTable g_drives;

void EnsureDrives() {
  if (!g_drives.ready) InitDrives();
}

// Drives met unmapped, for TakeUnmappedDrives (bit 0 = A).
ULONG g_unmappedMet = 0;

// True for a drive in range that no variable maps; noted for the set-up hint.
bool Unmapped(ULONG d) {
  if (!g_drives.root[d].empty()) return false;
  if (d >= 1 && d <= kDrives) g_unmappedMet |= ULONG{1} << (d - 1);
  return true;
}

// The character after the root must end a path component: "/data/x" is below "/data", "/database"
// is not. The host root needs its own case because it already ends in "/".
bool IsBelow(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  if (path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

// The part of `path` below `root`, without a leading "/".
std::string BelowRoot(const std::string& path, const std::string& root) {
  // Expects a path that IsBelow accepted: for root "/data" it skips 6 characters, so "/data/x"
  // gives "x" and "/data" itself gives "".
  std::size_t n = root == "/" ? 1 : root.size() + 1;
  return path.size() > n ? path.substr(n) : std::string();
}

APIRET WorkingDir(std::string& out) {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) {
    out.clear();
    return ApiretFromErrno(errno);
  }
  out = buf;
  return NO_ERROR;
}

// With C on "/" and D on "/data", "/data/x" lies below both; D wins with length 5 against 0. A
// result of 0 means that no mapped drive holds the directory.
ULONG DriveOfHostDir(const std::string& dir) {
  ULONG best = 0;
  std::size_t bestLen = 0;
  for (ULONG d = 1; d <= kDrives; ++d) {
    const std::string& r = g_drives.root[d];
    if (r.empty() || !IsBelow(dir, r)) continue;
    std::size_t len = r == "/" ? 0 : r.size();
    if (best == 0 || len > bestLen || (len == bestLen && d == g_drives.preferred)) {
      best = d;
      bestLen = len;
    }
  }
  return best;
}

// Keeps the current directory of the drive being left, then changes the
// working directory.
APIRET ChangeWorkingDir(const std::string& host) {
  std::string cwd;
  // This must come before chdir: lookups for the current drive ask getcwd, so its entry in the
  // table may be out of date until now.
  if (WorkingDir(cwd) == NO_ERROR) {
    ULONG d = DriveOfHostDir(cwd);
    if (d != 0) g_drives.cur[d] = cwd;
  }
  if (chdir(host.c_str()) != 0) return PathError(errno);
  return NO_ERROR;
}

// The size going in counts the final NUL, the length coming out does not: "ABC" needs 4 and
// reports 3. Too small or no buffer reports the 4 needed.
APIRET CopyOut(const std::string& text, char* pBuf, ULONG* pcbBuf) {
  if (pcbBuf == nullptr) return ERROR_INVALID_PARAMETER;
  if (pBuf == nullptr || *pcbBuf < text.size() + 1) {
    *pcbBuf = static_cast<ULONG>(text.size() + 1);
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(pBuf, text.c_str(), text.size() + 1);
  *pcbBuf = static_cast<ULONG>(text.size());
  return NO_ERROR;
}

}  // namespace

void InitDrives() {
  g_drives = DriveTable{};
  g_drives.ready = true;
  for (ULONG d = 1; d <= kDrives; ++d) {
    std::string name = "RUVANE_DRIVE_";
    name += static_cast<char>('A' + d - 1);
    const char* v = std::getenv(name.c_str());
    std::string dir = v ? v : "";
    TrimTrailingSlashes(dir);
    if (dir.empty() && d == 3) dir = "/";
    if (dir.empty()) continue;
    // The working directory is reported with symbolic links resolved, so the
    // drive's directory is kept that way too.
    char real[PATH_MAX];
    // When the path cannot be resolved, the drive stays mapped to the text as given.
    if (realpath(dir.c_str(), real) != nullptr) dir = real;
    g_drives.root[d] = dir;
    g_drives.cur[d] = dir;
  }
}

std::string DriveHostRoot(ULONG disknum) {
  EnsureDrives();
  // The range is tested first because Unmapped uses the number as an index.
  if (disknum < 1 || disknum > kDrives || Unmapped(disknum)) return std::string();
  return g_drives.root[disknum];
}

ULONG TakeUnmappedDrives() {
  const ULONG met = g_unmappedMet;
  g_unmappedMet = 0;
  return met;
}

ULONG CurrentDrive() {
  EnsureDrives();
  std::string cwd;
  if (WorkingDir(cwd) != NO_ERROR) return 0;
  return DriveOfHostDir(cwd);
}

APIRET DosQueryCurrentDisk(ULONG* pdisknum, ULONG* plogical) {
  EnsureDrives();
  if (plogical) {
    ULONG map = 0;
    for (ULONG d = 1; d <= kDrives; ++d) {
      if (!g_drives.root[d].empty()) map |= 1u << (d - 1);
    }
    *plogical = map;
  }
  if (pdisknum) *pdisknum = CurrentDrive();
  return NO_ERROR;
}

APIRET DriveCurrentHostDir(ULONG disknum, std::string& host) {
  EnsureDrives();
  host.clear();
  if (disknum > kDrives) return ERROR_INVALID_DRIVE;
  std::string cwd;
  APIRET rc = WorkingDir(cwd);
  // Without a readable working directory no drive is current, yet a mapped drive asked for by
  // number still answers from the table.
  ULONG current = rc == NO_ERROR ? DriveOfHostDir(cwd) : 0;
  if (disknum == 0 || disknum == current) {
    if (rc != NO_ERROR) return rc;
    host = cwd;
    return NO_ERROR;
  }
  if (Unmapped(disknum)) return ERROR_INVALID_DRIVE;
  host = g_drives.cur[disknum];
  return NO_ERROR;
}

APIRET DosQueryCurrentDir(ULONG disknum, char* pBuf, ULONG* pcbBuf) {
  EnsureDrives();
  ULONG d = disknum == 0 ? CurrentDrive() : disknum;
  std::string host;
  APIRET rc = DriveCurrentHostDir(d, host);
  if (rc != NO_ERROR) return rc;
  if (d == 0) return CopyOut(PathFromHost(host), pBuf, pcbBuf);
  // Numbers above 26 were refused by DriveCurrentHostDir, so the index is in range here.
  std::string below = PathFromHost(IsBelow(host, g_drives.root[d]) ? BelowRoot(host, g_drives.root[d]) : "");
  for (char& c : below) {
    if (c == '/') c = '\\';
  }
  return CopyOut(below, pBuf, pcbBuf);
}

APIRET DosSetDefaultDisk(ULONG disknum) {
  EnsureDrives();
  if (disknum < 1 || disknum > kDrives || Unmapped(disknum)) return ERROR_INVALID_DRIVE;
  ULONG current = CurrentDrive();
  g_drives.preferred = disknum;
  if (current == disknum) return NO_ERROR;
  return ChangeWorkingDir(g_drives.cur[disknum]);
}

APIRET DriveOfDirText(const Str& dir, ULONG& drive) {
  EnsureDrives();
  drive = 0;
  if (dir[1] != ':') return NO_ERROR;
  drive = DriveNumberOf(dir[0]);
  if (drive == 0 || Unmapped(drive)) return ERROR_INVALID_DRIVE;
  return NO_ERROR;
}

APIRET SetDriveCurrentHostDir(ULONG drive, bool linuxForm, const std::string& host) {
  EnsureDrives();
  APIRET rc = CheckDirectory(host);
  if (rc != NO_ERROR) return rc;
  if (linuxForm || drive == 0 || drive == CurrentDrive()) return ChangeWorkingDir(host);
  // Another drive: only remembered, as its own current directory.
  char real[PATH_MAX];
  if (realpath(host.c_str(), real) == nullptr) return PathError(errno);
  // Both sides have links resolved where possible, so a link inside the drive that leads out of
  // its root is refused.
  if (!IsBelow(real, g_drives.root[drive])) return ERROR_PATH_NOT_FOUND;
  g_drives.cur[drive] = real;
  return NO_ERROR;
}
