#include "platform/programfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/codepage.h"
#include "platform/hostpath.h"
#include "platform/posix.h"

namespace {

Str Shown(const std::string& host) { return Str(MaskControls(HostToCp850(host))); }

// The first bytes of the file, enough for the "#!" line of a script.
std::string Head(const std::string& host) {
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

}  // namespace

APIRET QueryProgramFile(const Str& program, ProgramFile& file) {
  file = ProgramFile();
  file.host = program;
  std::string path;
  const APIRET rc = ToHostPath(program, path);
  if (rc != NO_ERROR) return rc;
  file.host = Shown(path);

  struct stat lst {};
  if (lstat(path.c_str(), &lst) != 0) return NO_ERROR;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (S_ISLNK(lst.st_mode)) {
      file.kind = ProgramFileKind::DanglingLink;
      char target[PATH_MAX];
      const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
      if (n > 0) file.linkTarget = Shown(std::string(target, static_cast<std::size_t>(n)));
    }
    return NO_ERROR;
  }
  if (S_ISDIR(st.st_mode)) {
    file.kind = ProgramFileKind::Directory;
    return NO_ERROR;
  }
  if (!S_ISREG(st.st_mode)) {
    file.kind = ProgramFileKind::Special;
    return NO_ERROR;
  }
  file.kind = ProgramFileKind::Regular;
  file.executable = access(path.c_str(), X_OK) == 0;
  if (!file.executable) return NO_ERROR;

  const std::string head = Head(path);
  if (head.compare(0, 4,
                   std::string("\x7f"
                               "ELF")) == 0) {
    file.format = ProgramFormat::Elf;
    file.thisMachine = SameMachineAsThisProgram(head);
    return NO_ERROR;
  }
  if (head.compare(0, 2, "#!") != 0) return NO_ERROR;
  file.format = ProgramFormat::Script;
  const std::string interpreter = Interpreter(head);
  if (interpreter.empty()) return NO_ERROR;
  file.interpreter = Shown(interpreter);
  struct stat ist {};
  file.interpreterExists = stat(interpreter.c_str(), &ist) == 0;
  file.interpreterRunnable = file.interpreterExists && S_ISREG(ist.st_mode) && access(interpreter.c_str(), X_OK) == 0;
  return NO_ERROR;
}
