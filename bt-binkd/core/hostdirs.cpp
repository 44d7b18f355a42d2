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
#include "platform/exec.h"
#include "platform/fileinfo.h"

namespace btbinkd {
namespace {

// Creates `path` as a private directory, or finds it as one. A directory that
// mkdir made is set to 0700 through a handle, whatever the umask left.
bool TakePrivateDir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0700) == 0;
    close(fd);
    return ok && PrivateDir(path);
  }
  return errno == EEXIST && PrivateDir(path);
}

}  // namespace

bool PrivateDir(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
}

std::string UserVariant(const std::string& base) {
  return base + "." + std::to_string(static_cast<unsigned long>(geteuid()));
}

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

std::vector<MovedFile> HeldPartialFiles(const std::string& dir) {
  std::vector<MovedFile> held;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return held;
  while (struct dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() < 4 || LowerAscii(name.substr(name.size() - 3)) != ".hr") continue;
    const std::string base = dir + "/" + name.substr(0, name.size() - 3);
    std::string note;
    MovedFile f;
    struct stat st;
    if (!ReadWhole(dir + "/" + name, note) || note.size() > 4096 || !ParsePartialNote(note, f.Name, f.Size)) continue;
    if (lstat((base + ".dt").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    f.Have = static_cast<unsigned long long>(st.st_size);
    held.push_back(f);
  }
  closedir(d);
  return held;
}

std::uint64_t SafePartialSize(std::uint64_t have, std::uint64_t block) {
  const std::uint64_t cut = block > 65536 ? block : 65536;
  return have > cut ? (have - cut) / cut * cut : 0;
}

std::vector<std::string> CutPartialFiles(const std::string& dir, std::int64_t since) {
  std::vector<std::string> said, notes;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) notes.emplace_back(e->d_name);
    closedir(d);
  }
  for (const std::string& note : notes) {
    if (note.size() < 4 || LowerAscii(note.substr(note.size() - 3)) != ".hr") continue;
    const std::string data = dir + "/" + note.substr(0, note.size() - 3) + ".dt";
    FileStamp stamp;
    struct stat st;
    // Only a plain file, never what a link leads to.
    if (lstat(data.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || QueryHostStamp(data, stamp) != NO_ERROR ||
        stamp.ModifiedSeconds < since || stamp.Size == 0)
      continue;
    const std::uint64_t keep = SafePartialSize(stamp.Size, stamp.BlockSize);
    std::string text, name = note;
    unsigned long long size = 0;
    if (ReadWhole(dir + "/" + note, text) && text.size() <= 4096) ParsePartialNote(text, name, size);
    if (SetHostFileSize(data, keep) == NO_ERROR)
      said.push_back("the partly received " + Printable(name) + " goes back from " + std::to_string(stamp.Size) +
                     " to " + std::to_string(keep) + " bytes: binkd was ended while it wrote it");
  }
  return said;
}

bool LogSaysSignal(const std::string& log, long long from) {
  std::string text;
  return ReadWhole(log, text, from) && text.find("] got signal #") != std::string::npos;
}

std::int64_t NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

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
    if (now > sent || sent - now > 2) return;
    DosSleep(100);
  }
}

DirLock::DirLock(const std::string& dir) {
  fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
}

DirLock::~DirLock() {
  if (fd >= 0) close(fd);
}

bool MakeTempDir(std::string& dir) {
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
  rmdir(dir.c_str());
}

}  // namespace btbinkd
