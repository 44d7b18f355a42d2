// Start-up: banner, command line, the three directories and the tests for the
// Crosspoint and BinkleyTerm executables.

#include "driver/run.h"

void Startup() {}
