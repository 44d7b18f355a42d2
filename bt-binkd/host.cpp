// The host part of bt-binkd: paths through the platform layer, the files of the
// call, the busy flags, and running binkd.

#include "host.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>

#include "btbinkd.h"
#include "platform/drives.h"
#include "platform/hostpath.h"
#include "platform/process.h"

extern char** environ;

namespace btbinkd {
namespace {

// bt-binkd's lines go where binkd's console log goes, to standard error, so that
// they never split a line of the caller's buffered standard output.
void Say(const std::string& text) { std::fprintf(stderr, "bt-binkd: %s\n", text.c_str()); }

bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadWhole(const std::string& path, std::string& out, off_t from = 0) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (from > 0 && lseek(fd, from, SEEK_SET) < 0) {
    close(fd);
    return false;
  }
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

// Writes a file that only its owner may read: it holds the session password.
bool WriteSecret(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) ok = false;
  return ok;
}

// A path of the mailer configuration (OS/2 or Linux form) as a host path.
bool HostPath(const std::string& written, std::string& host) {
  return ToHostPath(Str(written), host) == 0;
}

bool SameFileSystem(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

std::string CurrentDir() {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return ".";
  return buf;
}

std::string Hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", v & 0xFFFFu);
  return b;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// True when the process `pid` lives and is a binkd (a flag's pid may have been
// given to another program since).
bool IsBinkd(long pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  std::string comm;
  if (!ReadWhole("/proc/" + std::to_string(pid) + "/comm", comm)) return true;
  return comm.rfind("binkd", 0) == 0;
}

// The busy flags of the boss in the outbound directory. A flag whose process is
// gone was left by a binkd that was killed: it is removed, as it would block
// every call. A flag of a living process means another mailer calls the boss.
// Returns false when the boss is busy.
bool ClearStaleBusyFlags(const std::string& outbound, const FtnAddress& boss) {
  std::string base = Hex4(boss.Net) + Hex4(boss.Node);
  DIR* d = opendir(outbound.c_str());
  if (d == nullptr) return true;
  bool free = true;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    std::string low = Lower(name);
    if (low != base + ".bsy" && low != base + ".csy") continue;
    std::string path = outbound + "/" + name;
    std::string text;
    if (!ReadWhole(path, text)) continue;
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
      Say("the boss is busy: " + path + " belongs to the running process " + std::to_string(pid));
      free = false;
    } else if (unlink(path.c_str()) == 0) {
      Say("removed the stale busy flag " + path);
    }
  }
  closedir(d);
  return free;
}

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

// Runs binkd and waits; returns the wait status, or -1 when it could not start.
int RunBinkd(const std::string& binkd, const std::string& config) {
  std::string a0 = "binkd", a1 = "-p", a2 = config;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  struct sigaction ign {}, oldInt {}, oldQuit {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  // Ctrl-C belongs to binkd while it runs; bt-binkd waits and reports.
  sigaction(SIGINT, &ign, &oldInt);
  sigaction(SIGQUIT, &ign, &oldQuit);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGINT);
  sigaddset(&def, SIGQUIT);
  // The platform layer ignores these for itself; binkd starts with its defaults.
  sigaddset(&def, SIGPIPE);
  sigaddset(&def, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, binkd.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  int status = -1;
  if (rc == 0) {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        status = -1;
        break;
      }
    }
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return status;
}

ExitCode Finish(ExitCode code) {
  Say(std::string(ExitCodeText(code)) + " (exit code " + std::to_string(static_cast<int>(code)) + ")");
  return code;
}

ExitCode ConfigError(const std::string& why) {
  Say(why);
  return Finish(kConfigError);
}

}  // namespace

int RunBtBinkd(int argc, char** argv) {
  InitProcess(argc, argv);
  std::string w1 = CommandWord(1).str(), w2 = CommandWord(2).str();
  for (char& c : w1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : w2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Str configArg = CommandWord(3);
  if (w1 != "MAIL" || w2 != "CONFIG" || configArg.empty()) {
    std::fprintf(stderr, "usage: bt-binkd mail config <file>\n");
    return kConfigError;
  }

  std::string configPath, text;
  if (ToHostPath(configArg, configPath) != 0 || !ReadWhole(configPath, text))
    return ConfigError("cannot read the mailer configuration " + configArg.str());
  MailerSettings s = ParseMailerConfig(text);
  CallPlan plan;
  if (std::string why = PlanCall(s, plan); !why.empty()) return ConfigError(why);

  if (s.Hold.empty() || !HostPath(s.Hold, plan.Outbound) || !IsDir(plan.Outbound))
    return ConfigError("the outbound directory (Hold) does not exist: " + s.Hold);
  if (s.NetFile.empty() || !HostPath(s.NetFile, plan.Inbound) || !IsDir(plan.Inbound))
    return ConfigError("the inbound directory (NetFile) does not exist: " + s.NetFile);
  std::string work = CurrentDir();
  if (!s.Flags.empty() && (!HostPath(s.Flags, work) || !IsDir(work)))
    return ConfigError("the flags directory (Flags) does not exist: " + s.Flags);
  // binkd moves a finished file from its temporary directory into the inbound by
  // renaming it and refuses a temporary directory on another file system. So it
  // lies beside the configuration when that is on the inbound's file system,
  // else in a hidden directory of the inbound (the sorting never visits one).
  plan.TempInbound = SameFileSystem(work, plan.Inbound) ? work + "/bt-binkd.tmp" : plan.Inbound + "/.bt-binkd.tmp";
  if (mkdir(plan.TempInbound.c_str(), 0700) != 0 && !IsDir(plan.TempInbound))
    return ConfigError("cannot create the directory " + plan.TempInbound);
  if (s.StatusLog.empty() || !HostPath(s.StatusLog, plan.LogFile)) plan.LogFile = work + "/BINKLEY.LOG";
  std::string include;
  if (!s.Include.empty() && HostPath(s.Include, include) && IsFile(include)) plan.IncludeFile = include;

  // Flow files name their files in the form of the outbound directory as written
  // (an OS/2 path, or a Linux path whose case differs from the disk's): binkd gets
  // that prefix mapped to the real directory, then every drive, then "\" to "/".
  if (s.Hold != plan.Outbound) plan.Translations.emplace_back(s.Hold, plan.Outbound);
  for (ULONG d = 1; d <= 26; ++d) {
    std::string root = DriveHostRoot(d);
    if (root.empty()) continue;
    if (root.back() != '/') root += '/';
    plan.Translations.emplace_back(std::string(1, static_cast<char>('A' + d - 1)) + ":\\", root);
  }

  std::string binkdConfig = work + "/bt-binkd.cfg";
  if (!WriteSecret(binkdConfig, BuildBinkdConfig(plan)))
    return ConfigError("cannot write " + binkdConfig);

  if (!ClearStaleBusyFlags(plan.Outbound, plan.Boss)) return Finish(kNodeBusy);

  std::string binkd = FindBinkd();
  if (binkd.empty()) {
    Say("binkd is not installed (Debian: apt-get install binkd)");
    return Finish(kBinkdNotRun);
  }

  struct stat st;
  off_t logStart = stat(plan.LogFile.c_str(), &st) == 0 ? st.st_size : 0;
  std::string boss = FormatFtnAddress(plan.Boss);
  Say("calling " + boss + " at " + plan.Host + ":" + std::to_string(plan.Port));
  int status = RunBinkd(binkd, binkdConfig);
  if (status == -1) {
    Say("cannot start " + binkd);
    return Finish(kBinkdNotRun);
  }
  if (WIFSIGNALED(status)) {
    Say("binkd ended by signal " + std::to_string(WTERMSIG(status)));
    return Finish(kBinkdNotRun);
  }
  if (WEXITSTATUS(status) != 0) return ConfigError("binkd refused its configuration " + binkdConfig);

  std::string log;
  if (!ReadWhole(plan.LogFile, log, logStart)) {
    Say("binkd wrote no log to " + plan.LogFile);
    return Finish(kBinkdNotRun);
  }
  return Finish(JudgeLog(log, boss));
}

}  // namespace btbinkd
