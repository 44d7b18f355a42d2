#pragma once
// The built program on a pseudo-terminal of its own: the test reads the raw
// bytes the program writes, types keys, and collects the exit status. Every wait
// is bounded.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace driver_tests {

struct PtySession {
  int master = -1;
  pid_t pid = -1;
  std::string seen;  // every byte read so far
  int status = -1;
  bool exited = false;

  PtySession(const std::vector<std::string>& args, const std::map<std::string, std::string>& extraEnv,
             const std::string& cwd) {
    std::map<std::string, std::string> env{{"TERM", "vt100"}};
    for (const auto& [k, v] : extraEnv) env[k] = v;
    testing_support::ExecArgs envp(testing_support::ChildEnvironment(env));
    std::vector<std::string> argStrings{RUVANE_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    testing_support::ExecArgs argv(std::move(argStrings));

    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execve(RUVANE_BINARY, argv.argv(), envp.argv());
      _exit(127);
    }
    if (master >= 0) fcntl(master, F_SETFL, O_NONBLOCK);
  }

  ~PtySession() {
    if (pid > 0 && !exited) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }

  // Reads whatever arrives within ms milliseconds; false when the terminal
  // closed (the program and everything it started have ended).
  bool Pump(int ms) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      seen.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    return n < 0 && errno == EAGAIN;
  }

  // Waits until `text` has appeared at or after position `from` of the output.
  bool WaitFor(const std::string& text, int seconds = 20, std::size_t from = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (seen.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!Pump(50)) return seen.find(text, from) != std::string::npos;
    }
    return true;
  }

  void Type(const std::string& keys) {
    std::size_t off = 0;
    while (off < keys.size()) {
      ssize_t n = write(master, keys.data() + off, keys.size() - off);
      if (n > 0) off += static_cast<std::size_t>(n);
      else if (!(n < 0 && errno == EAGAIN)) break;
    }
  }

  // Collects the rest of the output and the exit code; -1 after a timeout or a
  // death by signal.
  int Finish(int seconds = 30) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!exited && std::chrono::steady_clock::now() < deadline) {
      Pump(50);
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        exited = true;
        status = st;
      }
    }
    while (Pump(100)) {
      if (std::chrono::steady_clock::now() > deadline + std::chrono::seconds(2)) break;
    }
    if (!exited) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The terminal's mode as the program left it.
  bool Canonical() const {
    termios t{};
    if (tcgetattr(master, &t) != 0) return false;
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }
};

}  // namespace driver_tests
