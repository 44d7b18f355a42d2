#pragma once
// A whole point installation for runs of the built program: a program directory
// (RUVANE_HOME), a Crosspoint directory with XP.EXE, the box file of 2:240/5 and
// XPOINT.CFG, a BinkleyTerm directory with the stand-in mailer as BT32.EXE, and
// the inbound, outbound, file and temporary directories of the box.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace driver_tests {

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::MakeDir;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::RunRuvane;
using testing_support::TempDir;
using testing_support::WriteFile;

inline const std::string kEol = "\n";
inline const std::string kStartLine =
    "\nStarte BinkleyTerm. Netzanruf kann mit <ESC> abgebrochen werden.\n\n";

inline std::string ResultLine(const std::string& codes) {
  return "\nBinkleyTerm beendet (Fehlercode = " + codes + ").\n\n";
}

// One countdown line as a file or a pipe gets it: a plain line (on a terminal
// the cursor goes back onto it, ESC "[A", so that the next one overwrites it).
inline std::string WaitLine(const std::string& seconds3) {
  return "Warte " + seconds3 + " Sek. auf n\x84" "chsten Anruf... [Esc/Spc]\n";
}
// After the last countdown line: one empty line.
inline const std::string kWaitEnd = "\n";
// Between two attempts without a pause (REDIALWAIT=0): two line ends.
inline const std::string kNoWait = "\n\n";

// The verdict after the last attempt, and the empty line after it.
inline std::string Verdict(const std::string& value) { return "Ergebnis ............... " + value + "\n\n"; }
inline const std::string kSent = Verdict("Post verschickt.");
inline const std::string kAborted = Verdict("Post nicht verschickt (mit <ESC> abgebrochen).");
inline std::string NotSent(int attempts) {
  return Verdict("Post nicht verschickt (" + std::to_string(attempts) +
                 (attempts == 1 ? " Versuch erfolglos)." : " Versuche erfolglos)."));
}

inline std::string SortingLine(const std::string& fileDir) {
  return "Bewege Bin\x84rdateien nach " + fileDir + "\n";
}

// The start of every run: an empty line, the banner line and an empty line.
inline const std::string kBanner = "\n/\\/\\/\\ Ruvane v0.93/\\/\\/\\ \n\n";

// The banner and the lines that show the server and the two directories.
inline std::string PathLines(const std::string& server, const std::string& xp, const std::string& bt) {
  return kBanner + "Netzanruf bei .......... " + server + "\n\n" + "Crosspoint-Pfad ........ " + xp + "\n" +
         "BinkleyTerm-Pfad ....... " + bt + "\n\n";
}

inline std::string Fatal(const std::string& message) { return "\nFataler Fehler: " + message + " <Taste>\n"; }

// The built program with these words, environment and working directory.
inline RunResult Launch(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                        const std::string& cwd) {
  RunOptions o;
  o.args = args;
  o.env = env;
  o.cwd = cwd;
  o.timeoutSeconds = 30;
  return RunRuvane(o);
}

inline std::string StandinScript() {
  return ReadFile(std::string(RUVANE_SOURCE_DIR) + "/tests/support/standin-mailer.sh");
}

inline std::string Canonical(const std::string& p) {
  std::error_code ec;
  auto c = std::filesystem::canonical(p, ec);
  return ec ? p : c.string();
}

// Lines of a CR LF file, without their line ends.
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// Lines of console output (LF), without their line ends.
inline std::vector<std::string> OutLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// The lines after the first line that begins with `heading`, sorted, without
// an empty last line: the sorting's lines follow the directory's own order.
inline std::vector<std::string> SortedLinesAfter(const std::string& out, const std::string& heading) {
  std::size_t pos = out.find(heading);
  if (pos == std::string::npos) return {"<no line " + heading + ">"};
  std::vector<std::string> lines = OutLines(out.substr(pos));
  lines.erase(lines.begin());
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct Site {
  TempDir tmp;
  std::string home = tmp / "home";
  std::string xp = tmp / "xp";
  std::string bt = tmp / "bt";
  std::string in = tmp / "in";
  std::string out = tmp / "out";
  std::string files = tmp / "files";
  std::string temp = tmp / "temp";
  std::string log = tmp / "log";

  // Keys of the box file and of XPOINT.CFG; a test changes them before Start.
  std::map<std::string, std::string> box;
  std::map<std::string, std::string> xpoint;
  // Environment on top of RUVANE_HOME and STANDIN_LOG.
  std::map<std::string, std::string> env;
  std::string wrapper;  // a program the run goes through (RunOptions::wrapper)
  int boxMode = 0644;   // permission bits of the box file
  std::string lineEnd = "\r\n";  // of the box file and XPOINT.CFG
  std::vector<std::string> args;

  Site() {
    for (const auto& d : {home, xp, bt, in, out, files, temp}) MakeDir(d);
    WriteFile(xp + "/XP.EXE", "");
    WriteFile(bt + "/BT32.EXE", StandinScript(), 0755);
    box = {{"USERNAME", "Test User"}, {"BOXNAME", "2:240/5"},  {"POINTNAME", "7"},
           {"TELEFON", "111"},        {"PASSWORT", "pw"},      {"PORT", "1"},
           {"BAUD", "38400"},         {"REDIALMAX", "3"},      {"REDIALWAIT", "1"},
           {"SYSOPINFILE", in},       {"SYSOPOUTFILE", out}};
    xpoint = {{"FILEDIR", files}, {"TEMPDIR", temp}, {"COM1-INIT", "ATZ"}, {"COM1-DIAL", "ATDT"}};
    args = {"2:240/5", xp, bt};
  }

  std::string Flow() const { return out + "/00F00005.CLO"; }

  void Install() const {
    std::string b, x;
    for (const auto& [k, v] : box) b += k + "=" + v + lineEnd;
    for (const auto& [k, v] : xpoint) x += k + "=" + v + lineEnd;
    WriteFile(xp + "/02400005.BFG", b, boxMode);
    WriteFile(xp + "/XPOINT.CFG", x);
  }

  RunResult Start(const std::string& input = "") const { return RunRuvane(Options(input)); }

  // What Start runs with, for a test that changes more (installs the files).
  RunOptions Options(const std::string& input = "") const {
    Install();
    RunOptions o;
    o.args = args;
    o.cwd = tmp.path;
    o.input = input;
    o.env = env;
    o.wrapper = wrapper;
    o.env["RUVANE_HOME"] = home;
    o.env["STANDIN_LOG"] = log;
    o.timeoutSeconds = 60;
    return o;
  }

  // Number of mailer runs the stand-in recorded.
  int Attempts() const {
    std::string c = ReadFile(log + "/count");
    return c.empty() ? 0 : std::stoi(c);
  }
  // What the stand-in recorded for attempt n ("args", "cwd", "cfg", "mode").
  std::string Record(int n, const std::string& kind) const {
    return ReadFile(log + "/" + std::to_string(n) + "." + kind);
  }
};

// The output from the start line of the netcall on.
inline std::string NetcallPart(const std::string& out) {
  std::size_t pos = out.find(kStartLine);
  return pos == std::string::npos ? "<no start line in>" + out : out.substr(pos);
}

}  // namespace driver_tests
