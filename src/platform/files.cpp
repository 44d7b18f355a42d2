#include "platform/files.h"

APIRET DosOpen(const Str&, HFILE*, ULONG*, ULONG, ULONG, ULONG, ULONG, void*) { return ERROR_NOT_SUPPORTED; }
APIRET DosOpenPrivate(const Str&, HFILE*, ULONG*, ULONG, ULONG, ULONG) { return ERROR_NOT_SUPPORTED; }
APIRET DosRead(HFILE, void*, ULONG, ULONG*) { return ERROR_NOT_SUPPORTED; }
APIRET DosWrite(HFILE, const void*, ULONG, ULONG*) { return ERROR_NOT_SUPPORTED; }
APIRET DosSetFilePtr(HFILE, LONG, ULONG, ULONG*) { return ERROR_NOT_SUPPORTED; }
APIRET DosSetFileSize(HFILE, ULONG) { return ERROR_NOT_SUPPORTED; }
APIRET DosResetBuffer(HFILE) { return ERROR_NOT_SUPPORTED; }
APIRET DosClose(HFILE) { return ERROR_NOT_SUPPORTED; }
APIRET DosDelete(const Str&) { return ERROR_NOT_SUPPORTED; }
APIRET DosMove(const Str&, const Str&) { return ERROR_NOT_SUPPORTED; }
APIRET DosReplace(const Str&, const Str&) { return ERROR_NOT_SUPPORTED; }
APIRET DosCopy(const Str&, const Str&, ULONG) { return ERROR_NOT_SUPPORTED; }
