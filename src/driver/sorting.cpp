// Sorting of received files: mail stays in the inbound directory for Crosspoint,
// everything else moves to the file directory.

#include "config/text.h"
#include "console/console.h"
#include "driver/run.h"
#include "fileio/fileops.h"
#include "fileio/paths.h"

namespace {

// Two-letter starts of mail extensions: bundles by weekday, packets by PK.
constexpr const char* kMailExtensions = "MO|TU|WE|TH|FR|SA|SU|PK";

}  // namespace

APIRET SortReceivedFile(const Str& path) {
  Str name = ExtractFileName(path);
  Str key = UpperStr(ExtractExt(name)).substr(1, 2);
  if (!key.empty() && IndexInList(key, kMailExtensions) != 0) return NO_ERROR;

  WriteText("Verschiebe ");
  WriteText(name);
  WriteText("...");
  EndOutput();

  Str source = JoinPath(Run.Box.InboundDir, name, "");
  Str target = JoinPath(Run.Box.FileDir, name, "");
  if (FileExists(target) == NO_ERROR) {
    Str older = target;
    RenameUnique(older);
    WriteText(" (umbenannt in ");
    WriteText(older);
    WriteText(")");
    EndOutput();
  }

  APIRET rc = MoveFile(source, target);
  if (rc == NO_ERROR) {
    WriteText(" Ok.");
    EndLine();
    return NO_ERROR;
  }
  WriteText(" Fehler ");
  WriteInt(static_cast<std::int16_t>(rc));
  WriteText("!");
  EndLine();
  return rc;
}
