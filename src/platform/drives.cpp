#include "platform/drives.h"

void InitDrives() {}
std::string DriveHostRoot(ULONG) { return ""; }
APIRET DosQueryCurrentDisk(ULONG* pdisknum, ULONG* plogical) {
  if (pdisknum) *pdisknum = 0;
  if (plogical) *plogical = 0;
  return NO_ERROR;
}
APIRET DosQueryCurrentDir(ULONG, char* pBuf, ULONG* pcbBuf) {
  if (pBuf && pcbBuf && *pcbBuf > 0) pBuf[0] = '\0';
  if (pcbBuf) *pcbBuf = 0;
  return NO_ERROR;
}
APIRET DosSetDefaultDisk(ULONG) { return ERROR_INVALID_DRIVE; }
APIRET DosSetCurrentDir(const Str&) { return ERROR_PATH_NOT_FOUND; }
