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
// *plogical gets one bit per mapped drive (bit 0 = A).
APIRET DosQueryCurrentDisk(ULONG* pdisknum, ULONG* plogical);
// The current directory of a drive (0 = current) below its root, without a leading
// backslash, "\"-separated, CP850; empty at the root. *pcbBuf is the buffer size
// in and the length out (without the NUL that is written too); too small a buffer
// gives 111. When the working directory lies on no mapped drive, drive 0 gives
// the whole working directory in Linux form ("/tmp/x"), which names it again.
APIRET DosQueryCurrentDir(ULONG disknum, char* pBuf, ULONG* pcbBuf);
APIRET DosSetDefaultDisk(ULONG disknum);
// DosSetCurrentDir, which needs the host path of its directory: curdir.h.

// The drives that a path named since the last call and that no variable maps,
// one bit per drive (bit 0 = A), for the set-up hint; forgets them.
ULONG TakeUnmappedDrives();

// For the platform layer: the host path of a drive's current directory (0 = the
// current drive; the working directory when it lies on no mapped drive).
APIRET DriveCurrentHostDir(ULONG disknum, std::string& host);
// The current drive, 0 when there is none.
ULONG CurrentDrive();
// The drive that a directory text names ("X:..."), 0 for none (the current
// drive, or the working directory itself); 15 for a drive that is not mapped.
APIRET DriveOfDirText(const Str& dir, ULONG& drive);
// Makes `host`, an existing directory, the current directory of `drive` (from
// DriveOfDirText); for the current drive, for no drive, and for a path in Linux
// form (`linuxForm`) this is the process's working directory.
APIRET SetDriveCurrentHostDir(ULONG drive, bool linuxForm, const std::string& host);
