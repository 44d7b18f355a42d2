// The host part of bt-binkd: its command line, the steps of a call in order,
// and the run of binkd as a session.

#include "host.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "call.h"
#include "hostcheck.h"
#include "hostdirs.h"
#include "hostfiles.h"
#include "mailerconfig.h"
#include "platform/codepage.h"
#include "platform/hostpath.h"
#include "platform/process.h"
#include "ruvane_version.h"
#include "session.h"

namespace btbinkd {
namespace {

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
    "\n"
    "It carries the mark " RUVANE_MAILER_ADAPTER_MARK
    ", by which ruvane --check\n"
    "knows that it may start it.\n"
    "\n"
    "See bt-binkd(1).\n";

// Runs binkd once as a session, until it has ended.
SessionResult RunSession(const std::string& binkd, const std::string& config, const NumberStyle& numbers) {
  BinkdSession session;
  if (!StartSession(session, binkd, config, numbers)) return session.result;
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

// The words after the options: "mail config <file>", in any case. False when
// the command line has not that form.
bool ReadCommandWords(int at, Str& configArg) {
  std::string w1 = CommandWord(at).str(), w2 = CommandWord(at + 1).str();
  for (char& c : w1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : w2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  configArg = CommandWord(at + 2);
  return w1 == "MAIL" && w2 == "CONFIG" && !configArg.empty();
}

// The guard's process group: decimal digits alone, else 0 (refused).
long long GuardGroupWord(std::string_view word) {
  long long n = 0;
  if (word.empty() || word.size() > 9) return 0;
  for (char c : word) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::string Shown(const std::string& value) { return Printable(Cp850ToHost(value)); }

ExitCode Finish(ExitCode code) {
  Say(std::string(ExitCodeText(code)) + " (exit code " + std::to_string(static_cast<int>(code)) + ")");
  return code;
}

ExitCode ConfigError(const std::string& why) {
  Say(why);
  return Finish(kConfigError);
}

bool Checks::Note(bool ok, const std::string& what, const std::string& fault, const std::string& hint) {
  if (!ok) failed = true;
  if (only) {
    const std::string line = ok ? "ok: " + what : "not ok: " + fault + (hint.empty() ? "" : "; " + hint);
    std::printf("%s\n", Printable(line).c_str());
    return true;
  }
  if (!ok) {
    Say(fault);
    if (!hint.empty()) Say(hint);
  }
  return ok;
}

int RunBtBinkd(int argc, char** argv) {
  // The guard that a call starts beside binkd must outlive a killed bt-binkd:
  // it takes nothing else from the command line.
  if (argc == 3 && std::string_view(argv[1]) == "--guard") return GuardBinkdGroup(GuardGroupWord(argv[2]));
  // No call outlives the program that started it: when ruvane is killed, even
  // with SIGKILL, bt-binkd gets SIGTERM and ends binkd as on any stop.
  StopWithParent();
  InitProcess(argc, argv);
  const std::string option = CommandWord(1).str();
  if (option == "--help") {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : kConfigError;
  }
  if (option == "--version") {
    std::printf("bt-binkd v%s\n", RUVANE_VERSION);
    return std::fflush(stdout) == 0 ? 0 : kConfigError;
  }
  Checks checks;
  checks.only = option == "--check";
  // A check run ends with its lines and exit status alone.
  auto stop = [&checks](ExitCode code) -> int {
    if (checks.only) return checks.failed ? kConfigError : kSessionOk;
    return Finish(code);
  };
  Str configArg;
  if (!ReadCommandWords(checks.only ? 2 : 1, configArg)) {
    std::fprintf(stderr, "%s", kUsage);
    return kConfigError;
  }

  std::string configPath, text;
  const bool readable = ToHostPath(configArg, configPath) == 0 && ReadWhole(configPath, text);
  if (!checks.Note(readable, "the mailer configuration " + Shown(configArg.str()),
                   "cannot read the mailer configuration " + Shown(configArg.str())) ||
      !readable)
    return stop(kConfigError);
  MailerSettings s = ParseMailerConfig(text);
  CallPlan plan;
  // The reason may quote a setting: shown as the user reads it, controls as '?'.
  const std::string why = PlanCall(s, plan);
  const bool planned = why.empty();
  if (!checks.Note(planned,
                   "the boss " + FormatFtnAddress5D(plan.Boss) + " at " + Shown(HostPortText(plan.Host, plan.Port)),
                   Shown(why)))
    return stop(kConfigError);

  for (const std::string& a : plan.Ignored) {
    if (checks.only)
      checks.Note(false, "", "the Address " + Shown(a) + " is no FidoNet address; the call leaves it out");
    else Say("ignoring the address " + Shown(a));
  }

  PreparedCall prepared;
  if (!PrepareCall(checks, s, plan, prepared)) return stop(kConfigError);
  if (checks.only) return CheckCall(checks, plan, planned, prepared.PathsOk && planned, prepared.Partial);
  return MakeCall(s, plan, prepared);
}

}  // namespace btbinkd
