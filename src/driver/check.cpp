// The check before a call (ruvane --check): after the start-up and the server
// settings, one line for each thing that a netcall needs, "ok" or what to
// mend, and the exit code 0 only when every line says "ok". Nothing is written
// or moved: no request file, no flow file, REQUEST.DAT is only read, and the
// mailer is not asked to call. RUVANE.TMP is written as before an attempt,
// because bt-binkd's own check reads it.

#include <cstdint>

#include "config/boxconfig.h"
#include "config/text.h"
#include "console/console.h"
#include "driver/driver.h"
#include "fileio/fileops.h"
#include "fileio/paths.h"
#include "fileio/program.h"
#include "mailer/mailerconfig.h"
#include "mailer/requests.h"
#include "platform/probe.h"
#include "platform/process.h"
#include "platform/runnable.h"

namespace {

int g_problems = 0;

void Ok(const Str& note = Str()) {
  WriteText("ok");
  if (!note.empty()) {
    WriteText(" (");
    WriteName(note);
    WriteText(")");
  }
  EndLine();
}

void Problem(const Str& what) {
  WriteName(what);
  EndLine();
  ++g_problems;
}

// What to mend for a path whose look failed with `rc`.
Str PathTrouble(APIRET rc, const Str& path) {
  Str what;
  switch (rc) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: what = "fehlt"; break;
    case ERROR_ACCESS_DENIED: what = "kein Zugriff"; break;
    case ERROR_INVALID_DRIVE: {
      const UCHAR d = DriveOfPath(path);
      const Str letter(std::string(1, static_cast<char>(d == 0 ? '?' : 'A' + d - 1)));
      what = "Laufwerk " + letter + ": nicht zugeordnet (RUVANE_DRIVE_" + letter + " setzen)";
      break;
    }
    case ERROR_BAD_NETPATH: what = "Netzwerkpfade gehen nicht"; break;
    case ERROR_DIRECTORY: what = "kein Verzeichnis"; break;
    default: what = "Fehler " + DecStr(rc); break;
  }
  return what + ": " + path;
}

// One line for a directory that the call reads, or also writes into.
bool CheckDir(const char* label, const Str& dir, bool write, const char* unset = "nicht gesetzt") {
  WriteText(label);
  if (dir.empty()) {
    Problem(unset);
    return false;
  }
  bool writable = false;
  const APIRET rc = QueryDirAccess(dir, writable);
  if (rc == NO_ERROR && (writable || !write)) {
    Ok();
    return true;
  }
  Problem(rc == NO_ERROR ? "nicht beschreibbar: " + dir : PathTrouble(rc, dir));
  return false;
}

// A line for each drive that a variable maps: its directory must be there.
void CheckDrives() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string name = std::string("RUVANE_DRIVE_") + letter;
    bool set = false;
    const Str root = EnvVar(name.c_str(), &set);
    if (!set || root.empty()) continue;
    WriteText("Laufwerk " + Str(std::string(1, letter)) + ": ............ ");
    bool writable = false;
    const APIRET rc = QueryDirAccess(Str(std::string(1, letter) + ":\\"), writable);
    if (rc == NO_ERROR) {
      Ok(root);
    } else {
      Problem(PathTrouble(rc == ERROR_DIRECTORY ? rc : ERROR_PATH_NOT_FOUND, Str(name) + "=" + root));
    }
  }
}

// A node line of the request list: zone:net/node, maybe with @domain.
bool IsNodeLine(const Str& node) { return IsAddressText(node) && node.find('.') == Str::npos; }

void CheckRequests() {
  WriteText("Request-Liste .......... ");
  RequestSurvey s;
  SurveyFileRequests(Run.Box, Run.XpDir, IsNodeLine, s);
  const Str list = JoinPath(Run.XpDir, "REQUEST", ".DAT");
  if (!s.Present) {
    Ok("keine");
    return;
  }
  if (s.Error == ERROR_INVALID_DATA) {
    Problem("Daten hinter ^Z: " + list);
  } else if (s.Error == ERROR_FILENAME_EXCED_RANGE) {
    Problem("Zeile zu lang: " + list);
  } else if (s.Error != NO_ERROR) {
    Problem(PathTrouble(s.Error, list));
  } else if (s.PassedOver > 0) {
    Problem(DecStr(s.PassedOver) + " Zeile(n) nicht als Request gelesen: " + list);
  } else if (!s.BadNode.empty()) {
    Problem("Eintrag ohne Knotenadresse (" + s.BadNode + "): " + list);
  } else {
    bool writable = false;
    if (s.ForServer > 0 && (QueryDirAccess(Run.XpDir, writable) != NO_ERROR || !writable)) {
      Problem("nicht \x84nderbar, Verzeichnis nicht beschreibbar: " + Run.XpDir);
    } else {
      Ok(DecStr(s.ForServer) + " Datei(en) f\x81r diesen Server");
    }
  }
}

// What to mend for a program that could not be started.
Str ProgramTrouble(const Str& program, APIRET rc) {
  Str detail, host;
  Str what;
  switch (QueryProgramFault(program, detail, host)) {
    case ProgramFault::Missing: what = "fehlt"; break;
    case ProgramFault::DanglingLink: what = "Verweis auf fehlende Datei " + detail; break;
    case ProgramFault::Directory: what = "ist ein Verzeichnis"; break;
    case ProgramFault::NotAFile: what = "keine gew\x94hnliche Datei"; break;
    case ProgramFault::NoExecute: what = "nicht ausf\x81hrbar (chmod +x)"; break;
    case ProgramFault::NotAProgram: what = "kein Programm (weder ausf\x81hrbar noch Skript mit #!)"; break;
    case ProgramFault::NoInterpreter: what = "Interpreter " + detail + " fehlt"; break;
    case ProgramFault::BadInterpreter: what = "Interpreter " + detail + " nicht ausf\x81hrbar"; break;
    case ProgramFault::ForeignProgram: what = "Programm f\x81r ein anderes System"; break;
    case ProgramFault::None: what = "startet nicht (Fehler " + DecStr(rc) + ")"; break;
  }
  return what + ": " + host;
}

// The mailer starts; bt-binkd (it answers --version with "bt-binkd v...")
// checks the configuration it would get, its lines shown as it writes them.
void CheckMailer(bool programDirOk) {
  Str saved;
  GetCurDir(saved);
  WriteText("BinkleyTerm ............ ");
  // Started by its bare name, as for a call: never one of another directory.
  const APIRET entered = ChangeDir(Run.BtDir);
  if (entered != NO_ERROR) {
    Problem(PathTrouble(entered, Run.BtDir));
    return;
  }
  Str answer;
  const APIRET rc = QueryProgramAnswer(Run.MailerName, "--version", answer);
  if (rc != NO_ERROR) {
    Problem(ProgramTrouble(Run.MailerName, rc));
    ChangeDir(saved);
    return;
  }
  const bool btBinkd = answer.view().substr(0, 10) == "bt-binkd v";
  Ok(btBinkd ? answer : Str("kein bt-binkd, nicht weiter gepr\x81" "ft"));
  if (btBinkd) {
    if (!programDirOk) {
      WriteText("bt-binkd --check ....... ");
      Problem("nicht gepr\x81" "ft: RUVANE.TMP kann nicht geschrieben werden");
    } else {
      WriteMailerConfig(Run.Box, NextPhoneNumber(Run.Box.Phone));
      EndOutput();
      RESULTCODES result;
      const APIRET run = Exec(Run.MailerName, "--check mail config " + QuoteParam(MailerConfigPath()), result);
      WriteText("bt-binkd --check ....... ");
      if (run != NO_ERROR) {
        Problem(ProgramTrouble(Run.MailerName, run));
      } else if (result.codeTerminate != 0 || result.codeResult != 0) {
        Problem("meldet Fehler (Fehlercode = " + DecStr(result.codeTerminate) + "/" + DecStr(result.codeResult) +
                ")");
      } else {
        Ok();
      }
    }
  }
  ChangeDir(saved);
}

}  // namespace

void RunCheck() {
  WriteText("Pr\x81" "fe, was der Netzanruf braucht (ohne Anruf).");
  EndLine();
  EndLine();

  WriteText("Server-Addresse ........ ");
  if (IsAddressText(Run.ServerText)) {
    Ok();
  } else {
    Problem("nicht Zone:Netz/Knoten[.Point][@Domain]: " + Run.ServerText);
  }
  CheckDrives();
  const bool programDirOk = CheckDir("Programmverzeichnis .... ", Run.ProgramDir, true);
  CheckDir("Crosspoint-Pfad ........ ", Run.XpDir, false);
  CheckDir("BinkleyTerm-Pfad ....... ", Run.BtDir, false);
  CheckDir("Eingangsverzeichnis .... ", Run.Box.InboundDir, true);
  CheckHeldFiles();
  CheckDir("Ausgangsverzeichnis .... ", Run.Box.OutboundDir, true);
  CheckDir("Dateiverzeichnis ....... ", Run.Box.FileDir, true);
  CheckDir("Temp-Verzeichnis ....... ", Run.Box.TempDir, true, "nicht gesetzt (TEMPDIR in XPOINT.CFG)");
  CheckRequests();
  CheckMailer(programDirOk);

  EndLine();
  WriteText("Ergebnis ............... ");
  if (g_problems == 0) {
    WriteText("alles bereit f\x81r den Netzanruf.");
  } else {
    WriteInt(static_cast<std::int16_t>(g_problems));
    WriteText(" Punkt(e) zu beheben.");
  }
  EndLine();
  ExitProgram(g_problems == 0 ? 0 : 1);
}
