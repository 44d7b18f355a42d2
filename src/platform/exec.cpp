#include "platform/exec.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/hostnames.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"
#include "platform/posix.h"
#include "platform/process.h"
#include "platform/spawn.h"
#include "platform/terminal.h"

extern char** environ;

namespace {

// The words of a parameter text, split as the OS/2 C runtime splits a command
// line: blanks and tabs separate words; double quotes group, so a word may hold
// blanks (and "" is an empty word); backslashes are plain characters except
// before a double quote, where each pair gives one backslash and an odd one
// makes the quote a literal character.
std::vector<std::string> SplitWords(const char* text) {
  std::vector<std::string> words;
  std::string cur;
  bool inWord = false;
  bool quoted = false;
  for (const char* p = text; *p != '\0'; ++p) {
    if ((*p == ' ' || *p == '\t') && !quoted) {
      if (inWord) words.push_back(cur);
      cur.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (*p == '\\') {
      std::size_t n = 0;
      while (p[n] == '\\') ++n;
      if (p[n] != '"') {
        cur.append(n, '\\');
      } else {
        cur.append(n / 2, '\\');
        if (n % 2 == 1) {
          cur += '"';
          ++n;  // the quote is taken as well
        }
      }
      p += n - 1;
      continue;
    }
    if (*p == '"') {
      quoted = !quoted;
      continue;
    }
    cur += *p;
  }
  if (inWord) words.push_back(cur);
  return words;
}

// An OS/2 environment block: strings, each ended by NUL, and a final NUL.
std::vector<std::string> SplitEnvBlock(const char* block) {
  std::vector<std::string> vars;
  for (const char* p = block; *p != '\0'; p += std::strlen(p) + 1) vars.emplace_back(p);
  return vars;
}

// How long a child that was asked to end may take before it is killed.
constexpr long kEndGraceMs = 10000;

// True when the child has ended; it stays a zombie, not reaped, so its process
// id cannot be taken by another process while signals may still go to it.
bool ChildEnded(pid_t pid, bool wait) {
  for (;;) {
    siginfo_t info{};
    int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (wait ? 0 : WNOHANG));
    if (r == 0) return info.si_pid == pid;
    if (errno != EINTR) return true;  // nothing to wait for
  }
}

// Waits, with the signals of `waitFor` blocked, until the child has ended
// (without reaping it). SIGTERM and SIGHUP among them are passed on to the child;
// after the first one it gets ten seconds to end, then it is killed. Returns that
// first signal, or 0.
int WaitForChild(pid_t pid, const sigset_t& waitFor) {
  int endedBy = 0;
  long deadline = 0;
  while (!ChildEnded(pid, false)) {
    long left = endedBy != 0 ? deadline - MonotonicMs() : 1000;
    if (left <= 0) {
      kill(pid, SIGKILL);
      ChildEnded(pid, true);
      break;
    }
    if (left > 1000) left = 1000;  // SIGCHLD wakes the wait early
    timespec step{left / 1000, (left % 1000) * 1000000L};
    int sig = sigtimedwait(&waitFor, nullptr, &step);
    if (sig == SIGTERM || sig == SIGHUP) {
      kill(pid, sig);
      if (endedBy == 0) {
        endedBy = sig;
        deadline = MonotonicMs() + kEndGraceMs;
      }
    }
  }
  return endedBy;
}

}  // namespace

APIRET DosExecPgm(char* pObjname, LONG cbObjname, ULONG execFlag, const char* pArg,
                  const char* pEnv, RESULTCODES* pRes, const Str& pName) {
  if (pObjname != nullptr && cbObjname > 0) pObjname[0] = '\0';
  if (execFlag != EXEC_SYNC) return ERROR_INVALID_PARAMETER;
  if (pName.empty()) return ERROR_FILE_NOT_FOUND;

  std::string host;
  APIRET rc = ToHostPath(pName, host);
  if (rc != NO_ERROR) return rc;

  // argv[0] is the program name as the block gives it, then the words. Each
  // reaches the program in the host's form, converted as a path would be, so
  // that a path among them names its file there.
  std::vector<std::string> args;
  if (pArg != nullptr) {
    args.push_back(PathToHost(pArg));
    const char* params = pArg + std::strlen(pArg) + 1;
    for (const std::string& w : SplitWords(params)) args.push_back(PathToHost(w));
  } else {
    args.push_back(PathToHost(pName.view()));
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  std::vector<char*> envp;
  char** env = environ;
  if (pEnv != nullptr) {
    envStore = SplitEnvBlock(pEnv);
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  TermUserMode();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction oldInt {}, oldQuit {};
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  // While the child runs, SIGTERM and SIGHUP are taken by the wait (and passed
  // on), SIGCHLD ends it; a signal that was ignored when the program started
  // stays ignored. The child starts with nothing blocked.
  sigset_t waitFor, oldMask;
  sigemptyset(&waitFor);
  sigaddset(&waitFor, SIGCHLD);
  for (int sig : {SIGTERM, SIGHUP}) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&waitFor, sig);
  }
  sigprocmask(SIG_BLOCK, &waitFor, &oldMask);

  // The child starts as from a shell (spawn.h): SIGINT and SIGQUIT at their
  // defaults, although this program ignores them while it waits, and nothing
  // blocked.
  pid_t pid = 0;
  int err = SpawnChild(host, argv.data(), env, SpawnOptions{}, pid);

  int status = 0;
  int endedBy = 0;
  if (err == 0) {
    endedBy = WaitForChild(pid, waitFor);
    pid_t w;
    do {
      w = waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    if (w < 0) err = errno;
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  // A child may leave the terminal in any mode; what follows is written in the
  // user's own.
  TermUserMode();
  // Asked to end: the child is gone, so the program ends too, as a shell
  // reports a death by that signal.
  if (endedBy != 0) ExitProcess(128 + endedBy);
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  if (err != 0) return StartErrorCode(err);

  // The program may have changed any directory.
  ForgetDirectoryListings();

  RESULTCODES res;
  if (WIFEXITED(status)) {
    res.codeTerminate = TC_EXIT;
    res.codeResult = static_cast<ULONG>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    bool trap = sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
    res.codeTerminate = trap ? TC_TRAP : TC_KILLPROCESS;
    res.codeResult = static_cast<ULONG>(sig);
  }
  if (pRes != nullptr) *pRes = res;
  return NO_ERROR;
}

APIRET DosSleep(ULONG msec) {
  timespec req{};
  req.tv_sec = static_cast<time_t>(msec / 1000);
  req.tv_nsec = static_cast<long>(msec % 1000) * 1000000L;
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
  return NO_ERROR;
}
