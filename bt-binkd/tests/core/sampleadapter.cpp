// A second mailer adapter built on the core alone, as another mailer would
// have one. Its "mailer" is /bin/echo, which says the boss's address; its one
// check of its own says which address the settings name. It shows what an
// adapter gets from the core by linking: the mark that ruvane --check looks
// for, the command line, --check's frame with the reading of the mailer
// configuration, and the child session with its guard and its reader.

#include <string>
#include <string_view>

#include "adapter.h"
#include "adaptername.h"
#include "mailerconfig.h"
#include "session.h"

namespace btbinkd {

const char kAdapterName[] = "sample-adapter";

namespace {

const char kUsage[] =
    "usage: sample-adapter mail config <file>\n"
    "       sample-adapter --check mail config <file>\n"
    "\n";

// The mailer's lines above the progress line, each as it ends.
OutputReader LineReader(std::string& pending) {
  OutputReader reader;
  reader.Feed = [&pending](std::string_view chunk) { pending.append(chunk); };
  reader.Show = [&pending](ChildSession& s, bool end, long long nowMs) {
    for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1))
      ShowAbove(s, pending.substr(0, eol));
    if (end && !pending.empty()) ShowAbove(s, pending);
    if (end) pending.clear();
    DrawProgress(s, nowMs, false);
  };
  return reader;
}

int RunSample(Checks& checks, const MailerSettings& s) {
  const bool named = !s.Addresses.empty();
  if (!checks.Note(named, "the settings name " + Shown(named ? s.Addresses[0] : ""), "the settings name no Address"))
    return StopRun(checks, kConfigError);
  if (checks.only) return StopRun(checks, kSessionOk);
  // System "quiet": a session without a reader, whose output is dropped.
  std::string pending;
  ChildSession session;
  if (s.System != "quiet") session.reader = LineReader(pending);
  if (!StartSession(session, "/bin/echo", {"echo", "hello from", s.Addresses[0]}, NumberStyle{}))
    return Finish(kBinkdNotRun);
  while (StepSession(session)) {
  }
  const SessionResult run = CloseSession(session);
  return Finish(ExitStatus(run) == 0 ? kSessionOk : kSessionFailed);
}

}  // namespace
}  // namespace btbinkd

int main(int argc, char** argv) {
  btbinkd::MailerAdapter adapter;
  adapter.Usage = btbinkd::kUsage;
  adapter.Run = btbinkd::RunSample;
  return btbinkd::RunAdapter(argc, argv, adapter);
}
