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

#include <string_view>
#include <vector>

#include "config/text.h"
#include "console/console.h"
#include "driver/driver.h"
#include "fileio/fileops.h"
#include "fileio/moveaside.h"
#include "fileio/movegroup.h"
#include "fileio/paths.h"
#include "platform/setuphint.h"

namespace {

// Bundles are named by the weekday they were made on.
constexpr std::string_view kWeekdays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// Mail is what Crosspoint takes in after the call: packets (".PKT") and
// bundles, whose extension is a weekday and a digit, or a weekday and any
// character when the box says ExtFidoFNames=J. Everything else left in the
// inbound Crosspoint deletes after its import, so it goes to the file
// directory. Letters compare in any case here; the name is put in capitals
// afterwards, as Crosspoint compares them.
bool IsMailName(const Str& name, bool anyThird) {
  const std::string_view ext = ExtensionOf(name);
  if (SameAsUpper(ext, ".PKT")) return true;
  if (ext.size() != 4) return false;
  if (!anyThird && (ext[3] < '0' || ext[3] > '9')) return false;
  for (std::string_view day : kWeekdays) {
    if (SameAsUpper(ext.substr(1, 2), day)) return true;
  }
  return false;
}

bool HasSmallLetters(const Str& name) {
  for (char c : name.view()) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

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

void WriteMoving(const Str& name) {
  WriteText("Verschiebe ");
  WriteName(name);
  WriteText("...");
}

void WriteRenamed(const Str& older) {
  WriteText(" (umbenannt in ");
  WriteName(older);
  WriteText(")");
}

// The end of a line; the walk's result for the file.
APIRET WriteOutcome(APIRET rc, APIRET renamed) {
  if (rc == NO_ERROR) {
    WriteText(" Ok.");
    EndLine();
    return NO_ERROR;
  }
  WriteText(" Fehler ");
  WriteInt(static_cast<std::int16_t>(rc));
  WriteText("!");
  MarkLine(LinePriority::kError);
  EndLine();
  // The file did not reach the file directory.
  ++Run.HeldFiles;
  // A file directory on a drive that no variable maps: the line that names
  // the variable follows the failure on standard error.
  if (rc == ERROR_INVALID_DRIVE) {
    EndOutput();
    WriteSetupHints();
  }
  // When the older file could not be renamed because of its name (its next
  // name is too long), the target is still taken: that failure is the name's.
  const APIRET cause = rc == ERROR_ACCESS_DENIED && renamed != NO_ERROR ? renamed : rc;
  return FailedByName(cause) ? NO_ERROR : rc;
}

// The line of a file whose move waits in the group.
struct GroupedLine {
  Str name;
  Str older;  // the older file's new name, when it was renamed
  bool renamed = false;
  bool ahead = false;  // settled ahead of the walk (g_settledAhead)
};

std::vector<GroupedLine> g_grouped;

// Received files whose moves were settled ahead of the walk: a killed run had
// copied them already, and that copy lay in the way of a file whose name
// differs only in letter case. The walk passes each by when it meets it.
std::vector<Str> g_settledAhead;

// Settles the group and writes its lines; the first result that stops the walk.
APIRET SettleGroupLines() {
  if (g_grouped.empty() && MoveGroupEmpty()) return NO_ERROR;
  std::vector<APIRET> codes;
  SettleMoves(codes);
  APIRET first = NO_ERROR;
  for (std::size_t i = 0; i < g_grouped.size(); ++i) {
    const GroupedLine& l = g_grouped[i];
    WriteMoving(l.name);
    if (l.renamed) WriteRenamed(l.older);
    const APIRET code = i < codes.size() ? codes[i] : ERROR_GEN_FAILURE;
    if (l.ahead && code == NO_ERROR) g_settledAhead.push_back(l.name);
    const APIRET rc = WriteOutcome(code, NO_ERROR);
    if (first == NO_ERROR) first = rc;
  }
  g_grouped.clear();
  ShowOutput();
  return first;
}

// Whether the walk meets a file settled ahead of it; it is then forgotten.
bool SettledAhead(const Str& name) {
  for (std::size_t i = 0; i < g_settledAhead.size(); ++i) {
    if (g_settledAhead[i] == name) {
      g_settledAhead.erase(g_settledAhead.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

// The lines of the group, written when a move by copying meets an older file
// that is itself a copy not yet durable (GroupSettling, fileio/moveaside.h);
// `ahead` joined the group just now, ahead of the walk.
APIRET SettleAhead(const Str& ahead) {
  if (!ahead.empty()) {
    GroupedLine line;
    line.name = ahead;
    line.ahead = true;
    g_grouped.push_back(line);
  }
  return SettleGroupLines();
}

bool NoMail(const Str& name) { return !IsMailName(name, Run.Box.ExtFidoFNames); }

// A move that copies: the older file is renamed out of the way now and the copy
// made and named; the line follows with the group.
APIRET SortByCopy(const Str& name, const Str& source, const Str& target) {
  GroupSettling how;
  how.mayGoAhead = NoMail;
  how.settle = SettleAhead;
  MovedAside aside;
  bool duplicate = false;
  const APIRET rc = GroupMoveAside(source, target, how, aside, duplicate);
  if (aside.stopped) return rc;
  GroupedLine line;
  line.name = name;
  line.renamed = aside.renamed;
  line.older = aside.older;
  if (rc != NO_ERROR) {
    // The lines of the group come first, then this file's.
    const APIRET before = SettleGroupLines();
    WriteMoving(name);
    if (line.renamed) WriteRenamed(line.older);
    const APIRET own = WriteOutcome(rc, aside.renameRc);
    ShowOutput();
    return before != NO_ERROR ? before : own;
  }
  g_grouped.push_back(line);
  return MoveGroupDue() ? SettleGroupLines() : NO_ERROR;
}

}  // namespace

// The file directory's listing is kept current by the walk's own moves, so
// that no file needs a stat call at the directory, and the moves name their
// files relative to the inbound and the file directory (fileio/fileops.h).
void StartSorting() { BeginMovesInto(Run.Box.FileDir, Run.Box.InboundDir); }

APIRET SortReceivedFile(const Str& path) {
  const Str name = ExtractFileName(path);
  const Str source = JoinPath(Run.Box.InboundDir, name, "");
  if (IsMailName(name, Run.Box.ExtFidoFNames)) {
    // Crosspoint skips mail whose name is not in capitals and then deletes
    // it. Mail that cannot have its name in capitals, because another file
    // has it, keeps its own name in the file directory, out of reach of that
    // deletion, and the line says so.
    if (!HasSmallLetters(name)) return NO_ERROR;
    const APIRET upper = RenameToUpper(source);
    if (upper == NO_ERROR) return NO_ERROR;
    // Lines keep the order of the walk.
    if (!g_grouped.empty()) {
      const APIRET rc = SettleGroupLines();
      if (rc != NO_ERROR) return rc;
    }
    WriteText("Post ");
    WriteName(name);
    WriteText(" nicht umbenannt in ");
    Str capitals = name;
    for (std::size_t i = 0; i < capitals.size(); ++i) capitals.set(i, UpperAscii(capitals[i]));
    WriteName(capitals);
    WriteText(" (Fehler ");
    WriteInt(static_cast<std::int16_t>(upper));
    WriteText(").");
    MarkLine(LinePriority::kError);
    EndLine();
  }
  const Str target = JoinPath(Run.Box.FileDir, name, "");
  if (!g_settledAhead.empty() && SettledAhead(name)) return NO_ERROR;
  if (MoveCopies(source, target)) return SortByCopy(name, source, target);
  // Lines keep the order of the walk.
  if (!g_grouped.empty()) {
    const APIRET rc = SettleGroupLines();
    if (rc != NO_ERROR) return rc;
  }

  WriteMoving(name);
  ShowOutput();

  MovedAside aside;
  const APIRET rc = MoveAside(source, target, aside);
  if (aside.renamed) WriteRenamed(aside.older);
  return WriteOutcome(rc, aside.renameRc);
}

APIRET FinishSorting() {
  const APIRET rc = SettleGroupLines();
  g_settledAhead.clear();
  EndMovesInto();
  return rc;
}
