// The preparing step of a call: every path of the mailer configuration checked
// and turned into a host path, for a call and for --check alike.

#include "binkdconfig.h"
#include "call.h"
#include "hostcheck.h"
#include "hostfiles.h"
#include "mailerconfig.h"
#include "platform/drives.h"
#include "progress.h"

namespace btbinkd {
namespace {

// The run of the path checks: a fault ends a call, a check run goes on to the
// next check.
struct PathChecks {
  Checks& checks;
  PathProbe probe;
  bool ok = true;
  // True when the call must end here.
  bool Fatal(bool passed) {
    ok = ok && passed;
    return !passed && !checks.only;
  }
};

// A path of the mailer configuration (OS/2 or Linux form) as a host path.
bool HostPath(const PathProbe& probe, const std::string& written, std::string& host) {
  host = SettingPath(written, probe);
  return !host.empty();
}

// A directory setting: no control character in it (a path cut at a NUL, or
// split at a line break, would name another place), and there.
bool DirCheck(PathChecks& p, const std::string& what, const std::string& written, std::string& host) {
  std::string fault;
  if (HoldsControl(written)) fault = what + " holds a control character: " + Shown(written);
  else if (written.empty() || !HostPath(p.probe, written, host) || !IsDir(host))
    fault = what + " does not exist: " + Shown(written);
  p.checks.Note(fault.empty(), what + " " + Shown(written), fault, fault.empty() ? "" : UnmappedDriveHint(written));
  return fault.empty();
}

bool ControlCheck(PathChecks& p, const std::string& what, const std::string& written) {
  const bool ok = !HoldsControl(written);
  if (!ok) p.checks.Note(false, "", what + " holds a control character: " + Shown(written));
  return ok;
}

// The flags directory (else the current one) is binkd's working directory.
// False when the call ends.
bool CheckWorkDir(PathChecks& p, const MailerSettings& s, std::string& work) {
  work = CurrentDir();
  bool found = true;
  if (s.Flags.empty())
    p.checks.Note(true, "no flags directory (Flags): the BinkleyTerm directory " + Printable(work), "");
  else if (p.Fatal(found = DirCheck(p, "the flags directory (Flags)", s.Flags, work))) return false;
  if (!found) return true;
  // binkd's configuration (with the password) and its busy flags live there:
  // a directory that others may write could hand them to someone else.
  const std::string where = s.Flags.empty() ? "the BinkleyTerm directory " + Printable(work)
                                            : "the flags directory (Flags) " + Shown(s.Flags);
  const std::string notOwn = NotYoursAlone(work);
  p.checks.Note(notOwn.empty(), where + " is yours alone",
                where + " " + notOwn + "; it would hold binkd's configuration with the password",
                "make it a directory of yours that only you may write (chmod go-w " + Printable(work) + ")");
  return !p.Fatal(notOwn.empty());
}

// binkd's log, and the user's settings file to include. False when the call ends.
bool CheckLogAndInclude(PathChecks& p, const MailerSettings& s, const std::string& work, CallPlan& plan) {
  if (s.StatusLog.empty() || !HostPath(p.probe, s.StatusLog, plan.LogFile)) plan.LogFile = work + "/BINKLEY.LOG";
  const bool logDir = IsDir(DirOf(plan.LogFile));
  p.checks.Note(logDir, "binkd's log " + Printable(plan.LogFile),
                "the directory of the status log (StatusLog) does not exist: " + Shown(s.StatusLog),
                logDir ? "" : UnmappedDriveHint(s.StatusLog));
  if (p.Fatal(logDir)) return false;
  std::string include;
  if (!s.Include.empty() && HostPath(p.probe, s.Include, include) && IsFile(include)) {
    // binkd does what the file says (its exec runs commands): only the user's own.
    const std::string notOwn = NotYoursAlone(include);
    p.checks.Note(notOwn.empty(), "the settings file (Include) " + Shown(s.Include) + ", included",
                  "the settings file (Include) " + Shown(s.Include) + " " + notOwn +
                      "; binkd would do what it says, so it is not included",
                  "make it a file of yours that only you may write (chmod go-w " + Printable(include) + ")");
    if (p.Fatal(notOwn.empty())) return false;
    plan.IncludeFile = include;
  } else {
    p.checks.Note(true, "no settings file (Include) " + Shown(s.Include) + ": nothing included", "");
  }
  return true;
}

// Flow files name their files in the form of the outbound directory as written
// (an OS/2 path, or a Linux path whose case differs from the disk's): binkd gets
// that prefix mapped to the real directory, then every drive, then "\" to "/".
void MapFlowPaths(const MailerSettings& s, CallPlan& plan) {
  if (s.Hold != plan.Outbound) plan.Translations.emplace_back(s.Hold, plan.Outbound);
  for (ULONG d = 1; d <= 26; ++d) {
    std::string root = DriveHostRoot(d);
    if (root.empty()) continue;
    if (root.back() != '/') root += '/';
    plan.Translations.emplace_back(std::string(1, static_cast<char>('A' + d - 1)) + ":\\", root);
  }
}

}  // namespace

bool PrepareCall(Checks& checks, const MailerSettings& s, CallPlan& plan, PreparedCall& prepared) {
  PathChecks p{checks, HostProbe()};
  if (p.Fatal(DirCheck(p, "the outbound directory (Hold)", s.Hold, plan.Outbound)) ||
      p.Fatal(DirCheck(p, "the inbound directory (NetFile)", s.NetFile, plan.Inbound)) ||
      p.Fatal(ControlCheck(p, "the status log (StatusLog)", s.StatusLog)) ||
      p.Fatal(ControlCheck(p, "the settings file (Include)", s.Include)))
    return false;
  if (!CheckWorkDir(p, s, prepared.Work) || !CheckLogAndInclude(p, s, prepared.Work, plan)) return false;
  MapFlowPaths(s, plan);
  // binkd moves a finished file from its temporary directory into the inbound by
  // renaming it and refuses a temporary directory on another file system. So it
  // lies beside the configuration when that is on the inbound's file system,
  // else in a hidden directory of the inbound (the sorting never visits one).
  prepared.Partial =
      SameFileSystem(prepared.Work, plan.Inbound) ? prepared.Work + "/bt-binkd.tmp" : plan.Inbound + "/.bt-binkd.tmp";
  prepared.PathsOk = p.ok;
  return true;
}

}  // namespace btbinkd
