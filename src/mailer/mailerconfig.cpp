// The mailer configuration RUVANE.TMP: everything BinkleyTerm needs for one
// dialling attempt, written afresh before each attempt.

#include "mailer/mailerconfig.h"

#include "config/text.h"
#include "console/fatal.h"
#include "console/setuphint.h"
#include "fileio/handlefile.h"
#include "fileio/paths.h"
#include "ruvane_version.h"

namespace {

const char kWriteFailed[] = "Datei RUVANE.TMP kann nicht geschrieben werden.";

// One line of the file: keyword and value, cut after 255 characters. The text
// handed on carries no cut mark, since a cut line is meant to be written as it is.
Str ConfigLine(const char* keyword, const Str& value) {
  Str line = Str(keyword) + value;
  return Str(line.view());
}

}  // namespace

Str MailerConfigPath() { return JoinPath(ProgramDir(), "RUVANE.TMP", ""); }

void RemoveMailerConfigLeftovers() { RemoveLeftoverReplacements(MailerConfigPath()); }

void WriteMailerConfig(const BoxConfig& cfg, const Str& phone) {
  const Str path = MailerConfigPath();
  // It holds the session password: written beside the old one and put in its
  // place only when complete, so that nothing is ever written through a link
  // at its name and the mailer never reads half of it.
  FileHandle h = 0;
  if (CreateReplacement(h, path) != NO_ERROR) {
    // A fatal error then names the variable that sets another program
    // directory (RUVANE_HOME) on standard error.
    NoteUnwritableProgramDir(ProgramDir());
    FatalError(kWriteFailed);
  }

  // A mailer that gets half a configuration could call with the wrong settings;
  // so a line that does not reach the file ends the program like a failed close.
  APIRET rc = NO_ERROR;
  auto put = [&](const Str& line) {
    if (rc == NO_ERROR) rc = WriteLine(h, line);
  };

  Str addresses = cfg.Addresses;
  while (!addresses.empty()) put(ConfigLine("Address ", ExtractToken(addresses, ' ')));
  put(ConfigLine("BossPhone ", phone));
  put(ConfigLine("BossPwd ", cfg.Password));
  put(ConfigLine("NetFile ", cfg.InboundDir));
  put(ConfigLine("Hold ", cfg.OutboundDir));
  put(ConfigLine("Sysop ", cfg.UserName));
  put(ConfigLine("System " RUVANE_TITLE, ""));
  put(ConfigLine("Init ", cfg.ModemInit));
  put(ConfigLine("Port ", DecStr(cfg.Port)));
  put(ConfigLine("Baud ", DecStr(cfg.Baud)));
  put(ConfigLine("Flags ", cfg.TempDir));
  put(ConfigLine("StatusLog ", JoinPath(cfg.TempDir, "BINKLEY", ".LOG")));
  put(ConfigLine("Prefix ", cfg.DialPrefix));
  if (cfg.RedialWait <= 5) {
    put(ConfigLine("PollTries ", Dec4(cfg.RedialMax)));
  } else {
    put(ConfigLine("PollTries 1", ""));
  }
  put(ConfigLine("Include ", JoinPath(ProgramDir(), "RUVANE.INI", "")));

  if (rc != NO_ERROR) {
    DiscardReplacement(h);
    FatalError(kWriteFailed);
  }
  // Written anew before every attempt, so only the replacement in one step
  // matters, not that it outlives a crash: no sync. After a crash the name
  // holds the old file or the new one in part, and the next attempt's write
  // replaces it before the mailer runs.
  if (CommitReplacementNoSync(h) != NO_ERROR) FatalError(kWriteFailed);
}
