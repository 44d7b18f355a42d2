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
//
// A run killed before the rename leaves the requests in both places. The next
// run converts the list again, but a request line that the request file held
// before the run is not appended again: each such line covers one appearance
// of its request (a line held twice covers two). So after a kill at any point
// and one run, every request stands in the request file once. Apart from that
// the list's requests are written as they stand, a request named twice twice,
// so that what the run keeps in memory is bounded by the request file it
// found, not by the list.
//
// The new list is made under a name of its own beside the list
// (platform/replacement.h), never under a name another program may use; what a
// killed run left of one (it holds other servers' request passwords) is
// removed by the next conversion.
//
// The list is held (others may read it, not write it) from before it is read
// until the new list has taken its place, and just before the rename it must
// still be the same file with the same size and modification time; a program
// that changed it anyway (one that does not ask for the hold) makes the
// conversion undo its round and start afresh, so that nothing it wrote is lost.
//
// The list and the request file hold request passwords: the new list gets the
// permissions, owner and group of the old one, a new request file the list's
// permissions plus its owner's write bit (a read-only list must not make a
// request file that the next run cannot append to), and a list that is a
// symbolic link is rewritten where the link leads.
//
// Every line of the list is either requested or kept: a record begins at a
// node line, the crash mark may follow it, its request line is the next line
// that is neither empty, a node line nor a crash mark; any other line that
// holds text stays in the list where it stood and is named on the console.

#include "mailer/requests.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/text.h"
#include "console/console.h"
#include "console/fatal.h"
#include "fidonet/address.h"
#include "fidonet/ascii.h"
#include "fileio/fileops.h"
#include "fileio/handlefile.h"
#include "fileio/paths.h"
#include "platform/namehash.h"

namespace {

const char kLabel[] = "Erzeuge REQ-File ....... ";

// The line by which Crosspoint marks a record whose node is to be called
// directly is "crash" in guillemets, 0xAE and 0xAF in code page 850.
constexpr char kOpenGuillemet = '\xAE';
constexpr char kCloseGuillemet = '\xAF';

// How many lines passed over are named one by one; the rest are counted.
constexpr std::size_t kNamedPassedOver = 20;

// The end of a text file, as the line reader takes it.
constexpr char kCtrlZ = 26;

// How many times the whole conversion is made when another program keeps
// changing the list under it, the first time included.
constexpr int kRounds = 4;

// A line that the reading passed over, for the console: the record's node and
// the line's text.
struct PassedOver {
  Str node;
  Str text;
};

struct Conversion {
  Str listPath;
  Str reqPath;
  Str listTarget;  // where the list's data lives: the list itself, or a link's target
  FileHandle list = 0;
  FileHandle req = 0;
  FileHandle tmp = 0;
  bool listOpen = false;
  bool tmpOpen = false;
  bool reqCreated = false;  // the request file did not exist before this run
  bool reqTouched = false;  // something may have been appended to it
  ULONG reqOldSize = 0;     // its length before this run, known once it is touched
  FileStamp listStamp;      // the list as it was opened for reading
  std::uint32_t counter = 0;
  // The lines the request file held before this run, each with the number of
  // appearances of its request in the list that it still covers.
  std::unordered_map<std::string, std::uint32_t, NameHasher> held;
  std::string text;  // a request's line, reused for each of them
  Str line;
  std::vector<PassedOver> passedOver;  // the first kNamedPassedOver of them
  std::uint32_t passedOverCount = 0;
};

// What a line of the list is. A record begins at a node line; the line right
// behind it may be the crash mark; its request line is the next line that is
// neither empty, a node line nor a crash mark. Every other line that holds
// text is Other: it is no request, and it stays in the list where it stands.
enum class Role { Node, Crash, Request, Other, Empty };

// The point's addresses, each taken apart for the selection.
struct OwnAddress {
  std::string_view node;    // up to the domain: zone:net/node.point
  std::string_view domain;  // behind "@", "fidonet" when there is none
};

// How a step ended: 0 = go on, kTooLong = a line of the list does not fit into a
// line, kChanged = another program changed the list meanwhile, anything else the
// system's error code.
constexpr APIRET kTooLong = 0xFFFFFFFFu;
constexpr APIRET kChanged = 0xFFFFFFFEu;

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

// Undoes a round of the conversion; the request list has not been touched.
void UndoRound(Conversion& c) {
  if (c.tmpOpen) DiscardReplacement(c.tmp);
  c.tmpOpen = false;
  RestoreRequestFile(c);
  if (c.listOpen) CloseFile(c.list);
  c.listOpen = false;
}

// Undoes the conversion after a failure and says so.
void Undo(Conversion& c, APIRET why) {
  UndoRound(c);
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

// The point's addresses as `ForThisServer` compares them; they point into
// `addresses`, which must outlive them.
std::vector<OwnAddress> OwnAddresses(const Str& addresses) {
  std::vector<OwnAddress> out;
  std::string_view rest = addresses.view();
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    std::string_view word = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    if (word.empty()) continue;
    OwnAddress a;
    const std::size_t at = word.find('@');
    a.node = word.substr(0, at);
    // An address without a domain is in FidoNet, as the mailer takes it too.
    a.domain = at == std::string_view::npos ? std::string_view(fidonet::kDefaultDomain) : word.substr(at + 1);
    out.push_back(a);
  }
  return out;
}

// A record is for this server when one of the point's addresses is a point of
// its node: the address begins with the node line (without its domain) and a
// dot. A node line with a domain selects only addresses of that domain; one
// without selects the node in whatever domain the point has it.
bool ForThisServer(std::string_view line, const std::vector<OwnAddress>& own) {
  const std::size_t at = line.find('@');
  const std::string_view node = line.substr(0, at);
  for (const OwnAddress& a : own) {
    if (a.node.size() <= node.size() || a.node[node.size()] != '.' || a.node.substr(0, node.size()) != node) continue;
    if (at == std::string_view::npos || fidonet::SameIgnoringCase(line.substr(at + 1), a.domain)) return true;
  }
  return false;
}

// Counts the request file's lines and keeps each of them with how often it
// stands there; reading leaves the position at its end, where the new requests
// go.
APIRET CountRequests(Conversion& c) {
  while (!EndOfFile(c.req)) {
    Str line;
    const APIRET rc = ReadLine(c.req, line);
    if (rc != NO_ERROR) return rc;
    ++c.held[line.str()];
    ++c.counter;
  }
  return ConfirmEnd(c.req);
}

// Takes the next word off a request line, as ExtractToken with the blank gives
// them one by one (two blanks in a row give an empty word, a blank at the end
// none), and gives its line in the request file: every "/" as " !", and
// without the ">" that Crosspoint puts before requests an earlier call kept
// back and that are still wanted (the mailer must see the plain name). The
// line goes into `text`, whose buffer is reused.
void NextRequestText(std::string_view& rest, std::string& text) {
  const std::size_t blank = rest.find(' ');
  std::string_view word = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  if (!word.empty() && word[0] == '>') word.remove_prefix(1);
  text.clear();
  for (char ch : word) {
    if (ch == '/') {
      text.append(" !");
    } else {
      text.push_back(ch);
    }
  }
}

// True when a line that the request file held before this run covers this
// appearance of the request; that line then covers one appearance less.
bool CoveredByHeldLine(Conversion& c) {
  if (c.held.empty()) return false;
  const auto it = c.held.find(c.text);
  if (it == c.held.end()) return false;
  if (--it->second == 0) c.held.erase(it);
  return true;
}

// Each word of the request line written as its line, unless a line that the
// request file held before this run covers it (from an earlier call, or from
// a run killed before the list was replaced).
APIRET WriteRequests(Conversion& c, std::string_view request) {
  std::string_view rest = request;
  while (!rest.empty()) {
    NextRequestText(rest, c.text);
    // Two blanks in a row name no request (nor does a lone ">").
    if (c.text.empty()) continue;
    if (c.text.size() > Str::kMax) return kTooLong;
    if (CoveredByHeldLine(c)) continue;
    c.line.assign(c.text);
    const APIRET rc = WriteLine(c.req, c.line);
    if (rc != NO_ERROR) return rc;
    ++c.counter;
  }
  return NO_ERROR;
}

// A node address: zone:net/node, maybe with @domain, no point.
bool IsNodeLine(std::string_view text) {
  return fidonet::IsAddressText(text) && text.find('.') == std::string_view::npos;
}

// The crash mark as Crosspoint writes it, or "crash" as a user types it, in any
// case.
bool IsCrashMark(std::string_view v) {
  if (v.size() == 7 && v.front() == kOpenGuillemet && v.back() == kCloseGuillemet) v = v.substr(1, 5);
  return fidonet::SameAsUpper(v, "CRASH");
}

// Reads the list line by line, handing each line with its role (and the text
// that says it, without blanks at its ends) to `fn`, and confirms that the
// reading got through the whole list. The conversion and the check before a
// call read it this one way, so that the check finds what the conversion would.
template <typename Fn>
APIRET ForEachListLine(FileHandle list, Fn fn) {
  enum class State { Loose, AfterNode, SeekRequest, AfterRequest };
  State state = State::Loose;
  Str line;
  // At the end of the list a line comes back empty; only then is the end
  // asked for.
  for (;;) {
    APIRET rc = ReadLine(list, line);
    if (rc != NO_ERROR) return rc;
    // Every line is written back or requested as it stands: none may lose its end.
    if (line.cut()) return kTooLong;
    std::string_view text = line.view();
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    Role role = Role::Other;
    if (text.empty()) {
      if (EndOfFile(list)) break;
      role = Role::Empty;
      if (state == State::AfterNode) state = State::SeekRequest;
    } else if (IsNodeLine(text)) {
      role = Role::Node;
      state = State::AfterNode;
    } else if (IsCrashMark(text)) {
      if (state == State::AfterNode) role = Role::Crash;
      if (state == State::AfterNode) state = State::SeekRequest;
    } else if (state == State::AfterNode || state == State::SeekRequest) {
      role = Role::Request;
      state = State::AfterRequest;
    }
    rc = fn(role, line, text);
    if (rc != NO_ERROR) return rc;
  }
  // Records behind a ^Z in the middle of the list were never read; rewriting the
  // list would drop them.
  if (BytesBehindCtrlZ(list)) return ERROR_INVALID_DATA;
  return ConfirmEnd(list);
}

// Goes through the list: this server's node lines, crash marks and request
// lines leave it, every other line is written back where it stood. Records
// end with one empty line, as Crosspoint writes them; further empty lines are
// not kept.
APIRET SplitList(Conversion& c, const Str& addresses) {
  const std::vector<OwnAddress> own = OwnAddresses(addresses);
  Str node;               // the node line of the record read, empty before the first
  bool selected = false;  // that record is for this server
  bool wrote = false;     // a line of that record went to the new list
  bool gap = false;       // an empty line stood behind the last line written
  auto keep = [&](const Str& line) {
    APIRET rc = NO_ERROR;
    if (gap) rc = WriteLine(c.tmp, Str());
    gap = false;
    wrote = true;
    return rc == NO_ERROR ? WriteLine(c.tmp, line) : rc;
  };
  APIRET rc = ForEachListLine(c.list, [&](Role role, const Str& line, std::string_view text) -> APIRET {
    switch (role) {
      case Role::Empty: gap = wrote; return NO_ERROR;
      case Role::Node: {
        const APIRET ended = wrote ? WriteLine(c.tmp, Str()) : NO_ERROR;
        node = text;
        selected = ForThisServer(text, own);
        wrote = false;
        gap = false;
        if (ended != NO_ERROR || selected) return ended;
        return keep(line);
      }
      case Role::Crash: return selected ? NO_ERROR : keep(line);
      case Role::Request: return selected ? WriteRequests(c, text) : keep(line);
      case Role::Other:
        // Named on the console: a request list written by hand, one name a
        // line, is read as its author meant it only in part.
        if (c.passedOver.size() < kNamedPassedOver) c.passedOver.push_back({node, line});
        ++c.passedOverCount;
        return keep(line);
    }
    return NO_ERROR;
  });
  if (rc == NO_ERROR && wrote) rc = WriteLine(c.tmp, Str());
  return rc;
}

// Both new files reach the disk before the new list replaces the old one. The
// list is still held then, and must still be the file that was read, unchanged;
// its hold ends only once the new list has taken its place. The request file
// stays open (and so can still be cut back) until the list has been replaced;
// its data is on disk by then, so nothing hangs on its close.
APIRET Commit(Conversion& c) {
  APIRET rc = SyncFile(c.req);
  if (rc == NO_ERROR) rc = SyncFile(c.tmp);
  if (rc != NO_ERROR) return rc;
  if (!PathUnchanged(c.listPath, c.listStamp)) return kChanged;
  // Flushed, renamed over the list and closed; on failure removed.
  c.tmpOpen = false;
  rc = CommitReplacement(c.tmp);
  if (rc != NO_ERROR) return rc;
  c.listOpen = false;
  CloseFile(c.list);
  return NO_ERROR;
}

enum class Outcome { Done, Again };

// One round of the conversion: Again when another program changed the list
// under it, and everything has been put back as it was.
Outcome ConvertOnce(const Str& outboundBase, const BoxConfig& cfg, const Str& xpDir, bool lastRound) {
  Conversion c;
  c.listPath = JoinPath(xpDir, "REQUEST", ".DAT");
  c.reqPath = JoinPath(cfg.OutboundDir, outboundBase, ".REQ");

  if (OpenRead(c.list, c.listPath) != NO_ERROR) return Outcome::Done;
  c.listOpen = true;

  // A request file left read-only (made from a read-only list by an earlier
  // version) would stop every later run; its owner may write it again.
  KeepWritableByOwner(c.reqPath);
  // A new request file is its owner's alone until it has the list's permissions.
  ULONG action = 0;
  if (OpenFilePrivate(c.req, c.reqPath, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, action) != NO_ERROR) {
    CloseFile(c.list);
    FatalError("Datei " + outboundBase +
               ".REQ kann nicht ge\x94"
               "ffnet werden.");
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
    return Outcome::Done;
  }
  c.listOpen = true;

  // A list that is a symbolic link is rewritten where the link leads, with the
  // new list made beside it there; the link stays.
  bool isLink = false;
  APIRET rc = FileStampOf(c.list, c.listStamp);
  if (rc == NO_ERROR) rc = LinkTarget(c.listPath, c.listTarget, isLink);
  // A new request file gets the list's permissions and its owner's write bit:
  // every later run appends to it, and the mailer removes it after the call.
  if (rc == NO_ERROR && c.reqCreated) {
    FileStamp like = c.listStamp;
    like.Mode |= 0200;
    GiveOwnerAndMode(c.req, like);
  }
  // No other run converts meanwhile (the request file is held), and one for
  // another server keeps its new list locked until it has its name: what lies
  // beside the list under such a name is a killed run's.
  if (rc == NO_ERROR) RemoveLeftoverReplacements(c.listTarget);

  if (rc == NO_ERROR) rc = FileSize(c.req, c.reqOldSize);
  // A request file whose last line has no line end (a run that was cut short)
  // must get one before anything is appended, or a request would be glued to it.
  bool needLineEnd = false;
  char last = 0;
  if (rc == NO_ERROR && c.reqOldSize > 0) {
    rc = LastByte(c.req, last);
    needLineEnd = last != '\r' && last != '\n';
  }
  if (rc == NO_ERROR) rc = CountRequests(c);
  // A ^Z ends the request file for whoever reads it as text: requests appended
  // behind one would never be asked for, and the next run would not see them
  // either and, after a kill before the list's replacement, append them again.
  if (rc == NO_ERROR && (BytesBehindCtrlZ(c.req) || last == kCtrlZ)) rc = ERROR_INVALID_DATA;
  if (rc != NO_ERROR) {
    Undo(c, rc);
    return Outcome::Done;
  }

  if (CreateReplacement(c.tmp, c.listTarget) != NO_ERROR) {
    RestoreRequestFile(c);
    CloseFile(c.list);
    FatalError("Datei REQUEST.TMP kann nicht erzeugt werden.");
  }
  c.tmpOpen = true;
  c.reqTouched = true;
  // Before anything is written into it. Where the file system has no permission
  // bits, the new list simply keeps what it got.
  GiveOwnerAndMode(c.tmp, c.listStamp);

  if (needLineEnd) rc = WriteLine(c.req, "");
  if (rc == NO_ERROR) rc = SplitList(c, cfg.Addresses);
  if (rc == NO_ERROR) rc = Commit(c);
  if (rc == kChanged && !lastRound) {
    UndoRound(c);
    return Outcome::Again;
  }
  if (rc == kChanged) rc = ERROR_SHARING_VIOLATION;
  if (rc != NO_ERROR) {
    Undo(c, rc);
    return Outcome::Done;
  }
  CloseFile(c.req);

  for (const PassedOver& p : c.passedOver) {
    WriteText("REQUEST.DAT");
    if (!p.node.empty()) {
      WriteText(", ");
      WriteName(p.node);
    }
    WriteText(": nicht als Request gelesen: ");
    WriteName(p.text);
    EndLine();
  }
  if (c.passedOverCount > c.passedOver.size()) {
    WriteText("REQUEST.DAT: ");
    WriteText(DecStr(c.passedOverCount - c.passedOver.size()));
    WriteText(" weitere Zeilen nicht als Request gelesen");
    EndLine();
  }
  WriteText(kLabel);
  WriteText(DecStr(c.counter));
  WriteText(" Datei(en)");
  EndLine();
  if (c.counter == 0) DeleteFile(c.reqPath);
  return Outcome::Done;
}

}  // namespace

void ConvertFileRequests(const Str& outboundBase, const BoxConfig& cfg, const Str& xpDir) {
  for (int round = 1; round <= kRounds; ++round) {
    if (ConvertOnce(outboundBase, cfg, xpDir, round == kRounds) == Outcome::Done) return;
  }
}

void SurveyFileRequests(const BoxConfig& cfg, const Str& xpDir, RequestSurvey& survey) {
  survey = RequestSurvey();
  const Str listPath = JoinPath(xpDir, "REQUEST", ".DAT");
  FileHandle list = 0;
  const APIRET opened = OpenRead(list, listPath);
  if (opened != NO_ERROR) {
    ULONG attr = 0;
    survey.Present = QueryName(listPath, attr) == NO_ERROR;
    if (survey.Present) survey.Error = opened;
    return;
  }
  survey.Present = true;
  const std::vector<OwnAddress> own = OwnAddresses(cfg.Addresses);
  bool selected = false;
  std::string text;
  APIRET rc = ForEachListLine(list, [&](Role role, const Str&, std::string_view t) -> APIRET {
    if (role == Role::Node) {
      ++survey.Records;
      selected = ForThisServer(t, own);
    } else if (role == Role::Other) {
      ++survey.PassedOver;
    } else if (role == Role::Request && selected) {
      // The lines that the conversion would write as requests, each time the
      // list names one (not the empty ones, nor a lone ">").
      std::string_view rest = t;
      while (!rest.empty()) {
        NextRequestText(rest, text);
        if (!text.empty()) ++survey.ForServer;
      }
    }
    return NO_ERROR;
  });
  if (rc == kTooLong) rc = ERROR_FILENAME_EXCED_RANGE;
  CloseFile(list);
  survey.Error = rc;
}
