#include "fileio/handlefile.h"

APIRET OpenFile(FileHandle&, const Str&, ULONG, ULONG, ULONG&) { return ERROR_NOT_SUPPORTED; }
APIRET OpenRead(FileHandle&, const Str&) { return ERROR_NOT_SUPPORTED; }
APIRET CreateWrite(FileHandle&, const Str&) { return ERROR_NOT_SUPPORTED; }
APIRET CreatePrivate(FileHandle&, const Str&) { return ERROR_NOT_SUPPORTED; }
APIRET CreateUnique(FileHandle&, Str&) { return ERROR_NOT_SUPPORTED; }
APIRET CloseFile(FileHandle) { return ERROR_NOT_SUPPORTED; }
APIRET ReadLine(FileHandle, Str&) { return ERROR_NOT_SUPPORTED; }
APIRET WriteLine(FileHandle, const Str&) { return ERROR_NOT_SUPPORTED; }
bool EndOfFile(FileHandle) { return true; }
APIRET FileSize(FileHandle, ULONG&) { return ERROR_NOT_SUPPORTED; }
APIRET SetFileLength(FileHandle, ULONG) { return ERROR_NOT_SUPPORTED; }
APIRET SyncFile(FileHandle) { return ERROR_NOT_SUPPORTED; }
