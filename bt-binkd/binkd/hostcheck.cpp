// The checks of bt-binkd's call that ask the host: the drive table, the
// resolver, binkd itself and the busy flags of running binkds.

#include "hostcheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "binkdlog.h"
#include "hostfiles.h"
#include "mailerconfig.h"
#include "platform/drives.h"
#include "platform/exec.h"
#include "platform/spawn.h"
#include "progress.h"

extern char** environ;

namespace btbinkd {
namespace {

// True when the process `pid` lives and is a binkd (a flag's pid may have been
// given to another program since). A zombie holds no flag: a binkd session
// process whose manager was killed is left to init, which may reap it late.
bool IsBinkd(long pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  std::string stat;
  if (ReadWhole("/proc/" + std::to_string(pid) + "/stat", stat)) {
    const std::size_t end = stat.rfind(')');
    if (end != std::string::npos && end + 2 < stat.size() && (stat[end + 2] == 'Z' || stat[end + 2] == 'X')) {
      return false;
    }
  }
  std::string comm;
  if (!ReadWhole("/proc/" + std::to_string(pid) + "/comm", comm)) return true;
  return comm.rfind("binkd", 0) == 0;
}

// The processes of this user that are not this one, by number.
std::vector<long> OwnProcesses() {
  std::vector<long> own;
  DIR* d = opendir("/proc");
  if (d == nullptr) return own;
  while (struct dirent* e = readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    struct stat st;
    if (pid <= 0 || *end != '\0' || pid == static_cast<long>(getpid())) continue;
    if (stat(("/proc/" + std::string(e->d_name)).c_str(), &st) == 0 && st.st_uid == geteuid()) own.push_back(pid);
  }
  closedir(d);
  return own;
}

// True when the process `pid` has the file `real` (a path without links) open.
bool HoldsOpen(long pid, const std::string& real) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  if (d == nullptr) return false;
  bool holds = false;
  char target[4096];
  while (struct dirent* e = readdir(d)) {
    const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof target &&
        real == std::string(target, static_cast<std::size_t>(n)))
      holds = true;
  }
  closedir(d);
  return holds;
}

// binkd makes its busy flag (open with O_EXCL) and writes its process number
// into it in the same instant. So an empty flag older than that is what a
// binkd left that was ended in between: it is stale when it is this user's,
// still empty once it is kEmptyFlagSeconds old (a younger one is waited for),
// no process of this user has it open, and its file system has room (a binkd
// whose write failed on a full disk runs on with an empty flag).
constexpr long long kEmptyFlagSeconds = 2;

bool EmptyFlagIsStale(const std::string& path) {
  struct stat st;
  for (int i = 0;; ++i) {
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 || st.st_uid != geteuid())
      return false;
    const long long age = static_cast<long long>(std::time(nullptr)) - static_cast<long long>(st.st_mtime);
    if (age >= kEmptyFlagSeconds) break;
    if (age < 0 || i >= 30) return false;  // a flag from the future, or a clock that stands
    DosSleep(100);
  }
  struct statvfs fs;
  if (statvfs(path.c_str(), &fs) != 0 || fs.f_bavail == 0) return false;
  char* real = realpath(path.c_str(), nullptr);
  const std::string flag = real != nullptr ? real : path;
  std::free(real);
  for (long pid : OwnProcesses())
    if (HoldsOpen(pid, flag)) return false;
  return true;
}

}  // namespace

std::string FindBinkd() {
  if (const char* own = std::getenv("RUVANE_BINKD"); own != nullptr && *own != '\0') return own;
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Debian installs binkd in /usr/sbin, which a user's PATH often lacks.
  path += ":/usr/sbin:/usr/local/sbin:/sbin";
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find(':', pos);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(pos, end - pos);
    pos = end + 1;
    if (dir.empty()) continue;
    std::string cand = dir + "/binkd";
    if (access(cand.c_str(), X_OK) == 0 && IsFile(cand)) return cand;
  }
  return "";
}

bool ClearStaleBusyFlags(const std::string& outbound, const FtnAddress& boss, bool tidy, std::string& busy) {
  const std::string base = OutboundBase(boss);
  DIR* d = opendir(outbound.c_str());
  if (d == nullptr) return true;
  bool free = true;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    std::string low = LowerAscii(name);
    if (low != base + ".bsy" && low != base + ".csy") continue;
    std::string path = outbound + "/" + name;
    std::string text;
    if (!ReadWhole(path, text)) continue;
    if (text.empty() && tidy) {
      if (EmptyFlagIsStale(path) && unlink(path.c_str()) == 0) {
        Say("removed the empty busy flag " + path + ", which no running binkd holds");
        continue;
      }
      // Its binkd may have written its number meanwhile.
      if (!ReadWhole(path, text)) continue;
    }
    long pid = 0;
    for (char c : text) {
      if (c >= '0' && c <= '9') {
        pid = pid * 10 + (c - '0');
        if (pid > 4194304) break;
      } else if (pid != 0) {
        break;
      }
    }
    if (pid <= 0 || pid > 4194304) continue;  // no process named: binkd's own age rule decides
    if (IsBinkd(pid)) {
      busy = "the boss is busy: " + Printable(path) + " belongs to the running process " + std::to_string(pid);
      free = false;
    } else if (tidy && unlink(path.c_str()) == 0) {
      Say("removed the stale busy flag " + path);
    }
  }
  closedir(d);
  return free;
}

std::string UnmappedDriveHint(const std::string& written) {
  if (written.size() < 2 || written[1] != ':') return "";
  const char letter = static_cast<char>(written[0] & ~0x20);
  if (letter < 'A' || letter > 'Z') return "";
  if (!DriveHostRoot(static_cast<ULONG>(letter - 'A' + 1)).empty()) return "";
  return std::string("drive ") + letter + ": is not mapped to a directory; set RUVANE_DRIVE_" + letter + "=<directory>";
}

bool HostResolves(const std::string& host, unsigned port, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc == 0) {
    freeaddrinfo(found);
    return true;
  }
  why = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
  return false;
}

std::string BinkdRefuses(const std::string& binkd, const std::string& config, const std::string& password) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "cannot run binkd";
  std::string a0 = "binkd", a1 = "-d", a2 = config;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  SpawnOptions options;
  options.stdinFromNull = true;
  options.outputTo = out[1];
  pid_t pid = 0;
  const int rc = SpawnChild(binkd, argv, environ, options, pid);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return std::string("cannot run binkd: ") + std::strerror(rc);
  }
  std::string text;
  int status = 0;  // a wait that fails leaves it so: nothing to refuse
  ReadChildToEnd(out[0], pid, text, status);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  // Its messages: log lines marked as errors, and the line that names where.
  std::string said;
  std::size_t pos = 0;
  std::string_view line;
  while (NextTextLine(text, pos, line)) {
    const std::size_t cr = line.rfind('\r');
    if (cr != std::string_view::npos) line = line.substr(cr + 1);
    while (!line.empty() && line[0] == ' ') line.remove_prefix(1);
    // A line without its mark lost it with the blanks: put a blank mark back.
    const std::string full = (line.size() > 1 && line[1] == ' ' ? "" : "  ") + std::string(line);
    std::string_view msg;
    char mark = ' ';
    if (!SplitLogLine(full, mark, msg)) continue;
    if (mark != '?' && msg.find("error in configuration") == std::string_view::npos) continue;
    std::string m(msg);
    if (m.rfind(config + ":", 0) == 0) m = "bt-binkd.cfg" + m.substr(config.size());
    for (std::size_t at; !password.empty() && (at = m.find(password)) != std::string::npos;)
      m.replace(at, password.size(), "********");
    said += (said.empty() ? "" : "; ") + m;
  }
  if (said.empty()) said = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status)) : "ended by a signal";
  return Printable(said);
}

}  // namespace btbinkd
