#include "platform/replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"
#include "platform/posix.h"

namespace {

// An open replacement: its descriptor, where it lies, and the name it is for
// (all host paths).
struct Pending {
  int fd = -1;
  std::string dir;
  std::string tempName;
  std::string target;
};

// Few are open at once (one, in practice).
std::vector<Pending> g_pending;

Pending* FindPending(HFILE hf) {
  for (Pending& p : g_pending)
    if (static_cast<HFILE>(p.fd) == hf) return &p;
  return nullptr;
}

Pending TakePending(HFILE hf) {
  Pending found;
  for (std::size_t i = 0; i < g_pending.size(); ++i) {
    if (static_cast<HFILE>(g_pending[i].fd) == hf) {
      found = g_pending[i];
      g_pending[i] = g_pending.back();
      g_pending.pop_back();
      break;
    }
  }
  return found;
}

constexpr std::size_t kSuffixLength = 6;
constexpr char kSuffixChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// Six letters and digits that nobody can guess, for a name that is taken only
// once; the exclusive create decides, this only keeps collisions rare.
std::string RandomSuffix() {
  unsigned char raw[kSuffixLength];
  if (getrandom(raw, sizeof raw, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof raw)) {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    unsigned long long x = static_cast<unsigned long long>(t.tv_nsec) ^
                           (static_cast<unsigned long long>(getpid()) << 20) ^
                           static_cast<unsigned long long>(t.tv_sec);
    for (unsigned char& b : raw) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  std::string s;
  for (unsigned char b : raw) s += kSuffixChars[b % (sizeof kSuffixChars - 1)];
  return s;
}

// True for a name that CreateReplacementFile makes for `base`.
bool IsTempNameOf(const std::string& entry, const std::string& base) {
  const std::string head = "." + base + ".";
  if (entry.size() != head.size() + kSuffixLength || entry.compare(0, head.size(), head) != 0) return false;
  for (std::size_t i = head.size(); i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

void RemoveTemp(const Pending& p) {
  if (unlink(JoinHostPath(p.dir, p.tempName).c_str()) == 0) NoteNameRemoved(p.dir, p.tempName);
}

}  // namespace

APIRET CreateReplacementFile(const Str& name, ULONG mode, HFILE* phf) {
  std::string host;
  APIRET rc = ToHostPath(name, host);
  if (rc != NO_ERROR) return rc;
  Pending p;
  p.dir = HostDirOf(host);
  const std::string base(HostNameOf(host));
  p.target = host;
  if (base.empty()) return ERROR_ACCESS_DENIED;

  const mode_t bits = static_cast<mode_t>(mode & 0777);
  for (int attempt = 0; attempt < 16 && p.fd < 0; ++attempt) {
    p.tempName = "." + base + "." + RandomSuffix();
    const std::string path = JoinHostPath(p.dir, p.tempName);
    p.fd = OpenRetry(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, bits);
    if (p.fd < 0 && errno != EEXIST) return PathError(errno);
  }
  if (p.fd < 0) return ERROR_OPEN_FAILED;
  NoteNameAdded(p.dir, p.tempName);

  // Exactly these bits, whatever the umask; and nobody else may use the file
  // while it is written.
  if (fchmod(p.fd, bits) != 0 || LockWholeFile(p.fd, F_WRLCK) != 0) {
    int e = errno;
    close(p.fd);
    RemoveTemp(p);
    return e == EAGAIN ? ERROR_SHARING_VIOLATION : ApiretFromErrno(e);
  }
  g_pending.push_back(p);
  *phf = static_cast<HFILE>(p.fd);
  return NO_ERROR;
}

namespace {

APIRET Commit(HFILE hf, bool sync) {
  if (FindPending(hf) == nullptr) return ERROR_INVALID_HANDLE;
  Pending p = TakePending(hf);
  int err = sync && FsyncRetry(p.fd) != 0 ? errno : 0;
  // rename() replaces whatever stands at the target's name, a symbolic link
  // included, and follows nothing. The file is still open, so its lock tells
  // a later run's clean-up (RemoveLeftoverReplacementFiles) that it is alive
  // until it has its name.
  const std::string temp = JoinHostPath(p.dir, p.tempName);
  if (err == 0 && rename(temp.c_str(), p.target.c_str()) != 0) err = errno;
  if (err != 0) {
    close(p.fd);
    RemoveTemp(p);
    return PathError(err);
  }
  // Its data is on disk already (or need not be): a close that reports a
  // failure changes nothing of it.
  close(p.fd);
  NoteNameRemoved(p.dir, p.tempName);
  NoteNameAdded(p.dir, std::string(HostNameOf(p.target)));
  // The rename has happened; a directory that cannot be synced does not undo it.
  if (sync) SyncDirectory(p.dir);
  return NO_ERROR;
}

}  // namespace

APIRET CommitReplacementFile(HFILE hf) { return Commit(hf, true); }

APIRET CommitReplacementFileNoSync(HFILE hf) { return Commit(hf, false); }

void DiscardReplacementFile(HFILE hf) {
  if (FindPending(hf) == nullptr) return;
  Pending p = TakePending(hf);
  close(p.fd);
  RemoveTemp(p);
}

ULONG RemoveLeftoverReplacementFiles(const Str& name) {
  std::string host;
  if (ToHostPath(name, host) != NO_ERROR) return 0;
  const std::string dir = HostDirOf(host);
  const std::string base(HostNameOf(host));
  if (base.empty()) return 0;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  std::vector<std::string> found;
  while (const dirent* e = readdir(d)) {
    if (IsTempNameOf(e->d_name, base)) found.emplace_back(e->d_name);
  }
  closedir(d);
  ULONG removed = 0;
  for (const std::string& entry : found) {
    const std::string path = JoinHostPath(dir, entry);
    // Opened without following a link and without blocking on a FIFO; a file
    // that a living writer holds keeps its lock, and stays.
    const int fd = OpenRetry(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st;
    const bool plain = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (plain && LockWholeFile(fd, F_WRLCK) == 0 && unlink(path.c_str()) == 0) {
      NoteNameRemoved(dir, entry);
      ++removed;
    }
    close(fd);
  }
  return removed;
}
