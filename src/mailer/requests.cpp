// Moves the server's pending file requests from Crosspoint's request list into
// the mailer's request file in the outbound directory.
//
// The list is the user's only record of the requests, so the conversion never
// loses one: the request file is appended to, the records for other servers go
// to a new list, both are flushed to disk, and only then does the new list take
// the old one's place in a single atomic rename. At every instant each request is
// in the list or in the request file. When anything fails on the way, the
// request file is cut back to what it was, the new list is removed, the old list
// stays as it is, and the netcall goes on without the requests.

#include "mailer/requests.h"

#include <cstdint>
#include <string>

#include "config/text.h"
#include "console/console.h"
#include "console/fatal.h"
#include "fileio/fileops.h"
#include "fileio/handlefile.h"
#include "fileio/paths.h"
#include "platform/files.h"

namespace {

const char kLabel[] = "Erzeuge REQ-File ....... ";

struct Conversion {
  Str listPath;
  Str reqPath;
  Str tmpPath;
  FileHandle list = 0;
  FileHandle req = 0;
  FileHandle tmp = 0;
  bool listOpen = false;
  bool tmpOpen = false;
  bool tmpCreated = false;
  bool reqCreated = false;  // the request file did not exist before this run
  bool reqTouched = false;  // something may have been appended to it
  ULONG reqOldSize = 0;     // its length before this run, known once it is touched
  std::int16_t counter = 0;
};

// How a step ended: 0 = go on, kTooLong = a line of the list does not fit into a
// line, anything else the system's error code.
constexpr APIRET kTooLong = 0xFFFFFFFFu;

// Reads the last byte of a file that was just opened and puts the position back
// at its start, where reading begins.
APIRET LastByte(FileHandle h, ULONG size, char& c) {
  ULONG pos = 0;
  APIRET rc = DosSetFilePtr(h, static_cast<LONG>(size - 1), FILE_BEGIN, &pos);
  ULONG got = 0;
  if (rc == NO_ERROR) rc = DosRead(h, &c, 1, &got);
  if (rc == NO_ERROR && got != 1) rc = ERROR_READ_FAULT;
  const APIRET back = DosSetFilePtr(h, 0, FILE_BEGIN, &pos);
  return rc != NO_ERROR ? rc : back;
}

// Confirms that a reading loop that EndOfFile stopped really is at the end of
// the file: at the end, one more line comes back empty. A loop that stopped early
// would drop the rest of the file (from the list) or write over it (in the
// request file).
APIRET ConfirmEnd(FileHandle h) {
  Str line;
  const APIRET rc = ReadLine(h, line);
  if (rc != NO_ERROR) return rc;
  if (!line.empty() || !EndOfFile(h)) return ERROR_READ_FAULT;
  return NO_ERROR;
}

// Puts the request file back as it was before this run: removed when this run
// created it, else cut back to its old length. It is still open: it is closed
// only once the new list is in place.
void RestoreRequestFile(Conversion& c) {
  if (c.reqCreated) {
    CloseFile(c.req);
    DeleteFile(c.reqPath);
    return;
  }
  if (!c.reqTouched) {
    CloseFile(c.req);
    return;
  }
  // A write-behind that could not be stored fails the first cut, and is gone
  // after it; the second cut then finds nothing in its way.
  if (SetFileLength(c.req, c.reqOldSize) != NO_ERROR) SetFileLength(c.req, c.reqOldSize);
  SyncFile(c.req);
  CloseFile(c.req);
}

// Undoes the conversion after a failure; the request list has not been touched.
void Undo(Conversion& c, APIRET why) {
  if (c.tmpOpen) CloseFile(c.tmp);
  c.tmpOpen = false;
  if (c.tmpCreated) DeleteFile(c.tmpPath);
  RestoreRequestFile(c);
  if (c.listOpen) CloseFile(c.list);
  c.listOpen = false;

  WriteText(kLabel);
  if (why == kTooLong) {
    WriteText("Zeile zu lang");
  } else {
    WriteText("Fehler ");
    WriteText(DecStr(why));
  }
  WriteText(", REQUEST.DAT bleibt unver\x84ndert");
  EndLine();
}

// A record is for this server when one of the point's addresses begins with its
// node line followed by a dot. Compared on full-length texts, so that neither
// side can lose its end.
bool ForThisServer(const Str& node, const Str& addresses) {
  const std::string haystack = " " + addresses.str();
  const std::string needle = " " + node.str() + ".";
  return haystack.find(needle) != std::string::npos;
}

// Counts the request file's lines; reading leaves the position at its end,
// where the new requests go.
APIRET CountRequests(Conversion& c) {
  while (!EndOfFile(c.req)) {
    Str line;
    const APIRET rc = ReadLine(c.req, line);
    if (rc != NO_ERROR) return rc;
    c.counter = static_cast<std::int16_t>(c.counter + 1);
  }
  return ConfirmEnd(c.req);
}

APIRET WriteRequests(Conversion& c, Str request) {
  while (!request.empty()) {
    const Str word = ExtractToken(request, ' ');
    std::size_t length = word.size();
    for (char ch : word.view()) {
      if (ch == '/') ++length;  // "/" becomes " !"
    }
    if (length > Str::kMax) return kTooLong;
    const APIRET rc = WriteLine(c.req, ReplaceAll(word, "/", " !"));
    if (rc != NO_ERROR) return rc;
    c.counter = static_cast<std::int16_t>(c.counter + 1);
  }
  return NO_ERROR;
}

APIRET KeepRecord(Conversion& c, const Str& node, const Str& request) {
  APIRET rc = WriteLine(c.tmp, node);
  if (rc == NO_ERROR) rc = WriteLine(c.tmp, request);
  if (rc == NO_ERROR) rc = WriteLine(c.tmp, "");
  return rc;
}

// Goes through the list record by record.
APIRET SplitList(Conversion& c, const Str& addresses) {
  while (!EndOfFile(c.list)) {
    Str node;
    Str request;
    Str third;
    APIRET rc = ReadLine(c.list, node);
    if (rc == NO_ERROR) rc = ReadLine(c.list, request);
    if (rc == NO_ERROR) rc = ReadLine(c.list, third);
    if (rc != NO_ERROR) return rc;
    // The third line is replaced by an empty one in any case, so only the first
    // two must have come through whole.
    if (node.cut() || request.cut()) return kTooLong;
    rc = ForThisServer(node, addresses) ? WriteRequests(c, request) : KeepRecord(c, node, request);
    if (rc != NO_ERROR) return rc;
  }
  // Records behind a ^Z in the middle of the list were never read; rewriting the
  // list would drop them.
  if (BytesBehindCtrlZ(c.list)) return ERROR_INVALID_DATA;
  return ConfirmEnd(c.list);
}

// Both new files reach the disk before the new list replaces the old one. The
// request file stays open (and so can still be cut back) until the list has
// been replaced; its data is on disk by then, so nothing hangs on its close.
APIRET Commit(Conversion& c) {
  APIRET rc = SyncFile(c.req);
  if (rc == NO_ERROR) rc = SyncFile(c.tmp);
  if (rc != NO_ERROR) return rc;
  c.tmpOpen = false;
  rc = CloseFile(c.tmp);
  if (rc != NO_ERROR) return rc;
  c.listOpen = false;
  CloseFile(c.list);
  return ReplaceFile(c.tmpPath, c.listPath);
}

}  // namespace

void ConvertFileRequests(const Str& outboundBase, const BoxConfig& cfg, const Str& xpDir) {
  Conversion c;
  c.listPath = JoinPath(xpDir, "REQUEST", ".DAT");
  c.reqPath = JoinPath(cfg.OutboundDir, outboundBase, ".REQ");
  c.tmpPath = JoinPath(xpDir, "REQUEST", ".TMP");

  if (OpenRead(c.list, c.listPath) != NO_ERROR) return;
  c.listOpen = true;

  ULONG action = 0;
  if (OpenFile(c.req, c.reqPath, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
               OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, action) != NO_ERROR) {
    CloseFile(c.list);
    FatalError("Datei " + outboundBase + ".REQ kann nicht ge\x94" "ffnet werden.");
  }
  c.reqCreated = action == FILE_CREATED;

  // The request file is held without sharing until the new list is in place, so
  // a second run for the same server converts only after this one has finished.
  // The list is read anew under that hold: the one opened before may have been
  // replaced by such a run meanwhile, and reading it would hand its requests on
  // a second time.
  CloseFile(c.list);
  c.listOpen = false;
  if (OpenRead(c.list, c.listPath) != NO_ERROR) {
    RestoreRequestFile(c);
    return;
  }
  c.listOpen = true;

  APIRET rc = FileSize(c.req, c.reqOldSize);
  // A request file whose last line has no line end (a run that was cut short)
  // must get one before anything is appended, or a request would be glued to it.
  bool needLineEnd = false;
  if (rc == NO_ERROR && c.reqOldSize > 0) {
    char last = 0;
    rc = LastByte(c.req, c.reqOldSize, last);
    needLineEnd = last != '\r' && last != '\n';
  }
  if (rc == NO_ERROR) rc = CountRequests(c);
  if (rc != NO_ERROR) {
    Undo(c, rc);
    return;
  }

  if (CreateUnique(c.tmp, c.tmpPath) != NO_ERROR) {
    RestoreRequestFile(c);
    CloseFile(c.list);
    FatalError("Datei REQUEST.TMP kann nicht erzeugt werden.");
  }
  c.tmpOpen = true;
  c.tmpCreated = true;
  c.reqTouched = true;

  if (needLineEnd) rc = WriteLine(c.req, "");
  if (rc == NO_ERROR) rc = SplitList(c, cfg.Addresses);
  if (rc == NO_ERROR) rc = Commit(c);
  if (rc != NO_ERROR) {
    Undo(c, rc);
    return;
  }
  CloseFile(c.req);

  WriteText(kLabel);
  WriteText(DecStr(c.counter));
  WriteText(" Datei(en)");
  EndLine();
  if (c.counter == 0) DeleteFile(c.reqPath);
}
