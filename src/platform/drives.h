#pragma once
// Drive letters on a host without drives.
//
// RUVANE_DRIVE_<LETTER>=<host directory> maps a drive; C is the host root "/"
// unless RUVANE_DRIVE_C says otherwise; an unmapped drive does not exist (15).
// The current drive is the mapped drive whose directory holds the working
// directory (longest match); every other drive keeps its own current directory,
// starting at its root. Drive numbers: 1 = A ... 26 = Z.

#include <string>

#include "platform/os2types.h"
#include "platform/shortstr.h"

// Reads the drive mapping from the environment (again, when called again: tests).
void InitDrives();
// The host directory of a drive, "" when the drive is not mapped.
std::string DriveHostRoot(ULONG disknum);
// The current drive; 0 when the working directory lies on no mapped drive.
APIRET DosQueryCurrentDisk(ULONG* pdisknum, ULONG* plogical);
// The current directory of a drive (0 = current) below its root, without a leading
// backslash, "\"-separated, CP850; empty at the root. *pcbBuf is the buffer size
// in and the length out; too small a buffer gives 111.
APIRET DosQueryCurrentDir(ULONG disknum, char* pBuf, ULONG* pcbBuf);
APIRET DosSetDefaultDisk(ULONG disknum);
// Changes the current directory of the drive that the path names (or of the
// current drive); for the current drive this is the process's working directory.
APIRET DosSetCurrentDir(const Str& dir);
