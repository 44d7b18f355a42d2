#include "fileio/fileops.h"

APIRET DeleteFile(const Str&) { return ERROR_NOT_SUPPORTED; }
APIRET FindFirst(const Str&, ULONG, SearchRec&) { return ERROR_NOT_SUPPORTED; }
APIRET FindNext(SearchRec&) { return ERROR_NOT_SUPPORTED; }
APIRET FindClose(SearchRec&) { return ERROR_NOT_SUPPORTED; }
APIRET ForEachFile(const Str&, ULONG, FileCallback) { return ERROR_NOT_SUPPORTED; }
APIRET MoveFile(const Str&, const Str&) { return ERROR_NOT_SUPPORTED; }
APIRET ReplaceFile(const Str&, const Str&) { return ERROR_NOT_SUPPORTED; }
APIRET RenameUnique(Str&) { return ERROR_NOT_SUPPORTED; }
APIRET Exec(const Str&, const Str&, RESULTCODES&) { return ERROR_NOT_SUPPORTED; }
void Delay(ULONG) {}
