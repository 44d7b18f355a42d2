#pragma once
// How a call went, judged from binkd's log: the verdict, its exit code and the
// line that explains it.

#include <string>
#include <string_view>

#include "exitcodes.h"

namespace btbinkd {

// How the call went, judged from binkd's log.
struct Verdict {
  ExitCode Code = kNodeBusy;
  std::string Reason;     // binkd's words for the failure ("Connection refused"), "" for none
  bool Unsecure = false;  // the boss took the session as one without password
};

// Judges the part of binkd's log that this call wrote. `boss` is the boss's
// address as binkd writes it ("2:240/5"). Only the lines that binkd writes
// about its own work count: binkd logs the remote's texts (M_NUL) under the
// mark '-', so no line of that mark is looked at; the remote's words after
// binkd's own "rerror: " or "got M_BSY: " give the cause, never the verdict.
Verdict JudgeCall(std::string_view log, const std::string& boss);

// What the verdict line names besides binkd's words.
struct CallFacts {
  std::string BoxFile;  // the boss's box file, "02400005.BFG"
  std::string LogFile;  // binkd's log, as the user finds it
  std::string Host;     // the boss's host and port as called
  unsigned Port = 0;
};
// The last line of a call for the user, without the "bt-binkd: ":
//   "the boss refused the session password (Bad password): check PASSWORT in
//    the box file 02400005.BFG (exit code 7)"
// It names the setting to look at, or the log where the details are.
std::string VerdictLine(const Verdict& verdict, const CallFacts& facts);
// The warning for a session that the boss took as unsecure although the point
// has a password (the boss does not know it).
std::string UnsecureWarning(const CallFacts& facts);

}  // namespace btbinkd
