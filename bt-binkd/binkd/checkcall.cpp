// --check: the checks of a call that need binkd and the net.

#include <cstdlib>

#include "binkdconfig.h"
#include "call.h"
#include "exitcodes.h"
#include "hostcheck.h"
#include "hostdirs.h"
#include "hostfiles.h"
#include "progress.h"

namespace btbinkd {
namespace {

// binkd -d reads the configuration that the call would write, in the check's
// own private directory `dir`; the fault, "" when binkd takes it.
std::string BinkdReadsConfig(const std::string& binkd, CallPlan plan, const std::string& dir,
                             const std::string& partial) {
  const std::string own = UserVariant(partial);
  plan.TempInbound = PrivateDir(partial) ? partial : PrivateDir(own) ? own : dir;
  plan.LogFile = dir + "/BINKLEY.LOG";
  // binkd checks the form of the password, not its letters: the check's copy
  // keeps the characters that need escaping and hides the rest, so a killed
  // check leaves no secret behind.
  for (char& c : plan.Password)
    if (c != '"' && c != '\\' && c != '%' && c != ' ') c = 'x';
  std::string fault = UnwritableValue(plan);
  if (!fault.empty()) return "binkd's configuration cannot hold the value: " + fault;
  const std::string config = WriteNewFile(dir + "/bt-binkd.cfg.XXXXXX", BuildBinkdConfig(plan), 0600);
  if (config.empty()) return "cannot write binkd's configuration in " + Printable(dir);
  // binkd -d runs where the call's binkd would, for the relative paths of the
  // user's settings.
  const std::string refused = BinkdRefuses(binkd, config, plan.Password);
  if (!refused.empty()) return "binkd refuses the configuration that bt-binkd would write: " + refused;
  return "";
}

}  // namespace

int CheckCall(Checks& checks, CallPlan plan, bool planned, bool writable, const std::string& partial) {
  if (writable) {
    std::string busy;
    checks.Note(ClearStaleBusyFlags(plan.Outbound, plan.Boss, false, busy), "no busy flag of a running binkd",
                busy + " (try again later)");
  }
  const std::string binkd = FindBinkd();
  checks.Note(!binkd.empty(), "binkd " + Printable(binkd), "binkd is not installed (Debian: apt-get install binkd)");
  if (writable && !binkd.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/bt-binkd-check.XXXXXX";
    if (!MakeTempDir(dir)) {
      checks.Note(false, "", "cannot make a private directory for binkd's check in " + Printable(DirOf(dir)));
    } else {
      const std::string fault = BinkdReadsConfig(binkd, plan, dir, partial);
      checks.Note(fault.empty(), "binkd accepts the configuration that bt-binkd would write", fault);
      // Whatever binkd made there (its log, when it complained) goes too.
      RemoveDirWithFiles(dir);
    }
  }
  if (planned) {
    std::string why;
    // Asked first: the reason must be there before the line that names it is made.
    const bool resolves = HostResolves(plan.Host, plan.Port, why);
    checks.Note(resolves, "the boss's host name " + Printable(plan.Host) + " resolves",
                "the boss's host name " + Printable(plan.Host) + " does not resolve: " + Printable(why),
                "BossPhone comes from TELEFON in the boss's box file: the host name or address, with :port");
  }
  return checks.failed ? kConfigError : kSessionOk;
}

}  // namespace btbinkd
