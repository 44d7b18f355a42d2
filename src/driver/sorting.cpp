// Sorting of received files: mail stays in the inbound directory, everything
// else moves to the file directory.

#include "driver/run.h"

APIRET SortReceivedFile(const Str&) { return 0; }
