// Server settings: the names derived from the server address, the box settings
// and their summary on the console.

#include "config/boxconfig.h"
#include "config/text.h"
#include "console/console.h"
#include "driver/driver.h"
#include "fileio/paths.h"
#include "platform/setuphint.h"

void ServerSettings() {
  ParseAddress(Run.ServerText, Run.Server);
  // The parse takes what it can; an address the user mistyped gets a line on
  // standard error before the box file it leads to is looked for.
  if (!IsAddressText(Run.ServerText)) {
    EndOutput();
    WriteAddressHint(Run.ServerText);
  }
  Run.BoxBase = (Dec4(Run.Server.Net) + Dec4(Run.Server.Node)).substr(0, 8);
  Run.OutboundBase = Hex4(Run.Server.Net) + Hex4(Run.Server.Node);
  ReadBoxConfig(JoinPath(Run.XpDir, Run.BoxBase, ".BFG"), Run.XpDir, Run.Box);
  WriteSummary(Run.Box);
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
    WriteText(token);
    WriteChar(' ');
  }
  EndLine();
}

}  // namespace

void WriteSummary(const BoxConfig& cfg) {
  WriteText("Username ............... ");
  WriteText(cfg.UserName);
  EndLine();

  WriteAddresses(cfg.Addresses);

  WriteText("Telefonnummer .......... ");
  WriteText(cfg.Phone);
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
  WriteText(cfg.ModemInit);
  EndLine();

  WriteText("W\x84hlversuche ........... ");
  WriteWord(cfg.RedialMax);
  WriteText(" (je ");
  WriteWord(cfg.RedialWait);
  WriteText(" Sek. Pause)");
  EndLine();

  EndLine();
}
