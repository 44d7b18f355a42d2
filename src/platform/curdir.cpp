/*
 * Refuses a cut text, finds the drive and then the host path, and leaves the change itself to the
 * drive table.
 */
#include "platform/curdir.h"

#include <string>

#include "platform/drives.h"
#include "platform/hostpath.h"

APIRET DosSetCurrentDir(const Str& dir) {
  if (dir.cut()) return ERROR_FILENAME_EXCED_RANGE;
  ULONG drive = 0;
  APIRET rc = DriveOfDirText(dir, drive);
  if (rc != NO_ERROR) return rc;
  std::string host;
  rc = ToHostPath(dir, host);
  if (rc != NO_ERROR) return rc;
  return SetDriveCurrentHostDir(drive, dir[0] == '/', host);
}
