// Server settings: the names derived from the server address, the box settings
// and their summary on the console.

#include "config/boxconfig.h"
#include "config/text.h"
#include "console/console.h"
#include "console/fatal.h"
#include "console/setuphint.h"
#include "driver/driver.h"
#include "fidonet/address.h"
#include "fidonet/names.h"
#include "fileio/paths.h"
#include "platform/fileinfo.h"

namespace {

// True when both names stand for one existing directory, however they are
// spelled (drive or host form, case, a trailing separator, a link on the way).
bool SameDirectory(const Str& a, const Str& b) {
  FileStamp sa, sb;
  return QueryPathStamp(a, sa) == NO_ERROR && QueryPathStamp(b, sb) == NO_ERROR && sa.Device == sb.Device &&
         sa.Inode == sb.Inode;
}

}  // namespace

const char* ProgramPlaceOf(const Str& dir) {
  const struct {
    const Str& dir;
    const char* what;
  } places[] = {{Run.ProgramDir, "das Programmverzeichnis"},
                {Run.XpDir, "das Crosspoint-Verzeichnis"},
                {Run.BtDir, "das BinkleyTerm-Verzeichnis"}};
  for (const auto& place : places) {
    if (SameDirectory(dir, place.dir)) return place.what;
  }
  return nullptr;
}

namespace {

// Received files are named by the boss. In a directory from which the program,
// Crosspoint or the mailer reads or runs files (RUVANE.INI, RUVANE.TMP,
// XPOINT.CFG, the box file, XP.EXE, BT32.EXE, bt-binkd.cfg, ...) one of them
// would take the place of such a file, the user's own renamed aside; and the
// sorting would carry those files off from an inbound directory there. So
// neither the inbound nor the file directory may be one of them, and the run
// stops before anything is received.
void CheckReceivedFilesHaveTheirOwnPlace() {
  const struct {
    const Str& dir;
    const char* label;
    bool inbound;
  } received[] = {{Run.Box.InboundDir, "Eingangsverzeichnis ", true}, {Run.Box.FileDir, "Dateiverzeichnis ", false}};
  for (const auto& r : received) {
    const char* place = ProgramPlaceOf(r.dir);
    if (place == nullptr) continue;
    // An empty FILEDIR stands for the current directory: the hint names the
    // empty key, the cause, and the message shows that it is empty.
    if (r.dir.empty()) {
      NoteEmptyFileDir();
      FatalError(Str(r.label) + "(leer) ist " + place + ".");
    }
    NoteSharedReceivingDir(r.inbound);
    FatalError(r.label + r.dir + " ist " + place + ".");
  }
}

}  // namespace

void ServerSettings() {
  ParseAddress(Run.ServerText, Run.Server);
  // The parse takes what it can; an address the user mistyped gets a line on
  // standard error before the box file it leads to is looked for.
  if (!fidonet::IsAddressText(Run.ServerText.view())) {
    EndOutput();
    WriteAddressHint(Run.ServerText);
  }
  Run.BoxBase = Str(fidonet::BoxFileBase(Run.Server.Net, Run.Server.Node));
  Run.OutboundBase = Str(fidonet::OutboundBase(Run.Server.Net, Run.Server.Node, fidonet::LetterCase::kCapitals));
  const Str boxPath = JoinPath(Run.XpDir, Run.BoxBase, ".BFG");
  // The check goes on past a missing file and names it in its own line.
  if (Run.CheckOnly) {
    ReadBoxConfigFaults(boxPath, Run.XpDir, Run.Box, Run.BoxFaults);
  } else {
    ReadBoxConfig(boxPath, Run.XpDir, Run.Box);
  }
  WriteSummary(Run.Box);
  if (!Run.CheckOnly) CheckReceivedFilesHaveTheirOwnPlace();
}

namespace {

// Widest column in which an address may end on its line.
constexpr int kAddressLimit = 78;
constexpr const char* kContinuation = "                         ";  // 25 blanks

void WriteAddresses(const Str& addresses) {
  WriteText("Addresse(n) ............ ");
  EndOutput();
  Str rest = addresses;
  while (!rest.empty()) {
    Str token = ExtractToken(rest, ' ');
    if (CursorColumn() + static_cast<int>(token.size()) > kAddressLimit) {
      EndLine();
      WriteText(kContinuation);
    }
    WriteValue(token);
    WriteChar(' ');
  }
  EndLine();
}

}  // namespace

void WriteSummary(const BoxConfig& cfg) {
  WriteText("Username ............... ");
  WriteValue(cfg.UserName);
  EndLine();

  WriteAddresses(cfg.Addresses);

  WriteText("Telefonnummer .......... ");
  WriteValue(cfg.Phone);
  EndLine();

  WriteText("Session-Pa\xE1wort ........ ");
  for (std::size_t i = 0; i < cfg.Password.size(); ++i) WriteChar('*');
  EndLine();

  WriteText("Eingangsverzeichnis .... ");
  WriteName(cfg.InboundDir);
  EndLine();

  WriteText("Ausgangsverzeichnis .... ");
  WriteName(cfg.OutboundDir);
  EndLine();

  WriteText("Serieller Port ......... ");
  WriteText("COM");
  WriteWord(cfg.Port);
  WriteText(", ");
  WriteDWord(cfg.Baud);
  WriteText(" Baud");
  EndLine();

  WriteText("Modem-Initialisierung .. ");
  WriteValue(cfg.ModemInit);
  EndLine();

  WriteText("W\x84hlversuche ........... ");
  WriteWord(cfg.RedialMax);
  WriteText(" (je ");
  WriteWord(cfg.RedialWait);
  WriteText(" Sek. Pause)");
  EndLine();

  EndLine();
}
