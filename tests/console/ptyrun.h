#pragma once
// Runs a program on a pseudo-terminal of its own, as a user's shell would: the
// program leads a new session whose controlling terminal is the pty, so Ctrl-C
// typed on the master reaches it as SIGINT. The test keeps the slave side open
// to look at the terminal's mode before, during and after the run.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace pty_run {

inline bool SameMode(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag)
    return false;
  for (unsigned i = 0; i < NCCS; ++i)
    if (a.c_cc[i] != b.c_cc[i]) return false;
  return true;
}

inline void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

struct PtyRun {
  int master = -1;
  int slave = -1;
  pid_t pid = -1;
  std::string out;     // everything the program wrote so far
  termios before{};    // the terminal's mode before the program started
  int status = 0;
  bool ended = false;

  PtyRun() = default;
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  ~PtyRun() {
    if (pid > 0 && !ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }

  // Starts program with args; env holds "NAME=value" entries (LC_ALL=C when
  // none gives LC_ALL).
  bool Start(const std::string& program, const std::vector<std::string>& args,
             std::vector<std::string> env = {}) {
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
    if (tcgetattr(slave, &before) != 0) return false;
    bool haveLocale = false;
    for (const auto& e : env) haveLocale = haveLocale || e.rfind("LC_ALL=", 0) == 0;
    if (!haveLocale) env.push_back("LC_ALL=C");
    if (const char* p = getenv("PATH")) env.push_back(std::string("PATH=") + p);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    testing_support::ExecArgs argv(std::move(argStrings));
    testing_support::ExecArgs envp(std::move(env));
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      close(master);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) signal(sig, SIG_DFL);
      execve(program.c_str(), argv.argv(), envp.argv());
      _exit(127);
    }
    return true;
  }

  // Reads what the program wrote, for up to ms milliseconds or until `until`
  // appears in the output (from position `from`).
  bool ReadUntil(const std::string& until, int ms = 10000, std::size_t from = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (out.find(until, from) != std::string::npos) return true;
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, left < 50 ? left : 50) > 0) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<std::size_t>(n));
      }
    }
  }

  void Send(const std::string& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = write(master, bytes.data() + off, bytes.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
  }

  // Waits up to ms for the program to end, reading its output meanwhile; kills
  // it when it does not. True when it ended by itself.
  bool Wait(int ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ended) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        ended = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ended = true;
        return false;
      }
      ReadUntil("\x01\x02never", 20, out.size());
    }
    ReadUntil("\x01\x02never", 50, out.size());  // what is left in the pty
    return true;
  }

  termios Mode() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
};

}  // namespace pty_run
