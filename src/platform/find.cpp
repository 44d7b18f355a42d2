#include "platform/find.h"

APIRET DosFindFirst(const Str&, HDIR*, ULONG, FILEFINDBUF3*, ULONG, ULONG* pcFileNames, ULONG) {
  if (pcFileNames) *pcFileNames = 0;
  return ERROR_NO_MORE_FILES;
}
APIRET DosFindNext(HDIR, FILEFINDBUF3*, ULONG, ULONG* pcFileNames) {
  if (pcFileNames) *pcFileNames = 0;
  return ERROR_NO_MORE_FILES;
}
APIRET DosFindClose(HDIR) { return ERROR_INVALID_HANDLE; }
