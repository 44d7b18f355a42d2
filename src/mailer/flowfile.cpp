// The flow file <outbound base>.CLO: one line "^" + full path for every outgoing
// file in the outbound directory, so that the mailer sends it and deletes it.

#include "mailer/flowfile.h"

#include <cstdint>

#include "config/text.h"
#include "console/console.h"
#include "console/fatal.h"
#include "fileio/fileops.h"
#include "fileio/handlefile.h"
#include "fileio/paths.h"

void WriteFlowFile(const Str& outboundBase, const BoxConfig& cfg) {
  const Str path = JoinPath(cfg.OutboundDir, outboundBase, ".CLO");
  FileHandle h = 0;
  if (CreateWrite(h, path) != NO_ERROR) {
    FatalError("Datei " + outboundBase + ".CLO kann nicht erzeugt werden.");
  }

  std::int16_t count = 0;
  SearchRec rec;
  APIRET rc = FindFirst(JoinPath(cfg.OutboundDir, "*.*", ""), FILE_ARCHIVED, rec);
  while (rc == NO_ERROR) {
    const Str ext = UpperStr(ExtractExt(rec.Name));
    // Request files reach the mailer by name and place; flow files (this one
    // among them) are not mail.
    if (!(ext == ".REQ" || ext == ".CLO")) {
      const Str line = "^" + JoinPath(cfg.OutboundDir, rec.Name, "");
      // A path that lost its end would name another file, which the mailer would
      // send and delete; such a file is left where it is.
      if (!line.cut()) {
        count = static_cast<std::int16_t>(count + 1);
        WriteLine(h, line);
      }
    }
    rc = FindNext(rec);
  }

  WriteText("Erzeuge CLO-File ....... ");
  WriteText(DecStr(count));
  WriteText(" Datei(en)");
  EndLine();

  FindClose(rec);
  CloseFile(h);
}
