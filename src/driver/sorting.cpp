// Sorting of received files: mail stays in the inbound directory for Crosspoint,
// everything else moves to the file directory.
//
// A move within a file system is a rename, and its line is written as it
// happens: "Verschiebe NAME..." before the move, " Ok." or the error after it.
// A move to another file system is a copy; those copies are made durable in
// groups (fileio/movegroup.h), and the whole line of each such file is written
// when its group is settled, in the order of the walk, so that " Ok." stands
// only for a file that lies durable in the file directory and no longer in the
// inbound. The bytes of every line are the same either way.
//
// Crosspoint deletes every plain file left in the inbound after its import, so
// no received file stays there but mail in capitals: mail whose name is taken
// gets a free one, a resend is deleted, a name beginning with a dot is stored
// with "_", and a file that cannot be moved is held in the inbound's
// RUVANE.HLD (platform/holding.h) with its line, until the next run moves it
// on. One failure never stops the walk.

#include <set>
#include <string>
#include <vector>

#include "config/text.h"
#include "console/console.h"
#include "console/setuphint.h"
#include "driver/driver.h"
#include "fidonet/names.h"
#include "fileio/fileops.h"
#include "fileio/moveaside.h"
#include "fileio/movegroup.h"
#include "fileio/paths.h"
#include "platform/holding.h"

namespace {

// The inbound and the file directory, held open from StartSorting to
// FinishSorting (fileio/fileops.h, BeginMovesInto) and handed to every move,
// lookup and comparison of the walk.
HeldDirs g_held;

// Mail is what Crosspoint takes in after the call (fidonet::IsMailName, with
// the box's ExtFidoFNames). Everything else left in the inbound Crosspoint
// deletes after its import, so it goes to the file directory. Letters compare
// in any case here; the name is put in capitals afterwards, as Crosspoint
// compares them.
bool IsMail(const Str& name) { return fidonet::IsMailName(name.view(), Run.Box.ExtFidoFNames); }

bool HasSmallLetters(const Str& name) {
  for (char c : name.view()) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

// A received name that begins with a dot is stored with "_" in its place: a
// file directory that is a home or web folder gains no dot file, and mail
// keeps a name the import takes.
Str Undotted(const Str& name) {
  Str out = name;
  if (!out.empty() && out[0] == '.') out.set(0, '_');
  return out;
}

Str HoldFolder() { return JoinPath(Run.Box.InboundDir, kHoldFolderName, ""); }

// Where a held file lies; the folder when the path would be too long to show.
void WriteHeldPath(const Str& heldName) {
  const Str path = JoinPath(HoldFolder(), heldName, "");
  WriteName(path.cut() ? HoldFolder() : path);
}

// A file that the walk cannot move on is renamed into the holding folder,
// out of reach of the import's deletion; the end of its line says where.
void WriteHeldResult(APIRET held, const Str& heldName) {
  // The move failed: the journal shows the line as an error.
  MarkLine(LinePriority::kError);
  if (held == NO_ERROR) {
    ++Run.HeldFiles;
    WriteText(" Abgelegt in ");
    WriteHeldPath(heldName);
    return;
  }
  ++Run.FilesLeft;
  WriteText(" Ablage in ");
  WriteName(HoldFolder());
  WriteText(" nicht m\x94glich (Fehler ");
  WriteInt(static_cast<std::int16_t>(held));
  WriteText(").");
}

void WriteHeld(const Str& source, bool undot) {
  Str heldName;
  const APIRET held = HoldReceivedFile(Run.Box.InboundDir, source, undot, heldName, &g_held);
  WriteHeldResult(held, heldName);
}

void WriteMoving(const Str& name, const Str& stored) {
  WriteText("Verschiebe ");
  WriteName(name);
  if (stored != name) {
    WriteText(" als ");
    WriteName(stored);
  }
  WriteText("...");
}

void WriteRenamed(const Str& older) {
  WriteText(" (umbenannt in ");
  WriteName(older);
  WriteText(")");
}

// A resend: the file equal to it in the file directory stays, it goes.
void WriteDuplicate(const Str& equal) {
  WriteText(" doppelt (gleich ");
  WriteName(equal);
  WriteText("), gel\x94scht.");
  EndLine();
}

// The end of a line. A file that could not be moved is held, and the walk
// goes on with the next one.
void WriteOutcome(APIRET rc, const Str& source) {
  if (rc == NO_ERROR) {
    WriteText(" Ok.");
    EndLine();
    return;
  }
  WriteText(" Fehler ");
  WriteInt(static_cast<std::int16_t>(rc));
  WriteText("!");
  WriteHeld(source, true);
  EndLine();
  // A file directory on a drive that no variable maps: the line that names
  // the variable follows the failure on standard error.
  if (rc == ERROR_INVALID_DRIVE) {
    EndOutput();
    WriteSetupHints();
  }
}

// The line of a file whose move waits in the group.
struct GroupedLine {
  Str name;
  Str stored;  // its name in the file directory
  Str older;   // the older file's new name, when it was renamed
  bool renamed = false;
  bool beforeWalk = false;  // settled before the walk met it (g_settledBeforeWalk)
};

std::vector<GroupedLine> g_grouped;

// Received files whose moves were settled before the walk met them: a killed run had
// copied them already, and that copy lay in the way of a file whose name
// differs only in letter case. The walk passes each by when it meets it.
std::vector<Str> g_settledBeforeWalk;

// A received file under the holding folder's name, sorted before the walk.
bool g_holdNameSorted = false;

// Settles the group and writes its lines; a file whose move failed is held.
APIRET SettleGroupLines() {
  if (g_grouped.empty() && MoveGroupEmpty()) return NO_ERROR;
  std::vector<APIRET> codes;
  SettleMoves(codes);
  for (std::size_t i = 0; i < g_grouped.size(); ++i) {
    const GroupedLine& l = g_grouped[i];
    WriteMoving(l.name, l.stored);
    if (l.renamed) WriteRenamed(l.older);
    const APIRET code = i < codes.size() ? codes[i] : ERROR_GEN_FAILURE;
    if (l.beforeWalk && code == NO_ERROR) g_settledBeforeWalk.push_back(l.name);
    WriteOutcome(code, JoinPath(Run.Box.InboundDir, l.name, ""));
  }
  g_grouped.clear();
  ShowOutput();
  return NO_ERROR;
}

// Whether the walk meets a file settled before it; it is then forgotten.
bool SettledBeforeTheWalk(const Str& name) {
  for (std::size_t i = 0; i < g_settledBeforeWalk.size(); ++i) {
    if (g_settledBeforeWalk[i] == name) {
      g_settledBeforeWalk.erase(g_settledBeforeWalk.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

// The lines of the group, written when a move by copying meets an older file
// that is itself a copy not yet durable (GroupSettling, fileio/moveaside.h);
// `early` joined the group just now, before the walk met it.
APIRET SettleGroupNow(const Str& early) {
  if (!early.empty()) {
    GroupedLine line;
    line.name = early;
    line.stored = Undotted(early);
    line.beforeWalk = true;
    g_grouped.push_back(line);
  }
  return SettleGroupLines();
}

bool NoMail(const Str& name) { return !IsMail(Undotted(name)); }

// A move that copies: the older file is renamed out of the way now and the copy
// made and named; the line follows with the group.
void SortByCopy(const Str& name, const Str& stored, const Str& source, const Str& target) {
  GroupSettling how;
  how.mayJoinEarly = NoMail;
  how.settle = SettleGroupNow;
  MovedAside aside;
  bool duplicate = false;
  const APIRET rc = GroupMoveAside(source, target, how, aside, duplicate, &g_held);
  GroupedLine line;
  line.name = name;
  line.stored = stored;
  line.renamed = aside.renamed;
  line.older = aside.older;
  if (rc != NO_ERROR || aside.duplicate) {
    // The lines of the group come first, then this file's.
    SettleGroupLines();
    WriteMoving(name, stored);
    if (aside.duplicate && rc == NO_ERROR) {
      WriteDuplicate(aside.equal);
    } else {
      if (line.renamed) WriteRenamed(line.older);
      WriteOutcome(rc, source);
    }
    ShowOutput();
    return;
  }
  g_grouped.push_back(line);
  if (MoveGroupDue()) SettleGroupLines();
}

// The line of mail that got its name: none for small letters put in
// capitals; a free name, a resend deleted, or mail held for want of a name.
// `held` and `heldName` tell how the holding went after a failure.
void WriteMailLine(const Str& name, const MailName& m, APIRET rc, APIRET held, const Str& heldName) {
  if (rc == NO_ERROR && !m.duplicate && m.name == m.capitals && name[0] != '.') return;
  // Lines keep the order of the walk.
  SettleGroupLines();
  WriteText("Post ");
  WriteName(name);
  if (rc == NO_ERROR && m.duplicate) {
    WriteDuplicate(m.name);
    return;
  }
  if (rc == NO_ERROR) {
    WriteText(" umbenannt in ");
    WriteName(m.name);
    if (m.name != m.capitals) {
      WriteText(" (");
      WriteName(m.capitals);
      WriteText(" belegt)");
    }
    WriteText(".");
    EndLine();
    return;
  }
  WriteText(" nicht umbenannt in ");
  WriteName(m.capitals);
  WriteText(", Fehler ");
  WriteInt(static_cast<std::int16_t>(rc));
  WriteText("!");
  WriteHeldResult(held, heldName);
  EndLine();
}

// Mail stays in the inbound under its name in capitals, or under a free one
// made from it when another file has that name; a resend of the file under
// one of them is deleted. Mail without a free name is held.
void SortMail(const Str& name, const Str& source) {
  MailName m;
  const APIRET rc = NameMailInCapitals(source, Str(), m, &g_held);
  Str heldName;
  const APIRET held = rc == NO_ERROR ? NO_ERROR : HoldReceivedFile(Run.Box.InboundDir, source, true, heldName, &g_held);
  WriteMailLine(name, m, rc, held, heldName);
}

// A file of the holding folder, moved on before the walk: mail back into the
// inbound under a free name in capitals, any other file into the file
// directory. What cannot be moved stays held.
// `name` is the held file's own name; `path` names it in the folder, under a
// short name when its own path there would pass 255 characters.
void MoveHeldOnAs(const Str& path, const Str& name) {
  if (IsMail(name)) {
    MailName m;
    const APIRET rc = NameMailInCapitals(path, Run.Box.InboundDir, m, &g_held);
    WriteText("Post ");
    WriteHeldPath(name);
    if (rc == NO_ERROR && m.duplicate) {
      WriteDuplicate(JoinPath(Run.Box.InboundDir, m.name, ""));
      return;
    }
    if (rc == NO_ERROR) {
      WriteText(
          " zur\x81"
          "ck als ");
      WriteName(m.name);
      WriteText(".");
    } else {
      ++Run.HeldFiles;
      MarkLine(LinePriority::kError);
      WriteText(" bleibt abgelegt (Fehler ");
      WriteInt(static_cast<std::int16_t>(rc));
      WriteText(").");
    }
    EndLine();
    return;
  }
  // A held name that begins with a dot (another spelling is held under
  // its own) is stored with "_" like any received one.
  const Str stored = Undotted(name);
  if (stored != name) NameAfterSource(path, stored, &g_held);
  const Str target = JoinPath(Run.Box.FileDir, stored, "");
  WriteText("Verschiebe ");
  WriteHeldPath(name);
  if (stored != name) {
    WriteText(" als ");
    WriteName(stored);
  }
  WriteText("...");
  ShowOutput();
  MovedAside aside;
  const APIRET rc = MoveAside(path, target, aside, &g_held);
  if (aside.duplicate && rc == NO_ERROR) {
    WriteDuplicate(aside.equal);
    return;
  }
  if (aside.renamed) WriteRenamed(aside.older);
  if (rc == NO_ERROR) {
    WriteText(" Ok.");
  } else {
    ++Run.HeldFiles;
    MarkLine(LinePriority::kError);
    WriteText(" Fehler ");
    WriteInt(static_cast<std::int16_t>(rc));
    WriteText("! Bleibt abgelegt.");
  }
  EndLine();
}

// The texts of the held files moved on in this pass over the folder: a text
// that two host names of the folder share (raw bytes and their UTF-8 form) is
// reported twice and names one of them; the other is moved on after the pass
// (MoveHeldSpellingsOn).
std::set<std::string, std::less<>> g_heldTexts;

APIRET MoveHeldOn(const Str& path) {
  const Str name = ExtractFileName(path);
  if (!g_heldTexts.emplace(name.view()).second) return NO_ERROR;
  MoveHeldOnAs(path, name);
  return NO_ERROR;
}

// The held files whose text named another spelling during the pass: each
// moved on under its own bytes, the text naming it from now on.
void MoveHeldSpellingsOn() {
  g_heldTexts.clear();
  std::vector<std::string> hosts;
  UnnamedHeldSpellingsOf(HoldFolder(), hosts);
  for (const std::string& host : hosts) {
    const Str name = NameHeldSpelling(host);
    MoveHeldOnAs(JoinPath(HoldFolder(), name, ""), name);
  }
}

// A held file whose path through the holding folder passes 255 characters,
// while its own name fits where it goes: moved on under a short name in the
// folder (mail takes its capitals from its own name). False when it cannot
// be.
bool MoveLongHeldOn(const Str& name) {
  const Str to = IsMail(name) ? JoinPath(Run.Box.InboundDir, name, "") : JoinPath(Run.Box.FileDir, Undotted(name), "");
  Str shortName;
  if (to.cut() || ShortenHeldName(HoldFolder(), name, shortName) != NO_ERROR) return false;
  MoveHeldOnAs(JoinPath(HoldFolder(), shortName, ""), name);
  return true;
}

bool IsMailText(const Str& name) { return IsMail(Undotted(name)); }

// Before the walk, from one read of the inbound: files whose names no path
// text can hold are held at once, each with its line; mail not yet in
// capitals gets its name, each file by its bytes on the host (two files whose
// names have one text, raw bytes and their UTF-8 form, would be one name to
// the walk).
void PrepareTheInbound() {
  std::vector<UnnamableFile> unnamable;
  std::vector<MailOfDirectory> mail;
  std::vector<OtherSpelling> others;
  PrepareInbound(Run.Box.InboundDir, IsMailText, unnamable, mail, others, &g_held);
  for (const UnnamableFile& f : unnamable) {
    WriteText("Verschiebe ");
    WriteName(f.shown);
    WriteText("... Fehler ");
    WriteInt(static_cast<std::int16_t>(f.why));
    WriteText("!");
    WriteHeldResult(f.held, f.heldName);
    EndLine();
  }
  for (const MailOfDirectory& m : mail) WriteMailLine(m.name, m.naming, m.rc, m.held, m.heldName);
  // Held for the walk, moved on after it (FinishSorting).
  for (const OtherSpelling& t : others) {
    WriteText("Verschiebe ");
    WriteName(t.name);
    WriteText("... Name doppelt vergeben,");
    if (t.held == NO_ERROR) {
      WriteText(" abgelegt in ");
      WriteHeldPath(t.heldName);
    } else {
      WriteHeldResult(t.held, t.heldName);
    }
    EndLine();
  }
}

APIRET NameHeldFile(const Str& path) {
  WriteText("Abgelegt ............... ");
  WriteName(path);
  EndLine();
  return NO_ERROR;
}

}  // namespace

// The moves name their files relative to the inbound and the file
// directory, held open for the walk (fileio/fileops.h).
// Before the walk: a received file under the holding folder's name is sorted
// (the folder may be needed), what an earlier run held is moved on, files
// that no path text can name are held, and mail gets its name in capitals.
void StartSorting() {
  g_held = BeginMovesInto(Run.Box.FileDir, Run.Box.InboundDir);
  ForgetRenamedAside();
  if (HoldFolderStateOf(Run.Box.InboundDir) == HoldFolderState::PlainFile) {
    SortReceivedFile(HoldFolder());
    // A move by copying waits in its group, its source still in the way.
    SettleGroupLines();
    g_holdNameSorted = true;
  }
  // A folder made just now for the file of its name holds nothing older.
  if (!g_holdNameSorted && HoldFolderStateOf(Run.Box.InboundDir) == HoldFolderState::Folder) {
    g_heldTexts.clear();
    ForEachFile(JoinPath(HoldFolder(), "*.*", ""), kReceivedFiles, MoveHeldOn);
    MoveHeldSpellingsOn();
    // Held files whose names no path text can hold stay, each with its line.
    std::vector<UnnamableFile> stay;
    UnnamableFilesOf(HoldFolder(), stay);
    for (const UnnamableFile& f : stay) {
      if (f.why == ERROR_FILENAME_EXCED_RANGE && MoveLongHeldOn(f.shown)) continue;
      ++Run.HeldFiles;
      MarkLine(LinePriority::kError);
      WriteText("Verschiebe ");
      WriteHeldPath(f.shown);
      WriteText("... Fehler ");
      WriteInt(static_cast<std::int16_t>(f.why));
      WriteText("! Bleibt abgelegt.");
      EndLine();
    }
    RestoreHeldNames();
  }
  PrepareTheInbound();
}

APIRET SortReceivedFile(const Str& path) {
  const Str name = ExtractFileName(path);
  // Sorted before the walk already (it may have stayed when its move failed).
  if (g_holdNameSorted && name.view() == kHoldFolderName) return NO_ERROR;
  const Str source = JoinPath(Run.Box.InboundDir, name, "");
  const Str stored = Undotted(name);
  if (IsMail(stored)) {
    // Crosspoint skips mail whose name is not in capitals and then deletes it.
    if (stored == name && !HasSmallLetters(name)) return NO_ERROR;
    SortMail(name, source);
    return NO_ERROR;
  }
  const Str target = JoinPath(Run.Box.FileDir, stored, "");
  if (!g_settledBeforeWalk.empty() && SettledBeforeTheWalk(name)) return NO_ERROR;
  // The stored name keeps the received name's bytes, for the lookup of an older
  // file under it too.
  if (stored != name) NameAfterSource(source, stored, &g_held);
  if (MoveCopies(source, target, &g_held)) {
    SortByCopy(name, stored, source, target);
    return NO_ERROR;
  }
  // Lines keep the order of the walk.
  SettleGroupLines();

  WriteMoving(name, stored);
  ShowOutput();

  MovedAside aside;
  const APIRET rc = MoveAside(source, target, aside, &g_held);
  if (aside.duplicate && rc == NO_ERROR) {
    WriteDuplicate(aside.equal);
    return NO_ERROR;
  }
  if (aside.renamed) WriteRenamed(aside.older);
  WriteOutcome(rc, source);
  return NO_ERROR;
}

APIRET FinishSorting() {
  const APIRET rc = SettleGroupLines();
  // Files whose names' text another file of the inbound had: that one is gone
  // now, and the text names them in the holding folder.
  std::vector<Str> spellings;
  NameHeldSpellings(spellings);
  for (const Str& name : spellings) {
    const Str path = JoinPath(HoldFolder(), name, "");
    if (!path.cut() || !MoveLongHeldOn(name)) MoveHeldOnAs(path, name);
  }
  RestoreHeldNames();
  g_settledBeforeWalk.clear();
  g_holdNameSorted = false;
  ForgetRenamedAside();
  EndMovesInto(g_held);
  return rc;
}

void CheckHeldFiles() {
  if (HoldFolderStateOf(Run.Box.InboundDir) != HoldFolderState::Folder) return;
  ForEachFile(JoinPath(HoldFolder(), "*.*", ""), kReceivedFiles, NameHeldFile);
  std::vector<UnnamableFile> stay;
  UnnamableFilesOf(HoldFolder(), stay);
  for (const UnnamableFile& f : stay) {
    WriteText("Abgelegt ............... ");
    WriteHeldPath(f.shown);
    EndLine();
  }
}
