// Baseline: the sorting of received files with the fewest system calls and the
// least memory, for names that differ only in the case of ASCII letters.
//
//   sort INBOUND FILEDIR
//   sort --copy COUNT MS INBOUND FILEDIR
//
// Each directory is read with getdents64 into one 1 MiB buffer. The file
// directory's names lie in an arena, found through an open-addressing table by
// their spelling folded to small letters: a collision is found in memory,
// without regard to case (the exact name first, else the byte-wise smallest
// other spelling, as the program's lookup does). Mail stays in the inbound (a
// name with small letters is put in capitals, never replacing; when that name
// is taken the file is moved like any other, as in the program). Every other
// file: one never-replacing rename into the file directory, plus one for a
// colliding older file, whose new name (its extension counted up) is chosen
// free in memory. When another program took a name meanwhile, the rename
// fails: the file directory is read afresh, the older file renamed aside and
// the move tried once more, as the program does. A received file of an older
// file's size is compared with it byte for byte, and deleted when it is a
// resend (not with --copy, whose batches keep the older file's copy apart). So it leaves the same
// directories as the program; it writes the program's lines, buffered.
//
// --copy is the move to another file system with the program's guarantees:
// each file is copied into an unnamed file of the file directory (a kill
// leaves no half file under a name), given the source's times and permission
// bits and named with a link that never replaces; once COUNT files are copied
// or MS milliseconds have passed since the first copy of a batch, one sync of
// the file directory's file system, then for each file of the batch a check of
// the source (still the file that was copied) and its removal, then the lines.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Dirent64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[];
};

// Untouched pages of it cost nothing: a small directory reads into the first.
char g_buf[1 << 20];
std::string g_out;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameFolded(const char* a, const char* b) {
  for (; Lower(*a) == Lower(*b); ++a, ++b)
    if (*a == 0) return true;
  return false;
}

// Calls each(name, type) for every entry of the directory but "." and "..".
template <class F>
bool ReadDir(int fd, F each) {
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, g_buf, sizeof g_buf);
    if (n <= 0) return n == 0;
    for (long p = 0; p < n;) {
      const Dirent64* d = reinterpret_cast<const Dirent64*>(g_buf + p);
      p += d->reclen;
      if (d->name[0] == '.' && (d->name[1] == 0 || (d->name[1] == '.' && d->name[2] == 0))) continue;
      each(d->name, d->type);
    }
  }
}

// The file directory's names: NUL-ended in the arena; a slot holds an arena
// offset + 1, 0 when empty, kGone for a name renamed away.
struct Names {
  std::vector<char> arena;
  std::vector<uint32_t> slots = std::vector<uint32_t>(1 << 10);
  size_t used = 0;
};
constexpr uint32_t kGone = 0xFFFFFFFF;

size_t Hash(const char* s) {
  uint32_t h = 2166136261u;
  for (; *s; ++s) h = (h ^ static_cast<unsigned char>(Lower(*s))) * 16777619u;
  return h;
}

void Insert(std::vector<uint32_t>& slots, const std::vector<char>& arena, uint32_t at) {
  const size_t mask = slots.size() - 1;
  size_t i = Hash(arena.data() + at - 1) & mask;
  while (slots[i] != 0 && slots[i] != kGone) i = (i + 1) & mask;
  slots[i] = at;
}

void Add(Names& t, const char* name) {
  if ((t.used + 1) * 2 > t.slots.size()) {  // grow, dropping the gone names
    std::vector<uint32_t> bigger(t.slots.size() * 2);
    t.used = 0;
    for (uint32_t at : t.slots) {
      if (at == 0 || at == kGone) continue;
      Insert(bigger, t.arena, at);
      ++t.used;
    }
    t.slots.swap(bigger);
  }
  const uint32_t at = static_cast<uint32_t>(t.arena.size()) + 1;
  t.arena.insert(t.arena.end(), name, name + strlen(name) + 1);
  Insert(t.slots, t.arena, at);
  ++t.used;
}

// The slot of the name on disk that `name` stands for, or -1.
long Find(const Names& t, const char* name) {
  const size_t mask = t.slots.size() - 1;
  long best = -1;
  for (size_t i = Hash(name) & mask; t.slots[i] != 0; i = (i + 1) & mask) {
    if (t.slots[i] == kGone) continue;
    const char* s = t.arena.data() + t.slots[i] - 1;
    if (!SameFolded(s, name)) continue;
    if (strcmp(s, name) == 0) return static_cast<long>(i);
    if (best < 0 || strcmp(s, t.arena.data() + t.slots[best] - 1) < 0) best = static_cast<long>(i);
  }
  return best;
}

bool Reread(int out, Names& t) {
  t = Names();
  return ReadDir(out, [&](const char* name, unsigned char) { Add(t, name); });
}

int RenameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
  return static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, RENAME_NOREPLACE));
}

// The extension counted up as the program counts it (last digit first, a
// non-digit becomes 1; no extension starts from .000).
std::string CountUp(std::string name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    name += ".000";
    dot = name.size() - 4;
  }
  for (size_t i = name.size(); i-- > dot + 1;) {
    char& c = name[i];
    if (c >= '0' && c < '9') {
      ++c;
      return name;
    }
    if (c != '9') {
      c = '1';
      return name;
    }
    c = '0';
  }
  return name;
}

// Mail: a packet (.PKT) or a bundle (a weekday and a digit), in any case.
bool IsMail(const char* name) {
  const char* dot = strrchr(name, '.');
  if (dot == nullptr || strlen(dot) != 4) return false;
  const char a = Upper(dot[1]), b = Upper(dot[2]), c = Upper(dot[3]);
  if (a == 'P' && b == 'K' && c == 'T') return true;
  if (c < '0' || c > '9') return false;
  static const char kDays[] = "MOTUWETHFRSASU";
  for (int i = 0; i < 14; i += 2)
    if (a == kDays[i] && b == kDays[i + 1]) return true;
  return false;
}

// Whether the received `name` is byte for byte the older file `older` (a
// resend, which the program deletes): two stat calls, and only for files of
// one size the bytes of both.
bool SameBytes(int in, const char* name, int out, const char* older) {
  struct stat a, b;
  if (fstatat(in, name, &a, AT_SYMLINK_NOFOLLOW) != 0 || fstatat(out, older, &b, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode) || a.st_size != b.st_size) return false;
  const int fa = openat(in, name, O_RDONLY | O_CLOEXEC), fb = openat(out, older, O_RDONLY | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  static char ba[1 << 16], bb[1 << 16];
  while (same) {
    const ssize_t n = read(fa, ba, sizeof ba);
    if (n <= 0) {
      same = n == 0;
      break;
    }
    same = read(fb, bb, static_cast<size_t>(n)) == n && memcmp(ba, bb, static_cast<size_t>(n)) == 0;
  }
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return same;
}

// The older file under `slot` renamed aside, to the first name free in memory
// (counting on where another program took one meanwhile); the line says so.
bool Aside(int out, Names& t, long slot, const char* name, const char* fileDir, std::string& line) {
  const std::string was = t.arena.data() + t.slots[slot] - 1;
  std::string next = CountUp(name);
  for (;;) {
    while (Find(t, next.c_str()) >= 0) next = CountUp(next);
    if (RenameNoReplace(out, was.c_str(), out, next.c_str()) == 0) break;
    if (errno != EEXIST) return false;
    Add(t, next.c_str());
  }
  t.slots[Find(t, was.c_str())] = kGone;
  Add(t, next.c_str());
  line += std::string(" (umbenannt in ") + fileDir + "/" + next + ")";
  return true;
}

void Flush() {
  for (size_t done = 0; done < g_out.size();) {
    const ssize_t w = write(1, g_out.data() + done, g_out.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  g_out.clear();
}

long long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// A copy named in the file directory, waiting for its batch's sync.
struct Copied {
  std::string name, line;
  struct stat was;
};

// The received file copied into an unnamed file of the file directory; its fd.
int CopyToUnnamed(int in, int out, const char* name, struct stat& st) {
  const int src = openat(in, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (src < 0 || fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int dst = openat(out, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (dst < 0) return -1;
  for (off_t done = 0; done < st.st_size;)
    if (sendfile(dst, src, &done, static_cast<size_t>(st.st_size - done)) <= 0) return -1;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (futimens(dst, times) != 0 || fchmod(dst, st.st_mode & 0777) != 0) return -1;
  close(src);
  return dst;
}

int LinkNoReplace(int fd, int out, const char* name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), out, name, AT_SYMLINK_FOLLOW);
}

// The batch made durable, then each source removed when it is still the file
// that was copied; the lines follow.
bool Settle(int in, int out, std::vector<Copied>& batch) {
  if (batch.empty()) return true;
  if (syncfs(out) != 0 || fsync(out) != 0) return false;
  for (const Copied& c : batch) {
    struct stat now;
    if (fstatat(in, c.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != c.was.st_ino ||
        now.st_dev != c.was.st_dev || now.st_size != c.was.st_size || now.st_mtim.tv_sec != c.was.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != c.was.st_mtim.tv_nsec || unlinkat(in, c.name.c_str(), 0) != 0) {
      return false;
    }
    g_out += c.line;
  }
  batch.clear();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool copy = argc == 6 && strcmp(argv[1], "--copy") == 0;
  if (argc != 3 && !copy) return 2;
  const size_t batchCount = copy ? strtoul(argv[2], nullptr, 10) : 0;
  const long long batchMs = copy ? strtoll(argv[3], nullptr, 10) : 0;
  if (copy) argv += 3;
  const int in = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int out = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (in < 0 || out < 0) return 1;
  const char* fileDir = argv[2];

  std::vector<char> received;  // NUL-ended names of the regular files
  bool listed = ReadDir(in, [&](const char* name, unsigned char type) {
    struct stat st;
    if (name[0] == '.') return;
    if (type == DT_UNKNOWN && fstatat(in, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) type = DT_REG;
    if (type == DT_REG) received.insert(received.end(), name, name + strlen(name) + 1);
  });
  Names names;
  if (!listed || !Reread(out, names)) return 1;

  std::vector<Copied> batch;
  long long batchStart = 0;
  for (size_t p = 0; p < received.size(); p += strlen(received.data() + p) + 1) {
    const char* name = received.data() + p;
    if (IsMail(name)) {
      std::string caps = name;
      for (char& c : caps) c = Upper(c);
      if (caps == name || RenameNoReplace(in, name, in, caps.c_str()) == 0) continue;
      if (errno != EEXIST) return 1;
      g_out += std::string("Post ") + name + " nicht umbenannt in " + caps + " (Fehler 5).\n";
    }
    std::string line = std::string("Verschiebe ") + name + "...";
    Copied c;
    const int unnamed = copy ? CopyToUnnamed(in, out, name, c.was) : -1;
    if (copy && unnamed < 0) return 1;
    bool resent = false;
    for (int round = 0;; ++round) {
      const long older = Find(names, name);
      if (older >= 0 && !copy && SameBytes(in, name, out, names.arena.data() + names.slots[older] - 1)) {
        resent = unlinkat(in, name, 0) == 0;
        if (!resent) return 1;
        break;
      }
      if (older >= 0 && !Aside(out, names, older, name, fileDir, line)) return 1;
      if ((copy ? LinkNoReplace(unnamed, out, name) : RenameNoReplace(in, name, out, name)) == 0) break;
      // Only a name the table held free can have been taken meanwhile.
      if (errno != EEXIST || round == 1 || older >= 0 || !Reread(out, names)) return 1;
    }
    if (resent) {
      g_out += line + " doppelt (gleich " + fileDir + "/" + name + "), gel\x94scht.\n";
      continue;
    }
    Add(names, name);
    line += " Ok.\n";
    if (copy) {
      close(unnamed);
      c.name = name;
      c.line = std::move(line);
      if (batch.empty()) batchStart = NowMs();
      batch.push_back(std::move(c));
      if ((batch.size() >= batchCount || NowMs() - batchStart >= batchMs) && !Settle(in, out, batch)) return 1;
    } else {
      g_out += line;
    }
    if (g_out.size() >= 65536) Flush();
  }
  if (!Settle(in, out, batch)) return 1;
  Flush();
  return 0;
}
