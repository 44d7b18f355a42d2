#pragma once
// Helpers for tests: a temporary directory that removes itself, small file
// utilities, and running the built program as a process.

#include <map>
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
  std::map<std::string, std::string> env;    // set on top of a clean environment
  int timeoutSeconds = 60;
};

// Runs `program` with LC_ALL=C, PATH and HOME from the test's environment, and
// options.env on top; nothing else of the environment is passed.
RunResult RunProgram(const std::string& program, const RunOptions& options);
// Runs the built ruvane.
RunResult RunRuvane(const RunOptions& options);

}  // namespace testing_support
