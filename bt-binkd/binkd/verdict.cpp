// The portable part of bt-binkd that judges binkd's log: the verdict of a
// call, its exit code and the line that explains it.

#include "verdict.h"

#include "binkdlog.h"
#include "exitcodes.h"
#include "mailerconfig.h"
#include "progress.h"

namespace btbinkd {
namespace {

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool HasWord(std::string_view text, std::string_view word) { return LowerAscii(text).find(word) != std::string::npos; }

}  // namespace

Verdict JudgeCall(std::string_view log, const std::string& boss) {
  const std::string node = boss + "@";
  bool called = false, connected = false;
  Verdict v;
  // The first failure that binkd names is the cause; what follows it (the
  // session's end, files cut off) is its consequence.
  ExitCode cause = kSessionOk;
  std::string reason;
  auto note = [&](ExitCode code, std::string_view why) {
    if (cause != kSessionOk) return;
    cause = code;
    reason = std::string(why);
  };
  std::size_t pos = 0;
  char mark = ' ';
  std::string_view msg;
  while (NextLogLine(log, pos, mark, msg)) {
    if (mark == '-') continue;  // the remote's texts, and binkd's minor notes
    if (mark == '+' && StartsWith(msg, "call to " + node)) {
      called = true;
    } else if ((mark == ' ' && msg == "connected") || (mark == '+' && StartsWith(msg, "outgoing session with"))) {
      // An address of the host that failed before this one is no cause any more.
      if (!connected) {
        cause = kSessionOk;
        reason.clear();
      }
      connected = true;
    } else if (mark == '+' && StartsWith(msg, "done (to " + node)) {
      // A line cut before its result (binkd ended while writing it) is no success.
      const std::size_t comma = msg.find(',');
      if (comma != std::string_view::npos && StartsWith(msg.substr(comma), ", OK")) {
        v.Code = kSessionOk;
        return v;
      }
      v.Code = cause != kSessionOk ? cause : kSessionFailed;
      v.Reason = reason;
      return v;
    } else if (mark == '+' && StartsWith(msg, "getaddrinfo failed: ")) {
      // "getaddrinfo failed: Name or service not known (-2)": the words, not the number.
      std::string_view why = msg.substr(20);
      const std::size_t num = why.rfind(" (");
      if (num != std::string_view::npos && why.back() == ')') why = why.substr(0, num);
      note(kHostNotFound, why);
    } else if (mark == '?' || mark == '!') {
      if (StartsWith(msg, "rerror: ")) {
        const std::string_view why = msg.substr(8);
        note(HasWord(why, "password") ? kPasswordRefused : kSessionFailed, why);
      } else if (StartsWith(msg, "got M_BSY: ")) {
        const std::string_view why = msg.substr(11);
        note(HasWord(why, "too many") ? kTooManyCallers : kNodeBusy, why);
      } else if (msg == "timeout!") {
        note(kNoAnswer, msg);
      } else if (StartsWith(msg, "connection to " + node)) {
        const std::size_t at = msg.find(" failed: ");
        const std::string_view why = at == std::string_view::npos ? msg : msg.substr(at + 9);
        note(HasWord(why, "refused") ? kConnectionRefused : HasWord(why, "timed out") ? kNoAnswer : kNoConnection, why);
      } else if (msg == "Warning: remote set UNSECURE session") {
        v.Unsecure = true;
      } else if (called && !StartsWith(msg, "got signal")) {
        note(connected ? kSessionFailed : kNoConnection, msg);
      }
    }
  }
  v.Reason = reason;
  if (connected) v.Code = cause != kSessionOk && cause != kNoConnection ? cause : kSessionFailed;
  else if (called || cause != kSessionOk) v.Code = cause != kSessionOk ? cause : kNoConnection;
  else v.Code = kNodeBusy;
  return v;
}

std::string VerdictLine(const Verdict& v, const CallFacts& f) {
  const std::string why = v.Reason.empty() ? "" : " (" + Printable(v.Reason) + ")";
  const std::string where = "host " + Printable(f.Host) + " port " + std::to_string(f.Port);
  const std::string log = "; details in " + Printable(f.LogFile);
  const std::string telefon = "; check TELEFON in the box file " + f.BoxFile;
  std::string line;
  switch (v.Code) {
    case kSessionOk: line = ExitCodeText(v.Code); break;
    case kPasswordRefused:
      line = std::string(ExitCodeText(v.Code)) + why + ": check PASSWORT in the box file " + f.BoxFile;
      break;
    case kNodeBusy:
      line = v.Reason.empty() ? ExitCodeText(v.Code) : "the boss is busy" + why + "; try again later";
      break;
    case kTooManyCallers: line = std::string(ExitCodeText(v.Code)) + why + "; try again later"; break;
    case kNoAnswer: line = std::string(ExitCodeText(v.Code)) + " at " + where + why + log; break;
    case kHostNotFound: line = "the boss's host name " + Printable(f.Host) + " was not found" + why + telefon; break;
    case kConnectionRefused: line = std::string(ExitCodeText(v.Code)) + " at " + where + why + telefon; break;
    case kNoConnection: line = std::string(ExitCodeText(v.Code)) + " at " + where + why + log; break;
    default: line = std::string(ExitCodeText(v.Code)) + why + log; break;
  }
  return line + " (exit code " + std::to_string(static_cast<int>(v.Code)) + ")";
}

std::string UnsecureWarning(const CallFacts& f) {
  return "warning: the boss took the session as unsecure although PASSWORT in the box file " + f.BoxFile +
         " is set: the boss has no password for this point";
}

}  // namespace btbinkd
