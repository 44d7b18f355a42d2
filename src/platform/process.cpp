#include "platform/process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/hostnames.h"
#include "platform/terminal.h"

namespace {

int g_argc = 0;
char** g_argv = nullptr;

constexpr int kMaxExitHooks = 8;
void (*g_exitHooks[kMaxExitHooks])() = {};
int g_exitHookCount = 0;
bool g_exiting = false;

}  // namespace

void InitProcess(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
  InitCodePage();
  InitDrives();
  // A file-size limit or a closed pipe then shows as a failed write, which the
  // caller handles, instead of ending the program on the spot.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

// The shell has already split the command line: each argument is one word, even
// when it holds blanks. Word 0 is the program's name as it was called.
Str CommandWord(int n) {
  if (n < 0 || n >= g_argc || g_argv == nullptr || g_argv[n] == nullptr) return Str();
  return Str(PathFromHost(g_argv[n]));
}

Str ExecutablePath() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return Str();
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return Str(PathFromHost(buf));
    }
    if (buf.size() >= 65536) return Str();
    buf.resize(buf.size() * 2);
  }
}

Str EnvVar(const char* name, bool* set) {
  const char* v = std::getenv(name);
  if (set) *set = v != nullptr;
  if (v == nullptr) return Str();
  return Str(PathFromHost(v));
}

APIRET SetEnvVar(const char* name, const Str& value) {
  if (setenv(name, Cp850ToHost(value.view()).c_str(), 1) != 0) return ApiretFromErrno(errno);
  return NO_ERROR;
}

void ExitProcess(int code) {
  // A hook that ends the program itself must not run the hooks again.
  if (!g_exiting) {
    g_exiting = true;
    for (int i = g_exitHookCount - 1; i >= 0; --i) g_exitHooks[i]();
  }
  TermUserMode();
  std::exit(code);
}

void AtProcessExit(void (*fn)()) {
  if (fn == nullptr) return;
  for (int i = 0; i < g_exitHookCount; ++i)
    if (g_exitHooks[i] == fn) return;
  if (g_exitHookCount < kMaxExitHooks) g_exitHooks[g_exitHookCount++] = fn;
}

void StopWithParent() {
  // A parent that ends between the first check and the request is seen in the
  // second check (this process was handed to init or a subreaper): the signal
  // it would have sent comes at once. One that ended before the first check
  // goes unseen; the program then runs on without a parent.
  const pid_t parent = getppid();
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) return;
  if (getppid() != parent) raise(SIGTERM);
}
