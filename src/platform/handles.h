#pragma once
// File handles as OS/2 gives them, on POSIX descriptors: opening (and creating)
// a file, reading, writing, positioning, its length, flushing and closing. The
// program's own calls on handles beside them are in handleops.h.
//
// Sharing modes become open-file-description locks on the whole file: "deny
// write" takes a read lock, "deny read and write" a write lock; a conflict is 32.
// A replacing open takes its lock before it cuts the file. Anything that is not
// a regular file fails at once (never blocks).

#include "platform/os2types.h"
#include "platform/shortstr.h"

// Opens or creates a file. fsOpenFlags and fsOpenMode as DosOpen; cbFile,
// ulAttribute and peaop2 as DosOpen (a new file gets read/write for the owner,
// umask applied; a file created with FILE_READONLY loses its write bits).
APIRET DosOpen(const Str& name, HFILE* phf, ULONG* pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, void* peaop2);
APIRET DosRead(HFILE hf, void* pBuffer, ULONG cbRead, ULONG* pcbActual);
// A write that stores fewer bytes than given is reported as a failure (112 when
// the disk is full); *pcbActual tells how many were stored.
APIRET DosWrite(HFILE hf, const void* pBuffer, ULONG cbWrite, ULONG* pcbActual);
APIRET DosSetFilePtr(HFILE hf, LONG ib, ULONG method, ULONG* pibActual);
// Sets the file's length (cuts or extends it).
APIRET DosSetFileSize(HFILE hf, ULONG cbSize);
// Flushes the file's data to disk (fsync).
APIRET DosResetBuffer(HFILE hf);
APIRET DosClose(HFILE hf);
