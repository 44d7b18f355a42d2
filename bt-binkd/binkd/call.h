#pragma once
// The steps of bt-binkd's run, from the mailer configuration to the exit code:
// the checks of the paths (one preparing step, for a call and for --check),
// the rest of --check, and the report after binkd has ended.

#include <string>
#include <string_view>
#include <vector>

#include "adapter.h"
#include "binkdconfig.h"
#include "exitcodes.h"
#include "mailerconfig.h"
#include "progress.h"
#include "session.h"

namespace btbinkd {

// What the preparing step found besides the plan's paths.
struct PreparedCall {
  std::string Work;     // binkd's working directory: the flags directory, else the current one
  std::string Partial;  // the usual directory for partly received files
  bool PathsOk = true;  // every path check passed (--check goes on after a fault)
};

// Checks the paths of the settings and puts them into the plan in host form:
// the outbound, inbound and flags directories, the status log, the settings
// file to include; the prefix mappings for the flow files; where partly
// received files go. False when a fault ends the call (never with --check).
bool PrepareCall(Checks& checks, const MailerSettings& s, CallPlan& plan, PreparedCall& prepared);

// The checks of a call that need binkd and the net, for --check: busy flags
// looked at (never removed), binkd found, the configuration that the call
// would write read by binkd itself (binkd -d, in a private directory that goes
// with the check), the boss's host name resolved. Returns the exit status.
int CheckCall(Checks& checks, CallPlan plan, bool planned, bool writable, const std::string& partial);

// What the call needs after binkd has ended, to report it.
struct CallReport {
  const CallPlan* Plan = nullptr;
  std::string IncludeAsWritten;       // the Include setting, "" for none
  std::string RequestName;            // the request file sent, "" for none
  std::vector<std::string> Requests;  // the names it asked for
  long long LogStart = 0;             // where this call's part of the log begins
  NumberStyle Numbers;
  bool ExtFidoFNames = false;  // the box's ExtFidoFNames, from ruvane (fidonet/names.h)
};
// Reads binkd's log from where the call began, says the summary, the warnings
// and the verdict, and returns the exit code.
ExitCode ReportCall(const CallReport& call, const SessionResult& run);

// The signal that binkd logged as the reason of its end ("! ... got signal #2."),
// 0 for none. Only binkd's own line of that mark counts, never the remote's text.
int LoggedSignal(std::string_view log);
// The line after Esc: what was under way when the call was broken off.
std::string EscapeLine(const std::vector<Transfer>& underWay, const char* session);
// True when binkd itself logged the line `text` (its text after mark, date and
// pid); the remote's texts, marked '-', never count.
bool LogSays(std::string_view log, std::string_view text);

}  // namespace btbinkd
