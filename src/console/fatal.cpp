#include "console/fatal.h"

#include "console/console.h"
#include "console/setuphint.h"

void FatalError(const Str& message) {
  EndLine();
  WriteText("Fataler Fehler: ");
  // Messages name files, whose names come from outside.
  WriteName(message);
  WriteText(" <Taste>");
  MarkLine(LinePriority::kError);
  EndLine();
  // A Linux set-up mistake behind the failure gets a line of its own on
  // standard error, after the message.
  EndOutput();
  WriteSetupHints();
  // Any key ends the wait, also one that was typed before; without a keyboard
  // (standard input at its end) the read returns at once. An unattended run
  // does not wait: a key that nobody is there to press could hold it.
  if (!NoKeyWaits()) ReadKey();
  ExitProgram(1);
}
