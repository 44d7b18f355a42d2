// A second mailer adapter built on the core alone, as another mailer would
// have one: it makes no call, and its one check of its own says which boss
// the settings name. It shows what an adapter gets from the core by linking:
// the mark that ruvane --check looks for, the command line, and --check's
// frame with the reading of the mailer configuration.

#include "adapter.h"
#include "adaptername.h"
#include "mailerconfig.h"

namespace btbinkd {

const char kAdapterName[] = "sample-adapter";

namespace {

const char kUsage[] =
    "usage: sample-adapter mail config <file>\n"
    "       sample-adapter --check mail config <file>\n"
    "\n";

int RunSample(Checks& checks, const MailerSettings& s) {
  const bool named = !s.Addresses.empty();
  checks.Note(named, "the settings name " + Shown(named ? s.Addresses[0] : ""), "the settings name no Address");
  if (!checks.only) return ConfigError("the sample makes no call");
  return StopRun(checks, kSessionOk);
}

}  // namespace
}  // namespace btbinkd

int main(int argc, char** argv) {
  btbinkd::MailerAdapter adapter;
  adapter.Usage = btbinkd::kUsage;
  adapter.Run = btbinkd::RunSample;
  return btbinkd::RunAdapter(argc, argv, adapter);
}
