/*
 * Gives tests scratch directories, small file helpers, saved environments and two ways to run code
 * in another process. RunInChild forks and calls a function in the copy, so limits, descriptors
 * and signal settings changed there never reach the test. RunProgram instead starts an executable
 * with a freshly built environment, feeds its input and collects both outputs in a single poll
 * loop. Both turn the wait status into an exit code or a signal number. Directories and
 * environment values are put right by destructors, so a test that stops early cleans up as well.
 */
#include "support/testsupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so both cases give /tmp/ruvane-test-XXXXXX.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ruvane-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
  // terminator.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back write permission that a test may have taken away.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Removing an entry needs write permission on its directory. The iterator enters a directory
    // only on the next increment, after this chmod has opened it. Links are left out because chmod
    // follows them and would change a target outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  chmod(path.c_str(), 0755);
  std::filesystem::remove_all(path, ec);
}

// Finds a writable directory on another device than `near`, judged by st_dev. An empty string
// means there is none, also when `near` itself cannot be examined.
std::string OtherFileSystem(const std::string& near) {
  struct stat a, b;
  if (stat("/dev/shm", &b) != 0 || !S_ISDIR(b.st_mode) || access("/dev/shm", W_OK) != 0) return "";
  if (stat(near.c_str(), &a) != 0 || a.st_dev == b.st_dev) return "";
  return "/dev/shm";
}

// On failure path stays empty, which callers can test and which makes the destructor do nothing.
// The chmod is needed because mkdtemp creates the directory with mode 0700, whatever `mode` asks
// for.
OtherFsDir::OtherFsDir(const std::string& near, unsigned mode) {
  if (OtherFileSystem(near).empty()) return;
  char tmpl[] = "/dev/shm/ruvane-test-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return;
  path = tmpl;
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

OtherFsDir::~OtherFsDir() {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void WorkDirTest::SetUp() {
  saved_ = Cwd();
  ASSERT_NE(saved_, "");
  ASSERT_EQ(chdir(t_.path.c_str()), 0);
}

// Runs before the fixture's members are destroyed, so the process has left the scratch directory
// by the time it is removed.
void WorkDirTest::TearDown() { ASSERT_EQ(chdir(saved_.c_str()), 0); }

void WriteFile(const std::string& path, const std::string& content, int mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  size_t off = 0;
  while (off < content.size()) {
    ssize_t n = write(fd, content.data() + off, content.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  close(fd);
  // The mode given to open is cut by the umask and ignored for a file that already exists. Under
  // umask 022, for example, 0666 would end up as 0644 without this call.
  chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

SavedEnv::SavedEnv(std::vector<std::string> names) {
  for (std::string& n : names) {
    const char* v = std::getenv(n.c_str());
    // The value is copied, since a later setenv may invalidate getenv's pointer. nullopt records a
    // variable that was not set, as distinct from one set to nothing, so that Restore removes it
    // again.
    saved_.emplace_back(std::move(n), v ? std::optional<std::string>(v) : std::nullopt);
  }
}

SavedEnv::~SavedEnv() { Restore(); }

void SavedEnv::Restore() const {
  for (const auto& [name, value] : saved_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

std::vector<std::string> DriveVariables() {
  std::vector<std::string> names;
  for (char c = 'A'; c <= 'Z'; ++c) names.push_back(std::string("RUVANE_DRIVE_") + c);
  return names;
}

std::string Cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "";
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? buf : path;
}

// With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of killing the process.
// The hard limit is lowered too, so an unprivileged process cannot raise it again; RunInChild
// therefore calls this only in the child.
void LimitFileSize(long limit) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit lim{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  setrlimit(RLIMIT_FSIZE, &lim);
}

ChildResult RunInChild(const std::function<int()>& fn, const ChildOptions& options) {
  ChildResult r;
  // Text still buffered here would be copied by fork and could appear twice, or in the captured
  // output, if fn flushes.
  std::fflush(stdout);
  std::fflush(stderr);
  int out[2] = {-1, -1};
  if (options.captureOutput && pipe(out) != 0) return r;
  pid_t pid = fork();
  if (pid < 0) {
    if (options.captureOutput) {
      close(out[0]);
      close(out[1]);
    }
    return r;
  }
  if (pid == 0) {
    // Set first, so that the time limit covers setup as well as fn.
    alarm(options.seconds);
    if (options.captureOutput) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
    }
    if (options.fileSizeLimit >= 0) LimitFileSize(options.fileSizeLimit);
    if (options.setup) options.setup();
    // _exit skips exit handlers and the destructors of the test's objects; otherwise the child
    // could delete directories the parent still uses. Only the low 8 bits of the result survive:
    // -1 arrives as 255.
    _exit(fn());
  }
  if (options.captureOutput) {
    // While the parent held this write end, read would never report the end of the output.
    close(out[1]);
    // The child's alarm bounds it; the deadline here catches one that ignores it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds + 10);
    for (;;) {
      if (std::chrono::steady_clock::now() >= deadline) {
        r.timedOut = true;
        kill(pid, SIGKILL);
        break;
      }
      pollfd p{out[0], POLLIN, 0};
      // Waiting in slices of 100 ms brings the loop back to the deadline check even when the child
      // writes nothing.
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[65536];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      r.out.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = status;
  if (WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return r;
}

int InChild(const std::function<int()>& fn, unsigned seconds) {
  ChildOptions options;
  options.seconds = seconds;
  return RunInChild(fn, options).code();
}

// The pointers refer to the strings in words_, so that vector must stay unchanged while they are
// in use. The final null is the end mark that exec expects.
ExecArgs::ExecArgs(std::vector<std::string> words) : words_(std::move(words)) {
  for (std::string& w : words_) ptrs_.push_back(w.data());
  ptrs_.push_back(nullptr);
}

// Builds the environment from nothing, so other variables of the test run do not leak in. The map
// keeps one entry per name and `extra` is applied last: LC_ALL=C.UTF-8 there replaces the default
// C.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env;
  env["LC_ALL"] = "C";
  for (const char* keep : {"PATH", "HOME", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) env[keep] = v;
  }
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> words;
  for (const auto& [k, v] : env) words.push_back(k + "=" + v);
  return words;
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void MakeDir(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  // readdir promises no order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Does a single read. At the end of the stream or on an error the string keeps its length, which
// RunProgram takes as the sign to stop watching that descriptor.
void DrainInto(int fd, std::string& into) {
  char buf[65536];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) into.append(buf, static_cast<size_t>(n));
}

}  // namespace

RunResult RunProgram(const std::string& program, const RunOptions& options) {
  RunResult r;
  int inPipe[2], outPipe[2], errPipe[2];
  // Close-on-exec keeps the child from inheriting the parent's pipe ends, which would hide the end
  // of input from it. The copies made by dup2 below do not carry the flag.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  ExecArgs envp(ChildEnvironment(options.env));
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  // The wrapper becomes argv[0] and the program its first argument: wrapper, program, args.
  if (!options.wrapper.empty()) argStrings.insert(argStrings.begin(), options.wrapper);
  ExecArgs argv(std::move(argStrings));

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (options.stdinFile.empty()) {
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, options.stdinFile.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  // File actions run in the order added, so a relative stdinFile is opened from the caller's
  // directory, before this change.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Ignored signals survive exec. Without this, a second call would pass on the SIGPIPE setting
  // that the first one leaves in this process.
  posix_spawnattr_setsigdefault(&attr, &all);
  // The limit is inherited: set for the spawn only (the soft limit, so that it
  // can be raised again).
  rlimit savedLimit{};
  getrlimit(RLIMIT_FSIZE, &savedLimit);
  if (options.fileSizeLimit >= 0) {
    rlimit lim = savedLimit;
    lim.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  pid_t pid;
  const std::string& started = options.wrapper.empty() ? program : options.wrapper;
  int rc = posix_spawn(&pid, started.c_str(), &fa, &attr, argv.argv(), envp.argv());
  if (options.fileSizeLimit >= 0) setrlimit(RLIMIT_FSIZE, &savedLimit);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }

  // A child that ends without reading all its input makes write fail with EPIPE, handled below,
  // instead of killing the test.
  signal(SIGPIPE, SIG_IGN);
  size_t inOff = 0;
  int inFd = inPipe[1];
  if (options.input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    // A blocking write of a large input could wait on a child that is itself stuck on a full
    // output pipe, and neither would move.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3];
    int nfds = 0;
    if (outOpen) fds[nfds++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[nfds++] = {errPipe[0], POLLIN, 0};
    if (inFd >= 0) fds[nfds++] = {inFd, POLLOUT, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) {
      r.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, nfds, left) < 0 && errno != EINTR) break;
    for (int i = 0; i < nfds; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        ssize_t n = write(inFd, options.input.data() + inOff, options.input.size() - inOff);
        if (n > 0) inOff += static_cast<size_t>(n);
        // Starting over keeps the offset below the size, so the pipe stays open until a write
        // fails or the loop ends. For a two-byte input the offset goes from 2 back to 0.
        if (options.repeatInput && n > 0 && inOff >= options.input.size()) inOff = 0;
        if (n < 0 || inOff >= options.input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      std::string& into = fds[i].fd == outPipe[0] ? r.out : r.err;
      size_t before = into.size();
      DrainInto(fds[i].fd, into);
      if (into.size() == before) {
        if (fds[i].fd == outPipe[0]) outOpen = false;
        else errOpen = false;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

RunResult RunRuvane(const RunOptions& options) { return RunProgram(RUVANE_BINARY, options); }

}  // namespace testing_support
