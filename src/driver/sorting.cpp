// Sorting of received files: mail stays in the inbound directory for Crosspoint,
// everything else moves to the file directory.

#include "config/text.h"
#include "console/console.h"
#include "driver/driver.h"
#include "fileio/fileops.h"
#include "fileio/paths.h"

namespace {

// Two-letter starts of mail extensions: bundles by weekday, packets by PK.
constexpr char kMailExtensions[][3] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU", "PK"};

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Mail is a name whose extension (from its last dot) begins with one of those
// starts, in any case of its letters. Asked for every received file, so the
// name is looked at where it stands.
bool IsMailName(const Str& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == Str::npos || name.size() - dot < 3) return false;
  const char a = UpperAscii(name[dot + 1]);
  const char b = UpperAscii(name[dot + 2]);
  for (const char* start : kMailExtensions) {
    if (start[0] == a && start[1] == b) return true;
  }
  return false;
}
// The texts of a line, made once: the walk writes them for every file.
const Str kMoving("Verschiebe ");
const Str kDots("...");
const Str kOk(" Ok.");

// A move that failed because of the one file's name: the path made with it is
// too long, or the name cannot be made or found on the host, while the file
// directory itself is there. The other files can still be moved; a failure of
// the file directory (missing, no access, full disk) would meet every one of
// them.
bool FailedByName(APIRET rc) {
  if (rc != ERROR_FILENAME_EXCED_RANGE && rc != ERROR_INVALID_NAME && rc != ERROR_FILE_NOT_FOUND) return false;
  ULONG attr = 0;
  return QueryName(JoinPath(Run.Box.FileDir, ".", ""), attr) == NO_ERROR && (attr & FILE_DIRECTORY) != 0;
}

}  // namespace

APIRET SortReceivedFile(const Str& path) {
  Str name = ExtractFileName(path);
  if (IsMailName(name)) return NO_ERROR;

  WriteText(kMoving);
  WriteName(name);
  WriteText(kDots);
  ShowOutput();

  Str source = JoinPath(Run.Box.InboundDir, name, "");
  Str target = JoinPath(Run.Box.FileDir, name, "");
  // The received name is taken as it is: "*" and "?" in it are no patterns.
  // What the look at the file directory found serves the move, or the rename
  // of an older file, which starts from that file's spelling on disk.
  static SeenName seen;
  ULONG attr = 0;
  APIRET renamed = NO_ERROR;
  const bool taken = QueryName(target, attr, &seen) == NO_ERROR && (attr & FILE_DIRECTORY) == 0;
  if (taken) {
    Str older = target;
    renamed = RenameUnique(older, &seen);
    if (renamed == NO_ERROR) {
      WriteText(" (umbenannt in ");
      WriteName(older);
      WriteText(")");
      ShowOutput();
    }
  }

  // What the look found, or what the rename left under the target's name.
  APIRET rc = MoveFile(source, target, &seen);
  if (rc == NO_ERROR) {
    WriteText(kOk);
    EndLine();
    return NO_ERROR;
  }
  WriteText(" Fehler ");
  WriteInt(static_cast<std::int16_t>(rc));
  WriteText("!");
  EndLine();
  // When the older file could not be renamed because of its name (its next
  // name is too long), the target is still taken: that failure is the name's.
  const APIRET cause = rc == ERROR_ACCESS_DENIED && renamed != NO_ERROR ? renamed : rc;
  return FailedByName(cause) ? NO_ERROR : rc;
}
