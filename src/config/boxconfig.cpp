// Reads the server's box file and Crosspoint's XPOINT.CFG into one BoxConfig.

#include "config/boxconfig.h"

#include "config/text.h"
#include "console/fatal.h"
#include "fileio/handlefile.h"
#include "fileio/paths.h"

bool SplitConfigLine(const Str& line, Str& key, Str& value) {
  Str rest = line;
  key = UpperStr(TrimBlanks(ExtractToken(rest, '=')));
  value = TrimBlanks(rest);
  return !key.empty() && key[0] != ';';
}

Str PortPrefix(std::uint16_t port) {
  // Ports 0 to 9 give their digit; larger ports are written in decimal too, so
  // that COM10-INIT and the like can be named in XPOINT.CFG.
  return "COM" + DecStr(port) + "-";
}

Str NextPhoneNumber(Str& phones) {
  Str number = ExtractToken(phones, ' ');
  if (phones.empty()) {
    phones = number;
  } else {
    phones = phones + " " + number;
  }
  return number;
}

namespace {

struct BoxAddressParts {
  Str Server;
  Str Point;
  Str Akas;
};

void TakeBoxLine(const Str& key, const Str& value, BoxConfig& cfg, BoxAddressParts& parts) {
  if (key == "BOXNAME") {
    parts.Server = value;
  } else if (key == "POINTNAME") {
    parts.Point = value;
  } else if (key == "AKAS") {
    parts.Akas = value;
  } else if (key == "TELEFON") {
    cfg.Phone = value;
  } else if (key == "PASSWORT") {
    cfg.Password = value;
  } else if (key == "USERNAME") {
    cfg.UserName = value;
  } else if (key == "SYSOPINFILE") {
    cfg.InboundDir = StripTrailingBackslash(value);
  } else if (key == "SYSOPOUTFILE") {
    cfg.OutboundDir = StripTrailingBackslash(value);
  } else if (key == "REDIALMAX") {
    cfg.RedialMax = StrToWord(value);
  } else if (key == "REDIALWAIT") {
    cfg.RedialWait = StrToWord(value);
  } else if (key == "PORT") {
    cfg.Port = StrToWord(value);
  } else if (key == "BAUD") {
    cfg.Baud = StrToDWord(value);
  } else if (key == "EXTFIDOFNAMES") {
    // Crosspoint writes its switches as J or N.
    cfg.ExtFidoFNames = UpperStr(value) == "J";
  }
}

void TakeXpointLine(const Str& key, const Str& value, const Str& prefix, BoxConfig& cfg) {
  if (key == "FILEDIR") {
    cfg.FileDir = StripTrailingBackslash(value);
  } else if (key == prefix + "INIT") {
    cfg.ModemInit = value;
  } else if (key == prefix + "DIAL") {
    cfg.DialPrefix = value;
  } else if (key == "TEMPDIR") {
    cfg.TempDir = StripTrailingBackslash(value);
  }
}

// Reads every line of an open file and hands key and value of each line that
// counts to `take`. A read error ends the file, so a broken file cannot keep
// the loop from ending.
template <typename Take>
void ReadConfigLines(FileHandle h, Take take) {
  Str line;
  Str key;
  Str value;
  while (!EndOfFile(h)) {
    if (ReadLine(h, line) != NO_ERROR) break;
    if (SplitConfigLine(line, key, value)) take(key, value);
  }
}

}  // namespace

namespace {

// Both files into cfg; with `all` on past a fault, else only up to the first.
void ReadFiles(const Str& boxPath, const Str& xpDir, BoxConfig& cfg, BoxConfigFaults& faults, bool all) {
  FileHandle h = 0;
  faults.BoxFile = OpenRead(h, boxPath);
  if (faults.BoxFile != NO_ERROR && !all) return;

  BoxAddressParts parts;
  if (faults.BoxFile == NO_ERROR) {
    ReadConfigLines(h, [&](const Str& key, const Str& value) { TakeBoxLine(key, value, cfg, parts); });
    CloseFile(h);
  }

  cfg.Addresses = PointAddress(parts.Server, parts.Point) + " " + parts.Akas;
  Str prefix = PortPrefix(cfg.Port);

  faults.NoSysopNetcall = faults.BoxFile == NO_ERROR && (cfg.OutboundDir.empty() || cfg.InboundDir.empty());
  if (faults.NoSysopNetcall && !all) return;

  faults.Xpoint = OpenRead(h, JoinPath(xpDir, "XPOINT.CFG", ""));
  if (faults.Xpoint != NO_ERROR && !all) return;
  cfg.FileDir = JoinPath(xpDir, "FILES", "");
  if (faults.Xpoint == NO_ERROR) {
    ReadConfigLines(h, [&](const Str& key, const Str& value) { TakeXpointLine(key, value, prefix, cfg); });
    CloseFile(h);
  }

  cfg.ModemInit = ReplaceAll(cfg.ModemInit, "\\\\", "|") + "|";
}

}  // namespace

void ReadBoxConfig(const Str& boxPath, const Str& xpDir, BoxConfig& cfg) {
  BoxConfigFaults faults;
  ReadFiles(boxPath, xpDir, cfg, faults, false);
  if (faults.BoxFile != NO_ERROR) FatalError("Datei " + boxPath + " nicht gefunden.");
  if (faults.NoSysopNetcall) FatalError("Server ist nicht f\x81r Sysop-Netcall konfiguriert.");
  if (faults.Xpoint != NO_ERROR) FatalError("Datei XPOINT.CFG nicht gefunden.");
}

void ReadBoxConfigFaults(const Str& boxPath, const Str& xpDir, BoxConfig& cfg, BoxConfigFaults& faults) {
  faults = BoxConfigFaults();
  ReadFiles(boxPath, xpDir, cfg, faults, true);
}
