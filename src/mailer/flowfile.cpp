// The flow file <outbound base>.CLO: one line "^" + full path for every outgoing
// file in the outbound directory, so that the mailer sends it and deletes it.

#include "mailer/flowfile.h"

#include <cstdint>
#include <string_view>

#include "config/text.h"
#include "console/console.h"
#include "console/fatal.h"
#include "fidonet/ascii.h"
#include "fileio/fileops.h"
#include "fileio/handlefile.h"
#include "fileio/paths.h"

namespace {

// A path with a control character cannot stand on a line of the flow file: a
// line break in it would start a line of its own, which the mailer would take as
// a file to send and delete. Such a file could not be sent under its name anyway.
bool FitsOnOneLine(const Str& line) {
  for (char c : line.view()) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

}  // namespace

Str FlowFilePath(const Str& outboundBase, const BoxConfig& cfg) {
  return JoinPath(cfg.OutboundDir, outboundBase, ".CLO");
}

void WriteFlowFile(const Str& outboundBase, const BoxConfig& cfg) {
  const Str path = FlowFilePath(outboundBase, cfg);
  const Str failed = "Datei " + outboundBase + ".CLO kann nicht erzeugt werden.";
  FileHandle h = 0;
  if (CreateWrite(h, path) != NO_ERROR) FatalError(failed);

  std::int16_t count = 0;
  APIRET written = NO_ERROR;  // the first failed write
  // Each line is "^", the outbound's head and the name found, in one text
  // that is reused.
  const Str head = "^" + JoinPathPrefix(cfg.OutboundDir);
  Str line;
  SearchRec rec;
  APIRET rc = FindFirst(JoinPath(cfg.OutboundDir, "*.*", ""), FILE_ARCHIVED, rec);
  while (rc == NO_ERROR) {
    // Request files reach the mailer by name and place; flow files (this one
    // among them) are not mail; busy flags are the locks of a mailer's session,
    // which the mailer would send and delete.
    const std::string_view ext = ExtensionOf(rec.Name);
    if (!fidonet::SameAsUpper(ext, ".REQ") && !fidonet::SameAsUpper(ext, ".CLO") &&
        !fidonet::SameAsUpper(ext, ".BSY") && !fidonet::SameAsUpper(ext, ".CSY")) {
      line = head;
      line += rec.Name;
      // A path that lost its end would name another file, which the mailer would
      // send and delete; such a file is left where it is. So is one whose line
      // would break in two, by its name or by the outbound directory's.
      if (!line.cut() && FitsOnOneLine(line)) {
        count = static_cast<std::int16_t>(count + 1);
        if (written == NO_ERROR) written = WriteLine(h, line);
      }
    }
    rc = FindNext(rec);
  }

  FindClose(rec);
  const APIRET closed = CloseFile(h);
  // A flow file that lacks a line would let the mailer call, send less than
  // there is, and delete the flow file as if all had gone out: it is complete,
  // or it is not there and nobody calls.
  if (written != NO_ERROR || closed != NO_ERROR) {
    DeleteFile(path);
    FatalError(failed);
  }

  WriteText("Erzeuge CLO-File ....... ");
  WriteText(DecStr(count));
  WriteText(" Datei(en)");
  EndLine();
}
