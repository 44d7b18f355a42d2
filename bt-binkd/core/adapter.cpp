// The frame of a mailer adapter: its command line, the mailer configuration
// read, the checks' lines.

#include "adapter.h"

#include <cstdio>
#include <string_view>

#include "fidonet/ascii.h"
#include "fidonet/names.h"
#include "hostfiles.h"
#include "platform/codepage.h"
#include "platform/hostpath.h"
#include "platform/process.h"
#include "progress.h"
#include "ruvane_version.h"
#include "session.h"

namespace btbinkd {
namespace {

// The end of every adapter's usage text. It carries the mark in its bytes, so
// that ruvane --check finds it in the program's file.
const char kMarkParagraph[] = "It carries the mark " RUVANE_MAILER_ADAPTER_MARK
                              ", by which ruvane --check\n"
                              "knows that it may start it.\n"
                              "\n";

std::string UsageText(const MailerAdapter& adapter) {
  return std::string(adapter.Usage) + kMarkParagraph + "See " + kAdapterName + "(1).\n";
}

// The words after the options: "mail config <file>", in any case. False when
// the command line has not that form.
bool ReadCommandWords(int at, Str& configArg) {
  // ASCII case, whatever the locale: toupper would turn a Turkish locale's
  // "i" into another letter than "I".
  configArg = CommandWord(at + 2);
  return fidonet::SameAsUpper(CommandWord(at).view(), "MAIL") &&
         fidonet::SameAsUpper(CommandWord(at + 1).view(), "CONFIG") && !configArg.empty();
}

// The guard's process group: decimal digits alone, else 0 (refused).
long long GuardGroupWord(std::string_view word) {
  std::size_t pos = 0;
  unsigned long long n = 0;
  if (word.size() > 9 || !ReadCount(word, pos, n) || pos != word.size()) return 0;
  return static_cast<long long>(n);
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

int StopRun(const Checks& checks, ExitCode code) {
  if (checks.only) return checks.failed ? kConfigError : kSessionOk;
  return Finish(code);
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

bool ExtFidoFNamesOfBox() { return fidonet::ExtFidoFNamesSet(EnvVar(fidonet::kExtFidoFNamesVariable).view()); }

int RunAdapter(int argc, char** argv, const MailerAdapter& adapter) {
  // The guard that a call starts beside its mailer must outlive a killed
  // adapter: it takes nothing else from the command line.
  if (argc == 3 && std::string_view(argv[1]) == "--guard") return GuardChildGroup(GuardGroupWord(argv[2]));
  // No call outlives the program that started it: when ruvane is killed, even
  // with SIGKILL, the adapter gets SIGTERM and ends its mailer as on any stop.
  StopWithParent();
  InitProcess(argc, argv);
  const std::string option = CommandWord(1).str();
  if (option == "--help") {
    std::fputs(UsageText(adapter).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kConfigError;
  }
  if (option == "--version") {
    std::printf("%s v%s\n", kAdapterName, RUVANE_VERSION);
    return std::fflush(stdout) == 0 ? 0 : kConfigError;
  }
  Checks checks;
  checks.only = option == "--check";
  Str configArg;
  if (!ReadCommandWords(checks.only ? 2 : 1, configArg)) {
    std::fprintf(stderr, "%s", UsageText(adapter).c_str());
    return kConfigError;
  }

  std::string configPath, text;
  const bool readable = ToHostPath(configArg, configPath) == 0 && ReadWhole(configPath, text);
  if (!checks.Note(readable, "the mailer configuration " + Shown(configArg.str()),
                   "cannot read the mailer configuration " + Shown(configArg.str())) ||
      !readable)
    return StopRun(checks, kConfigError);
  return adapter.Run(checks, ParseMailerConfig(text));
}

}  // namespace btbinkd
