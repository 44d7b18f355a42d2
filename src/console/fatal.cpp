#include "console/fatal.h"

#include "console/console.h"

void FatalError(const Str& message) {
  EndLine();
  WriteText("Fataler Fehler: ");
  WriteText(message);
  WriteText(" <Taste>");
  EndLine();
  // Any key ends the wait, also one that was typed before; without a keyboard
  // (standard input at its end) the read returns at once.
  ReadKey();
  ExitProgram(1);
}
