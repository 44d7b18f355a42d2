// The netcall sequence: preparation of the outbound files, the dialling attempts
// with their countdown, and the sorting of what came in.

#include <chrono>
#include <cstdint>

#include "config/boxconfig.h"
#include "console/console.h"
#include "console/fatal.h"
#include "console/setuphint.h"
#include "driver/driver.h"
#include "driver/runnable.h"
#include "fidonet/names.h"
#include "fileio/fileops.h"
#include "fileio/paths.h"
#include "fileio/program.h"
#include "mailer/flowfile.h"
#include "mailer/mailerconfig.h"
#include "mailer/requests.h"
#include "platform/process.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class WaitKey { kNone, kEsc, kBlank };

// Waits until `until`, acting on a key at once: Esc ends the calling, the blank
// ends the wait; when both come in one read, Esc wins. Other keys are ignored.
WaitKey WaitWithKeys(Clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return WaitKey::kNone;
    if (!AwaitKey(static_cast<int>(left))) continue;
    // Only the keys that are there now count, so that a keyboard that never
    // runs dry cannot stop the countdown.
    const Str keys = TakeWaitingKeys();
    WaitKey seen = WaitKey::kNone;
    for (char key : keys.view()) {
      if (key == kKeyEscape) {
        seen = WaitKey::kEsc;
      } else if (key == kKeyBlank && seen == WaitKey::kNone) {
        seen = WaitKey::kBlank;
      }
    }
    if (seen != WaitKey::kNone) return seen;
    // Only ignored keys: an input that delivers them without end (/dev/zero)
    // is looked at again after a pause short enough for a key to act at once.
    const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (pause > 0) Delay(static_cast<ULONG>(pause < 20 ? pause : 20));
  }
}

void WriteWaitLine(std::int16_t seconds) {
  WriteText("Warte ");
  WriteInt(seconds, 3);
  WriteText(
      " Sek. auf n\x84"
      "chsten Anruf... [Esc/Spc]");
  EndLine();
}

// The pause between two attempts; returns true when Esc ends the calling.
bool WaitForNextCall() {
  // The box value is unsigned; read as signed, 32768 and more mean no wait.
  std::int16_t countdown = static_cast<std::int16_t>(Run.Box.RedialWait);
  if (countdown <= 0) {
    // Without a countdown line the two line ends are as they always were.
    EndLine();
    EndLine();
    return false;
  }
  // On a terminal the line counts down, each second's line written over the
  // one before. A file, a pipe or the journal gets the wait as one line: a
  // line per second would fill a log with nothing but the clock.
  const bool overwrite = OutputIsTerminal();
  if (!overwrite) WriteWaitLine(countdown);
  // The seconds are counted from the start, so that the time spent writing
  // and reading keys does not make the wait longer.
  const Clock::time_point start = Clock::now();
  bool abort = false;
  for (std::int16_t second = 0; countdown > 0; ++second, --countdown) {
    if (overwrite) {
      WriteWaitLine(countdown);
      // Cursor up onto the line just written, so that the next one overwrites it.
      WriteChar(kKeyEscape);
      WriteText("[A");
    }
    EndOutput();
    const WaitKey key = WaitWithKeys(start + std::chrono::seconds(second + 1));
    if (key == WaitKey::kEsc) abort = true;
    if (key != WaitKey::kNone) break;
  }
  // Past the last line of the countdown (on a terminal the cursor is still on
  // it; elsewhere it is past it already), and one empty line.
  if (overwrite) EndLine();
  EndLine();
  return abort;
}

// The verdict after the last attempt: whether the mail went out. Only the
// flow file tells; the mailer's codes above say nothing to this line.
void WriteVerdict(bool sent, bool aborted, std::int16_t attempts) {
  WriteText("Ergebnis ............... ");
  if (sent) {
    WriteText("Post verschickt.");
  } else if (aborted) {
    WriteText("Post nicht verschickt (mit <ESC> abgebrochen).");
  } else {
    WriteText("Post nicht verschickt (");
    WriteInt(attempts);
    WriteText(attempts == 1 ? " Versuch erfolglos)." : " Versuche erfolglos).");
  }
  if (!sent) MarkLine(LinePriority::kWarning);
  EndLine();
  EndLine();
}

}  // namespace

void RunNetcall() {
  ConvertFileRequests(Run.OutboundBase, Run.Box, Run.XpDir);
  WriteFlowFile(Run.OutboundBase, Run.Box);
  const Str flowFile = FlowFilePath(Run.OutboundBase, Run.Box);

  EndLine();
  WriteText("Starte BinkleyTerm. Netzanruf kann mit <ESC> abgebrochen werden.");
  EndLine();
  EndLine();

  Str savedDir;
  GetCurDir(savedDir);
  ChangeDir(Run.BtDir);

  // The mailer counts as mail what the sorting leaves in the inbound (the
  // box's ExtFidoFNames). Without the variable bt-binkd takes a bundle's
  // extension to end in a digit, so a failure to set it costs only its
  // summary's view of such bundles: the call goes on.
  SetEnvVar(fidonet::kExtFidoFNamesVariable, Run.Box.ExtFidoFNames ? "J" : "N");

  // A program directory with a blank in it must reach the mailer as one word.
  const Str params = "mail config " + QuoteParam(MailerConfigPath());
  std::int16_t attempts = 0;
  bool abort = false;
  bool done = false;
  bool sent = false;
  while (!done && !abort) {
    WriteMailerConfig(Run.Box, NextPhoneNumber(Run.Box.Phone));
    RESULTCODES result;
    // The mailer writes to the same console: what was written so far must be on
    // the screen before it starts.
    EndOutput();
    const APIRET rc = Exec(Run.MailerName, params, result);
    if (rc != NO_ERROR) {
      // What is wrong, on standard error: a program directory whose path does
      // not fit into the mailer's parameter text, or the file under the
      // mailer's name.
      if (!ExecTextFits(Run.MailerName, params)) {
        NoteProgramDirTooLong(Run.ProgramDir);
      } else {
        NoteProgramNotRun(Run.MailerName, rc);
      }
      FatalError("BinkleyTerm konnte nicht ausgef\x81hrt werden.");
    }
    EndLine();
    WriteText("BinkleyTerm beendet (Fehlercode = ");
    WriteDWord(result.codeTerminate);
    WriteText("/");
    WriteDWord(result.codeResult);
    WriteText(").");
    if (result.codeTerminate != 0 || result.codeResult != 0) MarkLine(LinePriority::kWarning);
    EndLine();
    EndLine();
    ++attempts;
    // Keys typed while the mailer ran were meant for it.
    DiscardKeys();

    sent = FileExists(flowFile) != NO_ERROR;
    if (!sent && attempts < static_cast<int>(Run.Box.RedialMax)) {
      abort = WaitForNextCall();
    } else {
      done = true;
    }
  }
  WriteVerdict(sent, abort, attempts);

  ChangeDir(savedDir);
  WriteText("Bewege Bin\x84rdateien nach ");
  WriteName(Run.Box.FileDir);
  EndLine();
  StartSorting();
  const APIRET walk = ForEachFile(JoinPath(Run.Box.InboundDir, "*.*", ""), kReceivedFiles, SortReceivedFile);
  FinishSorting();
  // The walk ends with 18 once it has seen every file (2 when there was none);
  // any other code means the inbound could not be read, and what the boss sent
  // may lie there unsorted: the line says so, and an unattended run fails.
  const bool walked = walk == NO_ERROR || walk == ERROR_NO_MORE_FILES || walk == ERROR_FILE_NOT_FOUND;
  if (!walked) {
    MarkLine(LinePriority::kError);
    WriteText("Eingangsverzeichnis nicht lesbar (Fehler ");
    WriteInt(static_cast<std::int16_t>(walk));
    WriteText("): ");
    WriteName(Run.Box.InboundDir);
    EndLine();
  }
  // A drive that a path of the run named and no variable maps is named on
  // standard error.
  EndOutput();
  WriteSetupHints();
  // Unattended, a poll that did not deliver the mail (the attempts used up, or
  // Esc), or that left received files behind, is a failure that the timer's
  // unit shows; a person at the keyboard has seen the lines.
  ExitProgram(Run.Unattended && (!sent || !walked || Run.HeldFiles > 0 || Run.FilesLeft > 0) ? kExitTempFail : 0);
}
