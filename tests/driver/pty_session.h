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
#include <thread>
#include <vector>

#include "support/testsupport.h"

namespace driver_tests {

// The test's side of a pseudo-terminal: what the program wrote, and keys typed.
struct PtyMaster {
  int master = -1;
  std::string seen;  // every byte read so far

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

  // The terminal's mode as the program has set it.
  termios Mode() const {
    termios t{};
    tcgetattr(master, &t);
    return t;
  }

  // Waits, reading the output meanwhile, until the terminal's mode is as `wanted`
  // says; false after the deadline.
  template <typename Pred>
  bool WaitForMode(Pred wanted, int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!wanted(Mode())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pump(20);
    }
    return true;
  }
};

// The words of the built program's command line and of its environment (TERM
// and LC_ALL=C and the test's own on top).
inline std::vector<std::string> ProgramArgs(const std::vector<std::string>& args) {
  std::vector<std::string> words{RUVANE_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return words;
}
inline std::vector<std::string> ProgramEnv(const std::map<std::string, std::string>& extraEnv) {
  std::map<std::string, std::string> env{{"TERM", "vt100"}};
  for (const auto& [k, v] : extraEnv) env[k] = v;
  return testing_support::ChildEnvironment(env);
}

struct PtySession : PtyMaster {
  pid_t pid = -1;
  int status = -1;
  bool exited = false;

  PtySession(const std::vector<std::string>& args, const std::map<std::string, std::string>& extraEnv,
             const std::string& cwd) {
    testing_support::ExecArgs envp(ProgramEnv(extraEnv));
    testing_support::ExecArgs argv(ProgramArgs(args));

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
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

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

// The built program as a job of a shell on a pseudo-terminal of its own: a small
// session leader plays the shell, starts the program in a process group of its
// own and makes that group the terminal's foreground group. Unlike the program
// as a session leader, it can then be stopped by Ctrl-Z (a stop signal to a
// group without a parent outside it in the session is discarded), and the test
// continues it as `fg` does. Every wait is bounded.
struct JobSession : PtyMaster {
  pid_t shell = -1;
  pid_t pid = -1;     // the program
  int status = -1;    // the program's wait status, once it has ended
  bool ended = false;
  int statusPipe = -1;

  JobSession(const std::vector<std::string>& args, const std::map<std::string, std::string>& extraEnv,
             const std::string& cwd) {
    testing_support::ExecArgs envp(ProgramEnv(extraEnv));
    testing_support::ExecArgs argv(ProgramArgs(args));

    int slave = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int pidPipe[2], statPipe[2];
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0 || pipe(pidPipe) != 0 || pipe(statPipe) != 0)
      return;
    shell = fork();
    if (shell == 0) {
      close(master);
      close(pidPipe[0]);
      close(statPipe[0]);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      signal(SIGTTOU, SIG_IGN);
      int go[2];
      if (pipe(go) != 0) _exit(120);
      pid_t job = fork();
      if (job == 0) {
        close(go[1]);
        setpgid(0, 0);
        char c;
        if (read(go[0], &c, 1) != 1) _exit(121);
        close(go[0]);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        close(pidPipe[1]);
        close(statPipe[1]);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN})
          signal(sig, SIG_DFL);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(RUVANE_BINARY, argv.argv(), envp.argv());
        _exit(127);
      }
      close(go[0]);
      setpgid(job, job);
      tcsetpgrp(slave, job);
      if (write(go[1], "g", 1) != 1) _exit(122);
      close(go[1]);
      if (write(pidPipe[1], &job, sizeof job) != static_cast<ssize_t>(sizeof job)) _exit(123);
      int st = 0;
      while (waitpid(job, &st, 0) < 0 && errno == EINTR) {
      }
      if (write(statPipe[1], &st, sizeof st) != static_cast<ssize_t>(sizeof st)) _exit(124);
      _exit(0);
    }
    close(slave);
    close(pidPipe[1]);
    close(statPipe[1]);
    statusPipe = statPipe[0];
    if (read(pidPipe[0], &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) pid = -1;
    close(pidPipe[0]);
    fcntl(master, F_SETFL, O_NONBLOCK);
  }

  ~JobSession() {
    if (pid > 0 && !ended) {
      kill(pid, SIGKILL);
      kill(pid, SIGCONT);
    }
    if (shell > 0) waitpid(shell, nullptr, 0);
    if (master >= 0) close(master);
    if (statusPipe >= 0) close(statusPipe);
  }
  JobSession(const JobSession&) = delete;
  JobSession& operator=(const JobSession&) = delete;

  // The program's state letter from /proc (R, S, T for stopped, Z ...); 0 when
  // it is gone.
  char State() const {
    std::string stat = testing_support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t k = stat.rfind(')');
    return k == std::string::npos || k + 2 >= stat.size() ? 0 : stat[k + 2];
  }

  bool WaitForState(char state, int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (State() != state) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pump(20);
    }
    return true;
  }

  // Waits for the program's end and collects the rest of its output; false
  // after the deadline.
  bool Finish(int seconds = 30) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      Pump(50);
      pollfd p{statusPipe, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        ended = read(statusPipe, &status, sizeof status) == static_cast<ssize_t>(sizeof status);
        if (!ended) break;
      }
    }
    while (Pump(100)) {
      if (std::chrono::steady_clock::now() > deadline + std::chrono::seconds(2)) break;
    }
    return ended;
  }
};

}  // namespace driver_tests
