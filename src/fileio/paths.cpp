#include "fileio/paths.h"

Str JoinPath(const Str& dir, const Str& name, const Str& ext) { return dir + name + ext; }
void SplitPath(const Str& path, Str& dir, Str& name, Str& ext) {
  dir = Str();
  name = path;
  ext = Str();
}
Str ExtractDir(const Str&) { return Str(); }
Str ExtractExt(const Str&) { return Str(); }
Str ExtractFileName(const Str& path) { return path; }
Str StripTrailingBackslash(const Str& path) { return path; }
UCHAR DriveOfPath(const Str&) { return 0; }
bool CountUpDecimal(Str&) { return false; }
Str ExpandPath(const Str& path) { return path; }
void InitProgramDir() {}
Str ProgramDir() { return Str(); }
APIRET GetCurDir(Str& dir) {
  dir = Str();
  return NO_ERROR;
}
APIRET ChangeDir(const Str&) { return ERROR_PATH_NOT_FOUND; }
APIRET FileExists(const Str&) { return ERROR_FILE_NOT_FOUND; }
