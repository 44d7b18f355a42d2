// The one record of run-wide values.

#include "driver/driver.h"

RunValues Run;
