#include "platform/helddirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/posix.h"

namespace {

struct Held {
  std::string dir;  // host path as the walk's paths give it, no trailing "/"
  int fd = -1;
};

constexpr int kMaxHeld = 2;
Held g_held[kMaxHeld];

// O_PATH: the descriptor serves only as the base of the calls, so a directory
// that may be searched and written but not read is held as well.
int OpenDirectory(const std::string& dir) { return OpenRetry(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0); }

}  // namespace

HeldDir HoldDirectory(const std::string& dir) {
  if (dir.empty() || dir == "/" || dir.back() == '/') return HeldDir{};
  for (const Held& h : g_held) {
    if (h.fd >= 0 && h.dir == dir) return HeldDir{};
  }
  for (int slot = 0; slot < kMaxHeld; ++slot) {
    Held& h = g_held[slot];
    if (h.fd >= 0) continue;
    const int fd = OpenDirectory(dir);
    if (fd < 0) return HeldDir{};
    h.dir = dir;
    h.fd = fd;
    return HeldDir{slot};
  }
  return HeldDir{};
}

namespace {

void Release(Held& h) {
  if (h.fd >= 0) close(h.fd);
  h.fd = -1;
  h.dir.clear();
}

}  // namespace

void ReleaseDirectory(HeldDir& held) {
  if (held.slot >= 0 && held.slot < kMaxHeld) Release(g_held[held.slot]);
  held = HeldDir{};
}

void ReleaseDirectories() {
  for (Held& h : g_held) Release(h);
}

namespace {

// The directory that `held` names, or null when it names none.
const Held* Slot(HeldDir held) {
  if (held.slot < 0 || held.slot >= kMaxHeld) return nullptr;
  const Held& h = g_held[held.slot];
  return h.fd >= 0 ? &h : nullptr;
}

// The name of `host` relative to the directory `h`, or null when the path
// names no file right in it.
const char* NameIn(const Held* h, const std::string& host) {
  if (h == nullptr) return nullptr;
  const std::size_t n = h->dir.size();
  if (host.size() <= n + 1 || host[n] != '/' || host.compare(0, n, h->dir) != 0) return nullptr;
  if (host.find('/', n + 1) != std::string::npos) return nullptr;
  const char* name = host.c_str() + n + 1;
  if (std::string_view(name) == "." || std::string_view(name) == "..") return nullptr;
  return name;
}

}  // namespace

AtPath At(const std::string& host, const HeldDirs* held) {
  if (held != nullptr) {
    for (const HeldDir d : {held->into, held->from}) {
      const Held* h = Slot(d);
      if (const char* name = NameIn(h, host)) return AtPath{h->fd, name};
    }
  }
  return AtPath{AT_FDCWD, host.c_str()};
}

int HeldDescriptor(std::string_view dir, const HeldDirs* held) {
  if (held == nullptr) return -1;
  for (const HeldDir d : {held->into, held->from}) {
    const Held* h = Slot(d);
    if (h != nullptr && h->dir == dir) return h->fd;
  }
  return -1;
}

int LstatAt(const std::string& host, struct stat* st, const HeldDirs* held) {
  const AtPath a = At(host, held);
  return fstatat(a.dir, a.name, st, AT_SYMLINK_NOFOLLOW);
}

int StatAt(const std::string& host, struct stat* st, const HeldDirs* held) {
  const AtPath a = At(host, held);
  return fstatat(a.dir, a.name, st, 0);
}

void CheckHeldDirectory(std::string_view dir, dev_t dev, ino_t ino) {
  for (Held& h : g_held) {
    if (h.fd < 0 || h.dir != dir) continue;
    struct stat st;
    if (fstat(h.fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino) return;
    close(h.fd);
    h.fd = OpenDirectory(h.dir);
    if (h.fd < 0) h.dir.clear();
    // A directory now there that is not the one stamped is left to paths.
    if (h.fd >= 0 && (fstat(h.fd, &st) != 0 || st.st_dev != dev || st.st_ino != ino)) Release(h);
    return;
  }
}
