#pragma once
// The current directory of a drive, set from a path text. Above drives.h and
// hostpath.h, which it joins: drives keeps the table, hostpath finds the
// directory's host path.

#include "platform/os2types.h"
#include "platform/shortstr.h"

// Changes the current directory of the drive that the path names (or of the
// current drive); for the current drive this is the process's working directory.
// A path in Linux form ("/...") always sets the working directory.
APIRET DosSetCurrentDir(const Str& dir);
