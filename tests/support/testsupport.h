#pragma once
// Helpers for tests: a temporary directory that removes itself, small file
// utilities, and running the built program as a process.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents at the end.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
  // path + "/" + rel
  std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

// A test that runs with a fresh temporary directory t_ as its working
// directory; the one before is given back afterwards.
class WorkDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TempDir t_;
  std::string saved_;
};

// Another file system than that of `near`, for tests that cross one: /dev/shm
// when it is a writable directory there, else "".
std::string OtherFileSystem(const std::string& near);

// A fresh folder on another file system than that of `near` (below /dev/shm)
// with the permission bits `mode`, removed with its contents at the end; its
// path is empty when there is no such file system.
struct OtherFsDir {
  explicit OtherFsDir(const std::string& near, unsigned mode = 0700);
  ~OtherFsDir();
  OtherFsDir(const OtherFsDir&) = delete;
  OtherFsDir& operator=(const OtherFsDir&) = delete;
  std::string path;
  // path + "/" + rel
  std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

void WriteFile(const std::string& path, const std::string& content, int mode = 0644);
std::string ReadFile(const std::string& path);  // "" when missing
bool Exists(const std::string& path);
void MakeDir(const std::string& path);
// Names in a directory (no "." or ".."), sorted.
std::vector<std::string> ListDir(const std::string& path);

struct RunResult {
  std::string out;      // standard output
  std::string err;      // standard error
  int exitCode = -1;    // exit status, or -1 when killed
  int signal = 0;       // signal that ended it, 0 when it exited
  bool timedOut = false;
};

struct RunOptions {
  std::vector<std::string> args;             // arguments after the program name
  std::string cwd;                           // working directory ("" = inherit)
  std::string input;                         // bytes on standard input
  bool repeatInput = false;                  // written again and again while it runs (`yes |`)
  std::string stdinFile;                     // standard input from this file instead (/dev/zero)
  long fileSizeLimit = -1;                   // RLIMIT_FSIZE of the program; -1 = none
  std::map<std::string, std::string> env;    // set on top of a clean environment
  int timeoutSeconds = 60;
  std::string wrapper;                       // run through this program, the program its first argument
};

// Environment variables saved when this is made and given back, set or unset
// as they were, by Restore() and at the end.
class SavedEnv {
 public:
  explicit SavedEnv(std::vector<std::string> names);
  ~SavedEnv();
  SavedEnv(const SavedEnv&) = delete;
  SavedEnv& operator=(const SavedEnv&) = delete;
  void Restore() const;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The names RUVANE_DRIVE_A to RUVANE_DRIVE_Z.
std::vector<std::string> DriveVariables();

// The working directory ("" when it cannot be read).
std::string Cwd();
// The path with every symbolic link resolved; the path itself when that fails.
std::string RealPath(const std::string& path);

// For a child process: its files may grow to `limit` bytes, with SIGXFSZ
// ignored as the program itself does, so that the limit shows as a failed write.
void LimitFileSize(long limit);

// How a forked child ended.
struct ChildResult {
  int exitCode = -1;     // exit status, -1 when a signal ended it
  int signal = 0;        // signal that ended it, 0 when it exited
  int status = 0;        // the wait status as waitpid gave it
  std::string out;       // what it wrote to fd 1, when captured
  bool timedOut = false; // killed by the parent after its deadline
  // The exit code, or 1000 + the signal that ended it.
  int code() const { return signal != 0 ? 1000 + signal : exitCode; }
};

struct ChildOptions {
  unsigned seconds = 20;         // the child ends itself (alarm) after this long
  bool captureOutput = false;    // fd 1 goes to a pipe that the parent reads
  long fileSizeLimit = -1;       // RLIMIT_FSIZE with SIGXFSZ ignored; -1 = none
  std::function<void()> setup;   // runs in the child before fn (fd 0 and such)
};

// Runs fn in a forked child and waits for it; fn's result is the child's exit
// code. Standard output is flushed before the fork, so that the child cannot
// write out what the parent had buffered.
ChildResult RunInChild(const std::function<int()>& fn, const ChildOptions& options = {});
// The same without options: the exit code, or 1000 + the signal that ended it.
int InChild(const std::function<int()>& fn, unsigned seconds = 20);

// Words for execve: the strings and a NULL-ended array of pointers into them,
// valid while this lives (so it is neither copied nor moved).
class ExecArgs {
 public:
  explicit ExecArgs(std::vector<std::string> words);
  ExecArgs(const ExecArgs&) = delete;
  ExecArgs& operator=(const ExecArgs&) = delete;
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return ptrs_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> ptrs_;
};

// The environment of a program that a test starts, as "NAME=value" words:
// LC_ALL=C; PATH, HOME, TMPDIR and the sanitizers' options from the test's own
// environment; then `extra` on top.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& extra);

// Runs `program` with LC_ALL=C, PATH and HOME from the test's environment, and
// options.env on top; nothing else of the environment is passed.
RunResult RunProgram(const std::string& program, const RunOptions& options);
// Runs the built ruvane.
RunResult RunRuvane(const RunOptions& options);

}  // namespace testing_support
