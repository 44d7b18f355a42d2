// The netcall sequence: preparation of the outbound files, the dialling attempts
// with their countdown, and the sorting of what came in.

#include <cstdint>

#include "config/boxconfig.h"
#include "console/console.h"
#include "console/fatal.h"
#include "driver/driver.h"
#include "fileio/fileops.h"
#include "fileio/paths.h"
#include "fileio/program.h"
#include "mailer/flowfile.h"
#include "mailer/mailerconfig.h"
#include "mailer/requests.h"
#include "platform/runnable.h"
#include "platform/setuphint.h"

namespace {

// The pause between two attempts; returns true when Esc ends the calling.
bool WaitForNextCall() {
  bool abort = false;
  // The box value is unsigned; read as signed, 32768 and more mean no wait.
  std::int16_t countdown = static_cast<std::int16_t>(Run.Box.RedialWait);
  // On a terminal each line overwrites the one before; a file, a pipe or the
  // journal gets every line as a line of its own, without cursor movement.
  const bool overwrite = OutputIsTerminal();
  const bool anyLine = countdown > 0;
  while (countdown > 0 && !abort) {
    WriteText("Warte ");
    WriteInt(countdown, 3);
    WriteText(" Sek. auf n\x84" "chsten Anruf... [Esc/Spc]");
    EndLine();
    if (overwrite) {
      // Cursor up onto the line just written, so that the next one overwrites it.
      WriteChar(kKeyEscape);
      WriteText("[A");
    }
    EndOutput();
    Delay(1000);
    // Only the keys that are there after the second count, so that a keyboard
    // that never runs dry cannot stop the countdown.
    const Str keys = TakeWaitingKeys();
    for (char key : keys.view()) {
      if (key == kKeyEscape) {
        abort = true;
      } else if (key == kKeyBlank) {
        countdown = 1;
      }
    }
    --countdown;
  }
  // Past the last line of the countdown (on a terminal the cursor is still on
  // it; elsewhere it is past it already), and one empty line. Without a
  // countdown line the two line ends are as they always were.
  if (overwrite || !anyLine) EndLine();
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
      // What is wrong with the file under the mailer's name, on standard error.
      NoteProgramNotRun(Run.MailerName, rc);
      FatalError("BinkleyTerm konnte nicht ausgef\x81hrt werden.");
    }
    EndLine();
    WriteText("BinkleyTerm beendet (Fehlercode = ");
    WriteDWord(result.codeTerminate);
    WriteText("/");
    WriteDWord(result.codeResult);
    WriteText(").");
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
  ForEachFile(JoinPath(Run.Box.InboundDir, "*.*", ""), kReceivedFiles, SortReceivedFile);
  FinishSorting();
  // A drive that a path of the run named and no variable maps (an inbound
  // directory there is walked without a word) is named on standard error.
  EndOutput();
  WriteSetupHints();
  ExitProgram(0);
}
