// The host part of bt-binkd: its command line, the steps of a call in order,
// and the run of binkd as a session.

#include "host.h"

#include <cstdint>
#include <string>
#include <vector>

#include "adapter.h"
#include "binkdconfig.h"
#include "binkdfiles.h"
#include "binkdsession.h"
#include "call.h"
#include "exitcodes.h"
#include "hostcheck.h"
#include "hostdirs.h"
#include "hostfiles.h"
#include "mailerconfig.h"
#include "progress.h"
#include "session.h"

namespace btbinkd {
namespace {

// The usage text up to the mark's paragraph, which the frame adds.
const char kUsage[] =
    "usage: bt-binkd mail config <file>\n"
    "       bt-binkd --check mail config <file>\n"
    "       bt-binkd --help | --version\n"
    "\n"
    "BinkleyTerm's part of ruvane's netcall, made with binkd: reads the mailer\n"
    "configuration <file> that ruvane wrote (RUVANE.TMP), writes binkd's\n"
    "configuration for this one call and runs binkd once.\n"
    "\n"
    "  --check    check everything the call needs without calling: the paths,\n"
    "             binkd, binkd's configuration, the boss's host name; one line\n"
    "             per check, exit status 0 when all is well, 1 otherwise\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n";

// Runs binkd once as a session, until it has ended.
SessionResult RunSession(const std::string& binkd, const std::string& config, const NumberStyle& numbers) {
  ChildSession session;
  BinkdConsole console;
  session.reader = BinkdConsoleReader(console);
  if (!StartSession(session, binkd, {"binkd", "-p", config}, numbers)) return session.result;
  while (StepSession(session)) {
  }
  return CloseSession(session);
}

// What goes with the call: binkd reads its configuration once, at its start,
// so the copy of the password goes, and so does a fresh directory for partial
// files that stayed empty.
struct Leftovers {
  std::string config, dir;
  ~Leftovers() {
    if (!config.empty()) RemoveFile(config);
    if (!dir.empty()) RemoveEmptyDir(dir);
  }
};

// The call itself, once the paths are checked: binkd's configuration written,
// stale busy flags cleared, the flow files in host form, binkd run, the report.
int MakeCall(const MailerSettings& s, CallPlan& plan, const PreparedCall& prepared) {
  bool freshPartial = false;
  plan.TempInbound = PartialFilesDir(prepared.Partial, freshPartial);
  if (plan.TempInbound.empty()) return ConfigError("cannot create a private directory beside " + prepared.Partial);

  if (std::string why = UnwritableValue(plan); !why.empty())
    return ConfigError("binkd's configuration cannot hold the value: " + why);
  // One bt-binkd at a time tidies this directory: what a killed run left there
  // (a configuration with the password, under the name of a write that never
  // finished) is removed under that lock.
  const std::string& work = prepared.Work;
  const DirLock lock(work);
  if (lock.held) RemoveLeftoverFiles(work, "bt-binkd.cfg");
  // The log stays bounded: at its size limit it becomes the one old log.
  RotateLog(plan.LogFile, kLogRotateBytes);
  // binkd's percent lines only feed the progress line.
  plan.Percents = DrawsProgress();
  std::string binkdConfig = WriteSecret(work + "/bt-binkd.cfg", BuildBinkdConfig(plan));
  if (binkdConfig.empty()) return ConfigError("cannot write " + Printable(work) + "/bt-binkd.cfg");
  const Leftovers leftovers{binkdConfig, freshPartial ? plan.TempInbound : ""};

  if (std::string busy; !ClearStaleBusyFlags(plan.Outbound, plan.Boss, true, busy)) {
    Say(busy);
    return Finish(kNodeBusy);
  }

  std::string binkd = FindBinkd();
  if (binkd.empty()) {
    Say("binkd is not installed (Debian: apt-get install binkd)");
    return Finish(kBinkdNotRun);
  }

  // ruvane named the outgoing files in code page 850; binkd needs their host names.
  for (const std::string& l : FlowFilesOnHost(plan.Outbound, OutboundBase(plan.Boss))) Say(l);

  CallReport report;
  report.Plan = &plan;
  report.IncludeAsWritten = s.Include;
  // The names asked for, read now: binkd deletes the request file once sent.
  report.RequestName = FindRequestFile(plan.Outbound, plan.Boss);
  if (std::string req; !report.RequestName.empty() && ReadWhole(plan.Outbound + "/" + report.RequestName, req))
    report.Requests = RequestedNames(req);
  // A time of this call's own, so that the boss takes it even when it still
  // holds the request file of an earlier call.
  const std::int64_t requestTime =
      report.RequestName.empty() ? 0 : FreshenRequestFile(plan.Outbound + "/" + report.RequestName);
  report.LogStart = FileSize(plan.LogFile);
  report.Numbers = LocaleNumbers();
  // Which received names are mail, as ruvane's sorting takes them.
  report.ExtFidoFNames = ExtFidoFNamesOfBox();
  const std::vector<std::string> flowFiles = FlowFileNames(plan.Outbound, OutboundBase(plan.Boss));
  Say("calling " + FormatFtnAddress(plan.Boss) + " at " + Shown(HostPortText(plan.Host, plan.Port)));
  const std::int64_t started = NowSeconds();
  const SessionResult run = RunSession(binkd, binkdConfig, report.Numbers);
  if (run.status == -1) {
    Say("cannot start " + binkd);
    return Finish(kBinkdNotRun);
  }
  // binkd ended by SIGTERM (bt-binkd's stop on Esc, Ctrl-C or a stopping
  // signal, or anyone's) may have written the last buffer of a file it
  // received twice: what it wrote in this call goes back to a safe size
  // before any call resumes it.
  if (run.stopSignal != 0 || run.escape || LogSaysSignal(plan.LogFile, report.LogStart))
    for (const std::string& l : CutPartialFiles(plan.TempInbound, started)) Say(l);
  // binkd's poll flag beside ruvane's flow file, and the empty outbounds of
  // other domains, would stay in the outbound for good.
  TidyOutbound(plan.Outbound, OutboundBase(plan.Boss), flowFiles, OtherDomains(plan));
  if (requestTime != 0) WaitPastSecond(requestTime);
  return ReportCall(report, run);
}

// The call, or the rest of --check, once the frame has read the mailer
// configuration.
int RunCall(Checks& checks, const MailerSettings& s) {
  CallPlan plan;
  // The reason may quote a setting: shown as the user reads it, controls as '?'.
  const std::string why = PlanCall(s, plan);
  const bool planned = why.empty();
  if (!checks.Note(planned,
                   "the boss " + FormatFtnAddress5D(plan.Boss) + " at " + Shown(HostPortText(plan.Host, plan.Port)),
                   Shown(why)))
    return StopRun(checks, kConfigError);

  for (const std::string& a : plan.Ignored) {
    if (checks.only)
      checks.Note(false, "", "the Address " + Shown(a) + " is no FidoNet address; the call leaves it out");
    else Say("ignoring the address " + Shown(a));
  }

  PreparedCall prepared;
  if (!PrepareCall(checks, s, plan, prepared)) return StopRun(checks, kConfigError);
  if (checks.only) return CheckCall(checks, plan, planned, prepared.PathsOk && planned, prepared.Partial);
  return MakeCall(s, plan, prepared);
}

}  // namespace

int RunBtBinkd(int argc, char** argv) {
  MailerAdapter adapter;
  adapter.Usage = kUsage;
  adapter.Run = RunCall;
  return RunAdapter(argc, argv, adapter);
}

}  // namespace btbinkd
