#pragma once
// The one table from the host's error numbers to OS/2 error codes. Used only
// inside the platform layer.

#include "platform/os2types.h"

APIRET ApiretFromErrno(int err);
