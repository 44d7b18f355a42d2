#pragma once
// Starting a program as a child process: no shell, with the signals that a
// child started from a shell has, through glibc's posix_spawn. The one way to
// start a program, for the platform's DosExecPgm (exec.h) and for bt-binkd,
// which starts binkd; both run on the host, so this header speaks in the host's
// terms (descriptors, process ids, error numbers).

#include <signal.h>
#include <sys/types.h>

#include <string>

// What a caller may ask beyond the usual start.
struct SpawnOptions {
  // Standard input from /dev/null instead of the caller's.
  bool stdinFromNull = false;
  // Standard output and standard error both into this descriptor instead of the
  // caller's, when it is not negative.
  int outputTo = -1;
  // Standard input from this descriptor, when it is not negative.
  int inputFrom = -1;
  // Standard output alone into this descriptor, when it is not negative.
  int stdoutTo = -1;
  // Standard error to /dev/null.
  bool stderrToNull = false;
  // The child leads a process group of its own, so that a signal to that group
  // reaches every process it starts, and none of the caller's.
  bool ownProcessGroup = false;
  // The child joins this process group of the caller's session instead, when
  // it is above 0 (the group must exist: its leader, a zombie too, holds it).
  pid_t joinProcessGroup = 0;
  // SIGTERM, SIGHUP, SIGINT and SIGQUIT blocked in the child from its first
  // instruction on, for a child that shares a group whose ending it oversees.
  bool blockEndSignals = false;
  // SIGTERM, SIGHUP and SIGTSTP at their defaults too, for a caller that may
  // have been started with them ignored.
  bool defaultStopSignals = false;
};

// Starts the program `path` with the arguments `argv` (the program's name
// first, ended by a null pointer) and the environment `envp` (ended by a null
// pointer). The child starts with no signal blocked, with SIGINT, SIGQUIT,
// SIGPIPE and SIGXFSZ at their defaults, whatever the caller ignores for
// itself, and with every signal the caller catches at its default (a handler of
// this process never runs in the child); another signal ignored stays ignored.
// Returns 0 and the child's process id in `pid`, else the error number of what
// failed (ENOENT, EACCES, ENOEXEC ...).
int SpawnChild(const std::string& path, char* const argv[], char* const envp[], const SpawnOptions& options,
               pid_t& pid);

// Reads the descriptor `fd` (a pipe from the child `pid`) to its end into
// `output`, closes it and waits for the child to end: true and its wait status
// in `status`, false when the wait failed (`status` then stays as it was).
// Interrupted calls are retried; a read error ends the reading.
bool ReadChildToEnd(int fd, pid_t pid, std::string& output, int& status);

// How this program gives a signal a handler of its own: installs `handler`
// with `flags` (SA_RESTART ...) and nothing added to the mask; the handler
// before goes to `old` unless that is null. Safe to call from a signal
// handler. Returns what sigaction(2) returns.
int CatchSignal(int sig, void (*handler)(int), int flags, struct sigaction* old = nullptr);
