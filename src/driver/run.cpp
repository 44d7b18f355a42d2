// The one record of run-wide values.

#include "driver/run.h"

RunValues Run;
