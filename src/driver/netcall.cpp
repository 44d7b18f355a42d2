// The netcall sequence: preparation, the dialling attempts with their countdown,
// and the sorting of what came in.

#include "console/console.h"
#include "driver/run.h"

void RunNetcall() { ExitProgram(0); }
