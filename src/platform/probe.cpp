#include "platform/probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errors.h"
#include "platform/hostpath.h"
#include "platform/posix.h"
#include "platform/spawn.h"

extern char** environ;

APIRET QueryDirAccess(const Str& dir, bool& writable) {
  writable = false;
  std::string host;
  const APIRET rc = ToHostPath(dir, host);
  if (rc != NO_ERROR) return rc;
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) return MissingNameCode(host);
  if (!S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;
  if (access(host.c_str(), R_OK | X_OK) != 0) return ERROR_ACCESS_DENIED;
  // A directory without write permission is still a success; only this flag tells the difference.
  writable = access(host.c_str(), W_OK) == 0;
  return NO_ERROR;
}

APIRET QueryProgramOutput(const Str& program, const char* option, long timeoutMs, std::size_t maxBytes,
                          std::string& output) {
  output.clear();
  std::string host;
  APIRET rc = ToHostPath(program, host);
  if (rc != NO_ERROR) return rc;

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return ApiretFromErrno(errno);
  std::string name(HostNameOf(host));
  std::string arg(option);
  char* argv[] = {name.data(), arg.data(), nullptr};
  SpawnOptions options;
  options.stdinFromNull = true;
  options.outputTo = fds[1];
  // Whatever it starts in turn can be ended with it.
  options.ownProcessGroup = true;
  pid_t pid = 0;
  const int err = SpawnChild(host, argv, environ, options, pid);
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    return StartErrorCode(err);
  }

  std::string& answer = output;
  const long deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    const long left = deadline - MonotonicMs();
    if (left <= 0 || answer.size() >= maxBytes || answer.find('\n') != std::string::npos) break;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buf[512];
    const ssize_t n = ReadRetry(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // The answer is all that is wanted: the program and what it started end now
  // if they have not yet (a closed pipe ends a well-behaved one anyway).
  int status = 0;
  pid_t w = waitpid(pid, &status, WNOHANG);
  if (w == 0) {
    const long grace = MonotonicMs() + 1000;
    while ((w = waitpid(pid, &status, WNOHANG)) == 0 && MonotonicMs() < grace) {
      timespec step{0, 20 * 1000000L};
      nanosleep(&step, nullptr);
    }
  }
  if (w == 0) {
    kill(-pid, SIGKILL);
    do {
      w = waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
  }
  return NO_ERROR;
}

APIRET QueryFileHoldsBytes(const Str& name, std::string_view bytes, std::uint64_t limit, bool& found) {
  found = false;
  std::string host;
  APIRET rc = ToHostPath(name, host);
  if (rc != NO_ERROR) return rc;
  // Non-blocking, so that a pipe under the name cannot hold the check.
  const int fd = OpenRetry(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? MissingNameCode(host) : ApiretFromErrno(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return NO_ERROR;
  }
  constexpr std::size_t kChunk = 64 * 1024;
  const std::size_t markSize = bytes.size();
  // Each read joins the end of the one before, so that bytes across two
  // reads are found too.
  std::string window;
  std::uint64_t total = 0;
  char buf[kChunk];
  while (!found && total < limit) {
    const ssize_t n = ReadRetry(fd, buf, sizeof buf);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    window.append(buf, static_cast<std::size_t>(n));
    found = window.find(bytes.data(), 0, markSize) != std::string::npos;
    if (window.size() > markSize) window.erase(0, window.size() - markSize);
  }
  close(fd);
  return NO_ERROR;
}
