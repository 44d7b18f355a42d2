#pragma once
// The frame of a mailer adapter: the program that ruvane starts in
// BinkleyTerm's place, `<adapter> mail config <file>` for a call and
// `<adapter> --check mail config <file>` for the checks of one.
//
// The frame reads the command line (--help, --version, --check, the guard of
// the child session), reads the mailer configuration and says the checks'
// lines; the adapter makes the call, or the rest of the checks, from the
// settings. Its usage text carries the mark by which ruvane --check knows
// that it may start the program, so every adapter built on the frame holds it.

#include <string>

#include "adaptername.h"
#include "exitcodes.h"
#include "mailerconfig.h"

namespace btbinkd {

// The checks before a call. In a call, a fault is said on standard error and
// ends the call; with --check every check gives one line on standard output,
// "ok: <what>" or "not ok: <fault>", and the run goes on to the next.
struct Checks {
  bool only = false;  // --check: report, call nobody
  bool failed = false;
  // Whether the run may go on (always with --check).
  bool Note(bool ok, const std::string& what, const std::string& fault, const std::string& hint = "");
};

// A value of the mailer configuration (code page 850) as the user reads it.
std::string Shown(const std::string& value);

// Says the exit code's line, "<text> (exit code N)", and returns the code.
ExitCode Finish(ExitCode code);
// Says `why`, then the line of kConfigError.
ExitCode ConfigError(const std::string& why);
// The exit status of a run that ends early with `code`: a check run ends with
// its lines and its status alone (kConfigError when a check failed, else
// kSessionOk), a call says the code's line (Finish).
int StopRun(const Checks& checks, ExitCode code);

// What an adapter gives the frame.
struct MailerAdapter {
  // Its usage text up to the paragraph of the mark, which the frame adds with
  // the pointer to its manual page; it ends with an empty line.
  const char* Usage = "";
  // The call (or with checks.only the rest of the checks) once the mailer
  // configuration is read; returns the exit status.
  int (*Run)(Checks& checks, const MailerSettings& settings) = nullptr;
};

// Whether the box says ExtFidoFNames=J, so that a bundle's extension may end
// in any character (fidonet::IsMailName): ruvane hands the setting to the
// mailer it runs in fidonet::kExtFidoFNamesVariable. False when it is unset.
bool ExtFidoFNamesOfBox();

// The adapter's run from its command line to its exit status.
int RunAdapter(int argc, char** argv, const MailerAdapter& adapter);

}  // namespace btbinkd
