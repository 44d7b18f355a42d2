#include "console/fatal.h"

#include "console/console.h"

void FatalError(const Str&) { ExitProgram(1); }
