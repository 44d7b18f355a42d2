// The report after binkd has ended: the summary from its log, the warnings, and
// the verdict with its exit code.

#include "binkdconfig.h"
#include "binkdfiles.h"
#include "binkdlog.h"
#include "call.h"
#include "exitcodes.h"
#include "hostdirs.h"
#include "hostfiles.h"
#include "mailerconfig.h"
#include "progress.h"
#include "signals.h"
#include "summary.h"
#include "verdict.h"

namespace btbinkd {

// Gives the number from the last "got signal #" line that stands under the mark '!', since each
// match starts again from 0; the result is 0 when the log has no such line.
int LoggedSignal(std::string_view log) {
  const std::string_view key = "got signal #";
  int sig = 0;
  std::size_t pos = 0;
  char mark = ' ';
  std::string_view text;
  while (NextLogLine(log, pos, mark, text)) {
    if (mark != '!' || text.substr(0, key.size()) != key) continue;
    sig = 0;
    // The bound is tested before each digit, so the number stays below 10000 and cannot overflow:
    // "15" gives 1, then 15, while "99999" stops at 9999.
    for (std::size_t i = key.size(); i < text.size() && text[i] >= '0' && text[i] <= '9' && sig < 1000; ++i)
      sig = sig * 10 + (text[i] - '0');
  }
  return sig;
}

// With a.zip going out and b.pkt coming in, the line reads "call broken off with Esc while sending
// a.zip and receiving b.pkt", followed by both notes on what happens next. `session` is used only
// when no file was under way.
std::string EscapeLine(const std::vector<Transfer>& underWay, const char* session) {
  std::string sending, receiving;
  for (const Transfer& t : underWay) {
    std::string& list = t.Sending ? sending : receiving;
    list += (list.empty() ? "" : ", ") + Printable(NetNameBytes(t.Name));
  }
  std::string line = "call broken off with Esc";
  if (sending.empty() && receiving.empty()) return line + "; " + session;
  line += " while ";
  if (!sending.empty()) line += "sending " + sending;
  if (!sending.empty() && !receiving.empty()) line += " and ";
  if (!receiving.empty()) line += "receiving " + receiving;
  if (!sending.empty()) line += "; unsent files go with the next call";
  if (!receiving.empty()) line += "; partly received files wait for the next call";
  return line;
}

// The whole message must equal `text`. Lines under '-' are passed over because the remote's own
// texts stand there, and the same words from the remote must not count.
bool LogSays(std::string_view log, std::string_view text) {
  std::size_t pos = 0;
  char mark = ' ';
  std::string_view msg;
  while (NextLogLine(log, pos, mark, msg))
    if (mark != '-' && msg == text) return true;
  return false;
}

// Prints the summary and warnings first, then settles the exit code by the first cause that
// applies: Esc, a signal, a failing exit status, a missing log, and last the verdict read from the
// log.
ExitCode ReportCall(const CallReport& call, const SessionResult& run) {
  const CallPlan& plan = *call.Plan;
  const std::string boss = FormatFtnAddress(plan.Boss);
  std::string log;
  const bool haveLog = ReadWhole(plan.LogFile, log, call.LogStart);
  Verdict verdict;
  // Stays in force when the log cannot be read, so `complete` is then false.
  verdict.Code = kBinkdNotRun;
  if (haveLog) verdict = JudgeCall(log, boss);
  const bool complete = verdict.Code == kSessionOk;
  CallSummary summary = SummarizeLog(log, call.RequestName);
  // Must run before the summary is printed: it drops partly received files that are not held on
  // disk and may add to the byte total.
  ConfirmPartly(summary, HeldPartialFiles(plan.TempInbound));
  SayLines(SummaryLines(summary, call.Requests, complete, run.durationMs, call.Numbers, call.ExtFidoFNames));
  CallFacts facts;
  facts.BoxFile = BoxFileName(plan.Boss);
  facts.LogFile = plan.LogFile;
  facts.Host = plan.Host;
  facts.Port = plan.Port;
  if (verdict.Unsecure && !plan.Password.empty()) Say(UnsecureWarning(facts));
  if (haveLog && !plan.Password.empty() && LogSays(log, "CRAM-MD5 is not supported by remote"))
    Say("the boss cannot do CRAM-MD5, so the password was not sent; to send it in plain text, put the line \"node " +
        FormatFtnAddress5D(plan.Boss) + " -nomd\" into " +
        (call.IncludeAsWritten.empty() ? std::string("RUVANE.INI") : Shown(call.IncludeAsWritten)));
  const char* session = complete ? "the session had completed" : "the session had not completed";

  // Tested before the signals, so a call ended with Esc keeps its own exit code however binkd
  // ended.
  if (run.escape) {
    Say(EscapeLine(run.underWay, session) + " (exit code " + std::to_string(static_cast<int>(kCallBrokenOff)) + ")");
    return kCallBrokenOff;
  }
  int signal = run.stopSignal;
  const bool ours = signal != 0;
  if (signal == 0) signal = TermSignal(run);
  // binkd catches the usual signals itself, logs them and ends with a failure.
  if (signal == 0 && ExitStatus(run) > 0) signal = LoggedSignal(log);
  // The exit code is the same even when the session had completed; only the text tells the
  // difference.
  if (signal != 0) {
    const std::string who = ours ? "the call was ended by " : "binkd was ended by ";
    Say(who + SignalCause(signal) + "; " + session + " (exit code " + std::to_string(static_cast<int>(kBinkdNotRun)) +
        ")");
    return kBinkdNotRun;
  }
  if (ExitStatus(run) != 0) return ConfigError("binkd refused its configuration (bt-binkd --check tells why)");
  if (!haveLog) {
    Say("binkd wrote no log to " + plan.LogFile);
    return Finish(kBinkdNotRun);
  }
  Say(VerdictLine(verdict, facts));
  return verdict.Code;
}

}  // namespace btbinkd
