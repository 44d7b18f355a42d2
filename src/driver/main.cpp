#include "console/console.h"
#include "driver/driver.h"
#include "fileio/paths.h"
#include "platform/process.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  InitProcess(argc, argv);
  // Before the program directory is made: a mistyped option touches nothing.
  ReadOptions();
  InitProgramDir();
  InitConsole();
  // Before the first German text: the C locale on a terminal shows it wrongly.
  TermLocaleHint();
  Startup();
  ServerSettings();
  if (Run.CheckOnly) RunCheck();
  RunNetcall();
}
