#include "platform/runnable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/codepage.h"
#include "platform/hostpath.h"
#include "platform/posix.h"
#include "platform/setuphint.h"

namespace {

Str Shown(const std::string& host) { return Str(MaskControls(HostToCp850(host))); }

// The first bytes of the file, enough for the "#!" line of a script.
std::string Head(const std::string& host) {
  // Stays empty when the file cannot be opened or read, or holds nothing; the caller's comparisons
  // then simply fail to match.
  std::string head;
  const int fd = OpenRetry(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return head;
  char buf[256];
  const ssize_t n = ReadRetry(fd, buf, sizeof buf);
  if (n > 0) head.assign(buf, static_cast<std::size_t>(n));
  close(fd);
  return head;
}

// The interpreter that a "#!" line names: its first word.
std::string Interpreter(const std::string& head) {
  // Starts behind the "#!", which the caller must have checked: on a text shorter than two bytes
  // substr would throw. For "#! /bin/sh -e" the start moves from 2 to 3 and the end stops at the
  // blank at 10, which gives "/bin/sh".
  std::size_t i = 2;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t')) ++i;
  std::size_t end = i;
  while (end < head.size() && head[end] != ' ' && head[end] != '\t' && head[end] != '\n' && head[end] != '\r') ++end;
  return head.substr(i, end - i);
}

// An executable for the machine and byte order of this program itself: the
// same class, data and machine fields of the ELF header.
bool SameMachineAsThisProgram(const std::string& head) {
  const std::string own = Head("/proc/self/exe");
  if (head.size() < 20 || own.size() < 20) return false;
  return head[4] == own[4] && head[5] == own[5] && head[18] == own[18] && head[19] == own[19];
}

// What the file under `program` is; `started` says whether its start failed
// already, which makes an executable of this system one that it cannot run.
ProgramFault Inspect(const Str& program, Str& detail, Str& host, bool started) {
  detail = Str();
  host = program;
  std::string path;
  if (ToHostPath(program, path) != NO_ERROR) return ProgramFault::Missing;
  host = Shown(path);

  struct stat lst {};
  if (lstat(path.c_str(), &lst) != 0) return ProgramFault::Missing;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (S_ISLNK(lst.st_mode)) {
      char target[PATH_MAX];
      const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
      if (n > 0) detail = Shown(std::string(target, static_cast<std::size_t>(n)));
      return ProgramFault::DanglingLink;
    }
    return ProgramFault::Missing;
  }
  if (S_ISDIR(st.st_mode)) return ProgramFault::Directory;
  if (!S_ISREG(st.st_mode)) return ProgramFault::NotAFile;
  if (access(path.c_str(), X_OK) != 0) return ProgramFault::NoExecute;

  const std::string head = Head(path);
  if (head.compare(0, 4,
                   std::string("\x7f"
                               "ELF")) == 0)
    return started || !SameMachineAsThisProgram(head) ? ProgramFault::ForeignProgram : ProgramFault::None;
  if (head.compare(0, 2, "#!") != 0) return ProgramFault::NotAProgram;
  const std::string interpreter = Interpreter(head);
  if (interpreter.empty()) return ProgramFault::NotAProgram;
  detail = Shown(interpreter);
  struct stat ist {};
  if (stat(interpreter.c_str(), &ist) != 0) return ProgramFault::NoInterpreter;
  if (!S_ISREG(ist.st_mode) || access(interpreter.c_str(), X_OK) != 0) return ProgramFault::BadInterpreter;
  return ProgramFault::None;
}

}  // namespace

ProgramFault QueryProgramFault(const Str& program, Str& detail, Str& host) {
  return Inspect(program, detail, host, true);
}

ProgramFault QueryProgramRunnable(const Str& program, Str& detail, Str& host) {
  return Inspect(program, detail, host, false);
}

void NoteProgramNotRun(const Str& program, APIRET rc) {
  Str detail, shown;
  const ProgramFault fault = QueryProgramFault(program, detail, shown);
  // What reaches the terminal is host text again, names masked already.
  const std::string file = Cp850ToHost(shown.view());
  const std::string more = Cp850ToHost(detail.view());
  std::string why;
  switch (fault) {
    case ProgramFault::Missing: why = file + " does not exist"; break;
    case ProgramFault::DanglingLink: why = file + " is a symbolic link to " + more + ", which does not exist"; break;
    case ProgramFault::Directory: why = file + " is a directory, not a program"; break;
    case ProgramFault::NotAFile: why = file + " is not a regular file"; break;
    case ProgramFault::NoExecute: why = file + " may not be executed; allow it with chmod +x"; break;
    case ProgramFault::NotAProgram:
      why = file + " is not a program (neither an executable nor a script that begins with #!)";
      break;
    case ProgramFault::NoInterpreter: why = file + " is a script for " + more + ", which does not exist"; break;
    case ProgramFault::BadInterpreter: why = file + " is a script for " + more + ", which cannot be run"; break;
    case ProgramFault::ForeignProgram:
      why = file + " is a program that this system cannot run (built for another machine, or its loader is missing)";
      break;
    // The code of the failed start is shown only here, where the file itself gives no reason.
    case ProgramFault::None: why = file + " cannot be run (error " + std::to_string(rc) + ")"; break;
  }
  NoteProgramNotRunWhy(why);
}
