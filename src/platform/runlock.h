#pragma once
// One run at a time: a lock that the process holds until it ends.

#include "platform/os2types.h"
#include "platform/shortstr.h"

// Takes an open-file-description lock on the whole file `name` (created empty
// and owner-only when it is missing; a symbolic link there is refused) and holds
// it until the process ends, when the system lets it go: nothing stale is ever
// left behind. The descriptor is not handed to programs that the process starts.
// 0 when it is held (also when this process holds it already), 32 when another
// process holds it, 50 when the file system has no such locks, else the system's
// code.
APIRET HoldRunLock(const Str& name);
