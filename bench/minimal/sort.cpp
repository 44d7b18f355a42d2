// Baseline: the sorting of received files with the fewest system calls.
// Reads the inbound once; per file that is not mail: one existence test of the
// target, a rename that never replaces, plus the rename of a colliding older file.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

static int RenameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
  return static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, RENAME_NOREPLACE));
}

static bool IsMail(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.size() < dot + 3) return false;
  char a = static_cast<char>(std::toupper(static_cast<unsigned char>(name[dot + 1])));
  char b = static_cast<char>(std::toupper(static_cast<unsigned char>(name[dot + 2])));
  static const char* kMail[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU", "PK"};
  for (const char* m : kMail)
    if (a == m[0] && b == m[1]) return true;
  return false;
}

// Counts the extension up like the program does (last digit first, non-digit -> 1).
static std::string CountUp(std::string name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    name += ".000";
    dot = name.size() - 4;
  }
  for (size_t i = name.size(); i-- > dot;) {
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

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int in = open(argv[1], O_RDONLY | O_DIRECTORY);
  int out = open(argv[2], O_RDONLY | O_DIRECTORY);
  if (in < 0 || out < 0) return 1;
  DIR* d = fdopendir(dup(in));
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (e->d_type == DT_REG) names.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& name : names) {
    if (IsMail(name)) continue;
    if (faccessat(out, name.c_str(), F_OK, 0) == 0) {
      std::string older = name;
      do older = CountUp(older);
      while (RenameNoReplace(out, name.c_str(), out, older.c_str()) != 0);
    }
    if (RenameNoReplace(in, name.c_str(), out, name.c_str()) != 0) return 1;
  }
  return 0;
}
