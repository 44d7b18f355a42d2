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

namespace {

// A name with a control character cannot stand on a line of the flow file: a
// line break in it would start a line of its own, which the mailer would take as
// a file to send and delete. Such a file could not be sent under its name anyway.
bool FitsOnOneLine(const Str& name) {
  for (char c : name.view()) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

}  // namespace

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
    if (!(ext == ".REQ" || ext == ".CLO") && FitsOnOneLine(rec.Name)) {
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
