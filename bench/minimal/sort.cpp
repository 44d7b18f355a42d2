// Baseline: the sorting of received files with the fewest system calls, right
// for names that differ only in the case of ASCII letters.
//
//   sort INBOUND FILEDIR
//   sort --copy COUNT MS INBOUND FILEDIR
//
// Reads each directory once and finds collisions in memory, without regard to
// case (the exact name first, else the byte-wise smallest other spelling, as
// the program's lookup does). Per file that is not mail: one never-replacing
// rename into the file directory, plus one for a colliding older file, whose
// new name (its extension counted up) is chosen free in memory, so that no
// rename fails. Writes the program's lines, buffered, to standard output.
//
// --copy is the move to another file system with the program's guarantees and
// the fewest calls: each file is copied into an unnamed file of the file
// directory (so that a kill leaves no half file under a name), given the
// source's times and permission bits and named with a link that never
// replaces; once COUNT files are copied or MS milliseconds have passed since
// the first copy of a batch, one sync of the file directory's file system,
// then for each file of the batch a look at the source (still the file that
// was copied, unchanged) and its removal, then the batch's lines.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

int RenameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
  return static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, RENAME_NOREPLACE));
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Fold(const std::string& s) {
  std::string f = s;
  for (char& c : f) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return f;
}

// Mail: the two characters after the last dot are a weekday or PK.
bool IsMail(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.size() < dot + 3) return false;
  const char a = Upper(name[dot + 1]), b = Upper(name[dot + 2]);
  static const char* kMail[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU", "PK"};
  for (const char* m : kMail) {
    if (a == m[0] && b == m[1]) return true;
  }
  return false;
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
    if (c < '0' || c > '9') {
      c = '1';
      break;
    }
    if (c < '9') {
      ++c;
      break;
    }
    c = '0';
  }
  return name;
}

// The file directory's names by their folded spelling.
using Names = std::unordered_map<std::string, std::vector<std::string>>;

// The name on disk that `name` stands for, or null.
const std::string* Find(const Names& names, const std::string& name) {
  auto it = names.find(Fold(name));
  if (it == names.end() || it->second.empty()) return nullptr;
  const std::string* best = nullptr;
  for (const std::string& n : it->second) {
    if (n == name) return &n;
    if (best == nullptr || n < *best) best = &n;
  }
  return best;
}

void Remove(Names& names, const std::string& name) {
  std::vector<std::string>& v = names[Fold(name)];
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == name) {
      v.erase(v.begin() + static_cast<long>(i));
      return;
    }
  }
}

void Add(Names& names, const std::string& name) { names[Fold(name)].push_back(name); }

std::string g_out;

void Flush() {
  size_t done = 0;
  while (done < g_out.size()) {
    ssize_t w = write(1, g_out.data() + done, g_out.size() - done);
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
  std::string name;
  struct stat was;
  std::string line;
};

// Copies the received file `name` into the file directory under the same name.
bool Copy(int in, int out, const std::string& name, struct stat& st) {
  int src = openat(in, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (src < 0) return false;
  if (fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int dst = openat(out, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (dst < 0) return false;
  off_t done = 0;
  while (done < st.st_size) {
    ssize_t n = sendfile(dst, src, &done, static_cast<size_t>(st.st_size - done));
    if (n <= 0) return false;
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (futimens(dst, times) != 0 || fchmod(dst, st.st_mode & 0777) != 0) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(dst);
  if (linkat(AT_FDCWD, self.c_str(), out, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  close(dst);
  close(src);
  return true;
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
        now.st_mtim.tv_nsec != c.was.st_mtim.tv_nsec) {
      return false;
    }
    if (unlinkat(in, c.name.c_str(), 0) != 0) return false;
    g_out += c.line;
  }
  batch.clear();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool copy = argc == 6 && std::string(argv[1]) == "--copy";
  if (argc != 3 && !copy) return 2;
  const size_t batchCount = copy ? std::strtoul(argv[2], nullptr, 10) : 0;
  const long long batchMs = copy ? std::strtoll(argv[3], nullptr, 10) : 0;
  if (copy) argv += 3;
  int in = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int out = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (in < 0 || out < 0) return 1;
  const std::string fileDir = argv[2];
  std::vector<Copied> batch;
  long long batchStart = 0;

  std::vector<std::string> received;
  DIR* d = fdopendir(dup(in));
  while (dirent* e = readdir(d)) {
    if (e->d_type == DT_REG && e->d_name[0] != '.') received.emplace_back(e->d_name);
  }
  closedir(d);
  Names names;
  d = fdopendir(dup(out));
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    Add(names, e->d_name);
  }
  closedir(d);

  for (const std::string& name : received) {
    if (IsMail(name)) continue;
    std::string line = "Verschiebe " + name + "...";
    if (const std::string* older = Find(names, name)) {
      std::string next = CountUp(name);
      while (Find(names, next) != nullptr) next = CountUp(next);
      const std::string was = *older;
      if (RenameNoReplace(out, was.c_str(), out, next.c_str()) != 0) return 1;
      Remove(names, was);
      Add(names, next);
      line += " (umbenannt in " + fileDir + "/" + next + ")";
    }
    line += " Ok.\n";
    if (copy) {
      Copied c;
      c.name = name;
      c.line = std::move(line);
      if (!Copy(in, out, name, c.was)) return 1;
      if (batch.empty()) batchStart = NowMs();
      batch.push_back(std::move(c));
      if ((batch.size() >= batchCount || NowMs() - batchStart >= batchMs) && !Settle(in, out, batch)) return 1;
    } else {
      if (RenameNoReplace(in, name.c_str(), out, name.c_str()) != 0) return 1;
      g_out += line;
    }
    Add(names, name);
    if (g_out.size() >= 65536) Flush();
  }
  if (!Settle(in, out, batch)) return 1;
  Flush();
  return 0;
}
