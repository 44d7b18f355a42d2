// The exit codes of a mailer adapter and the line that explains each.

#include "exitcodes.h"

namespace btbinkd {

// The switch has no default, so a compiler that checks enum switches can point out a code added
// without its text. The texts are literals: the pointer stays valid and the caller frees nothing.
const char* ExitCodeText(ExitCode code) {
  switch (code) {
    case kSessionOk: return "session with the boss completed";
    case kConfigError: return "configuration error, no call made";
    case kSessionFailed: return "the session with the boss broke off";
    case kNoConnection: return "no connection to the boss";
    case kNodeBusy: return "no call made: the boss is busy (another mailer calls it)";
    case kBinkdNotRun: return "binkd could not be run";
    case kCallBrokenOff: return "call broken off with Esc";
    case kPasswordRefused: return "the boss refused the session password";
    case kTooManyCallers: return "the boss takes no more callers now";
    case kNoAnswer: return "the boss did not answer in time";
    case kHostNotFound: return "the boss's host name was not found";
    case kConnectionRefused: return "the boss's host refused the connection";
  }
  // Reached only by a number that no enumerator bears, such as 12; callers build a std::string
  // from the result, so it must not be null.
  return "unknown result";
}

}  // namespace btbinkd
