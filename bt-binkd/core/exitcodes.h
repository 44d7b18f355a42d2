#pragma once
// The exit codes of a mailer adapter, which ruvane shows in its result line,
// and the line that explains each.

namespace btbinkd {

// Exit codes of bt-binkd. ruvane shows them in its result line.
enum ExitCode : int {
  kSessionOk = 0,           // binkd reported a good session with the boss
  kConfigError = 1,         // the mailer configuration or binkd's configuration is unusable
  kSessionFailed = 2,       // connected, but the session broke off
  kNoConnection = 3,        // the boss could not be reached (for another reason than below)
  kNodeBusy = 4,            // the boss is busy: another mailer holds its busy flag, or it says so
  kBinkdNotRun = 5,         // binkd is missing, could not be started, or was ended by a signal
  kCallBrokenOff = 6,       // the user ended the call with Esc
  kPasswordRefused = 7,     // the boss refused the session password
  kTooManyCallers = 8,      // the boss takes no more callers now
  kNoAnswer = 9,            // the boss did not answer within the time
  kHostNotFound = 10,       // the boss's host name was not found
  kConnectionRefused = 11,  // the boss's host refused the connection
};

// A line for the user that explains an exit code.
const char* ExitCodeText(ExitCode code);

}  // namespace btbinkd
