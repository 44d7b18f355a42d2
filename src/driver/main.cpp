#include "console/console.h"
#include "driver/driver.h"
#include "fileio/paths.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  InitProcess(argc, argv);
  InitProgramDir();
  InitConsole();
  Startup();
  ServerSettings();
  if (Run.CheckOnly) RunCheck();
  RunNetcall();
}
