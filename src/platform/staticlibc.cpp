#include "platform/staticlibc.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix.h"
#include "platform/spawn.h"

extern char** environ;

// A program with a dynamic loader has it mapped at AT_BASE; a static one has none.
bool LinkedStatically() { return getauxval(AT_BASE) == 0; }

int RunForOutput(const char* program, char* const argv[], const std::string& input, std::string& output) {
  output.clear();
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return -1;
  }
  SpawnOptions options;
  options.inputFrom = in[0];
  options.stdoutTo = out[1];
  options.stderrToNull = true;
  pid_t pid = 0;
  const int rc = SpawnChild(program, argv, environ, options, pid);
  close(in[0]);
  close(out[1]);
  // The inputs here are small (a few hundred bytes): the pipe takes them whole
  // before the program writes anything, so writing first cannot deadlock.
  if (rc == 0) WriteAll(in[1], input.data(), input.size());
  close(in[1]);
  if (rc != 0) {
    close(out[0]);
    return -1;
  }
  int status = 0;
  if (!ReadChildToEnd(out[0], pid, output, status)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string HomeFromGetent(unsigned uid) {
  std::string getent = "getent", db = "passwd", key = std::to_string(uid), line;
  char* argv[] = {getent.data(), db.data(), key.data(), nullptr};
  if (RunForOutput("/usr/bin/getent", argv, std::string(), line) != 0) return std::string();
  // name:password:uid:gid:gecos:home:shell, one line.
  std::size_t at = 0;
  for (int field = 0; field < 5; ++field) {
    at = line.find(':', at);
    if (at == std::string::npos) return std::string();
    ++at;
  }
  const std::size_t end = line.find_first_of(":\n", at);
  if (end == std::string::npos) return std::string();
  return line.substr(at, end - at);
}
