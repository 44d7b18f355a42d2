// The check before a call (ruvane --check): after the start-up and the server
// settings, one line for each thing that a netcall needs, "ok" or what to
// mend, and the exit code 0 only when every line says "ok". Nothing is written
// or moved: no request file, no flow file, REQUEST.DAT is only read, and the
// mailer is not asked to call. RUVANE.TMP is written as before an attempt,
// because bt-binkd's own check reads it. A missing XP.EXE, box file, XPOINT.CFG
// or mailer is a line like the others, so that every line is shown.

#include <cstdint>

#include "config/boxconfig.h"
#include "config/text.h"
#include "console/console.h"
#include "driver/driver.h"
#include "driver/probe.h"
#include "driver/runnable.h"
#include "fidonet/address.h"
#include "fileio/fileops.h"
#include "fileio/handlefile.h"
#include "fileio/paths.h"
#include "fileio/program.h"
#include "mailer/mailerconfig.h"
#include "mailer/requests.h"
#include "platform/drives.h"
#include "platform/fileinfo.h"
#include "platform/probe.h"
#include "platform/process.h"
#include "ruvane_version.h"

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

// What to mend for a path whose check failed with `rc`.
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

// What a directory is for, in the check.
enum class DirUse { kRead, kWrite, kReceive };

// One line for a directory that the call reads, or also writes into; one that
// receives files must not be one of the program's own.
bool CheckDir(const char* label, const Str& dir, DirUse use, const char* unset = "nicht gesetzt") {
  WriteText(label);
  if (dir.empty()) {
    Problem(unset);
    return false;
  }
  bool writable = false;
  const APIRET rc = QueryDirAccess(dir, writable);
  if (rc == NO_ERROR && (writable || use == DirUse::kRead)) {
    const char* place = use == DirUse::kReceive ? ProgramPlaceOf(dir) : nullptr;
    if (place != nullptr) {
      Problem("ist " + Str(place) + ": " + dir);
      return false;
    }
    Ok();
    return true;
  }
  Problem(rc == NO_ERROR ? "nicht beschreibbar: " + dir : PathTrouble(rc, dir));
  return false;
}

// The box file: there, and readable by its owner alone, since it holds the
// session password.
void CheckBoxFile(const Str& path) {
  WriteText("Box-Datei .............. ");
  if (Run.BoxFaults.BoxFile != NO_ERROR) {
    Problem(PathTrouble(Run.BoxFaults.BoxFile, path));
    return;
  }
  FileStamp stamp;
  if (QueryPathStamp(path, stamp) == NO_ERROR && (stamp.Mode & 0004) != 0) {
    Problem("f\x81r andere lesbar, enth\x84lt das Passwort (chmod go-r): " + path);
    return;
  }
  Ok();
}

// One line for the drives that the paths of the settings name in OS/2 form
// (D:\XP), when they name any: which are mapped and which are not, so that a
// user of an emulator sees at once which RUVANE_DRIVE_<L> he still needs.
void CheckNeededDrives() {
  bool needed[27] = {};
  for (const Str* path : {&Run.ProgramDir, &Run.XpDir, &Run.BtDir, &Run.Box.InboundDir, &Run.Box.OutboundDir,
                          &Run.Box.FileDir, &Run.Box.TempDir}) {
    needed[DriveOfPath(*path)] = true;
  }
  Str mapped, missing;
  for (UCHAR d = 1; d <= 26; ++d) {
    if (!needed[d]) continue;
    const Str drive(std::string(1, static_cast<char>('A' + d - 1)) + ":");
    Str& list = DriveHostRoot(d).empty() ? missing : mapped;
    list += (list.empty() ? "" : " ") + drive;
  }
  if (mapped.empty() && missing.empty()) return;
  WriteText("Ben\x94tigte Laufwerke .... ");
  if (missing.empty()) {
    Ok(mapped);
  } else {
    Problem("nicht zugeordnet: " + missing + " (RUVANE_DRIVE_<L> setzen; ruvane --drives liest sie aus dem Emulator)");
  }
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

void CheckRequests() {
  WriteText("Request-Liste .......... ");
  RequestSurvey s;
  SurveyFileRequests(Run.Box, Run.XpDir, s);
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
  } else {
    bool writable = false;
    if (s.ForServer > 0 && (QueryDirAccess(Run.XpDir, writable) != NO_ERROR || !writable)) {
      Problem("nicht \x84nderbar, Verzeichnis nicht beschreibbar: " + Run.XpDir);
    } else {
      Ok(DecStr(s.ForServer) + " Datei(en) f\x81r diesen Server");
    }
  }
}

// The files read from Crosspoint work with lines that end with LF alone, as a
// Linux editor saves them; Crosspoint on OS/2 needs CR LF, so they are named.
void CheckLineEnds() {
  WriteText("Zeilenenden ............ ");
  Str names;
  for (const Str& name : {Run.BoxBase + ".BFG", Str("XPOINT.CFG"), Str("REQUEST.DAT")}) {
    bool lone = false;
    if (QueryLoneLineFeeds(JoinPath(Run.XpDir, name, ""), lone) != NO_ERROR || !lone) continue;
    names = names.empty() ? name : names + ", " + name;
  }
  Ok(names.empty() ? Str() : "LF ohne CR: " + names + "; CrossPoint unter OS/2 braucht CR LF");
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

// What to mend for a program that would not start, from what the file is;
// empty when nothing is found wrong with it.
Str RunnableTrouble(const Str& program) {
  Str detail, host;
  const ProgramFault fault = QueryProgramRunnable(program, detail, host);
  if (fault == ProgramFault::None) return Str();
  return ProgramTrouble(program, ERROR_ACCESS_DENIED);
}

// A mailer adapter (bt-binkd among them: its file carries the mark) is started
// with --version and checks the configuration it would get, its lines shown as
// it writes them. Any other program under the mailer's name is never started
// here, since it may ignore the options and call: it is only looked at.
void CheckMailer(bool programDirOk) {
  WriteText("BinkleyTerm ............ ");
  if (Run.MailerName.empty()) {
    Problem("fehlt (BT32.EXE oder BT.EXE): " + Run.BtDir);
    return;
  }
  Str saved;
  GetCurDir(saved);
  // Looked at by its bare name, as for a call: never one of another directory.
  const APIRET entered = ChangeDir(Run.BtDir);
  if (entered != NO_ERROR) {
    Problem(PathTrouble(entered, Run.BtDir));
    return;
  }
  bool adapter = false;
  QueryFileHoldsMark(Run.MailerName, RUVANE_MAILER_ADAPTER_MARK, adapter);
  if (!adapter) {
    const Str trouble = RunnableTrouble(Run.MailerName);
    if (trouble.empty()) {
      Ok("kein bt-binkd, nicht weiter gepr\x81"
         "ft");
    } else {
      Problem(trouble);
    }
    ChangeDir(saved);
    return;
  }
  Str answer;
  const APIRET rc = QueryProgramAnswer(Run.MailerName, "--version", answer);
  if (rc != NO_ERROR) {
    Problem(ProgramTrouble(Run.MailerName, rc));
    ChangeDir(saved);
    return;
  }
  Ok(answer);
  if (!programDirOk) {
    WriteText("bt-binkd --check ....... ");
    Problem(
        "nicht gepr\x81"
        "ft: RUVANE.TMP kann nicht geschrieben werden");
  } else {
    WriteMailerConfig(Run.Box, NextPhoneNumber(Run.Box.Phone));
    EndOutput();
    RESULTCODES result;
    const APIRET run = Exec(Run.MailerName, "--check mail config " + QuoteParam(MailerConfigPath()), result);
    WriteText("bt-binkd --check ....... ");
    if (run != NO_ERROR) {
      Problem(ProgramTrouble(Run.MailerName, run));
    } else if (result.codeTerminate != 0 || result.codeResult != 0) {
      Problem("meldet Fehler (Fehlercode = " + DecStr(result.codeTerminate) + "/" + DecStr(result.codeResult) + ")");
    } else {
      Ok();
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
  if (fidonet::IsAddressText(Run.ServerText.view())) {
    Ok();
  } else {
    Problem("nicht Zone:Netz/Knoten[.Point][@Domain]: " + Run.ServerText);
  }
  CheckNeededDrives();
  CheckDrives();
  const bool programDirOk = CheckDir("Programmverzeichnis .... ", Run.ProgramDir, DirUse::kWrite);
  WriteText("Crosspoint-Pfad ........ ");
  bool xpReadable = false;
  const APIRET xpRc = QueryDirAccess(Run.XpDir, xpReadable);
  if (xpRc != NO_ERROR) {
    Problem(PathTrouble(xpRc, Run.XpDir));
  } else if (Run.XpMissing) {
    Problem("XP.EXE fehlt: " + JoinPath(Run.XpDir, "XP", ".EXE"));
  } else {
    Ok();
  }
  CheckBoxFile(JoinPath(Run.XpDir, Run.BoxBase, ".BFG"));
  WriteText("XPOINT.CFG ............. ");
  if (Run.BoxFaults.Xpoint != NO_ERROR) {
    Problem(PathTrouble(Run.BoxFaults.Xpoint, JoinPath(Run.XpDir, "XPOINT.CFG", "")));
  } else {
    Ok();
  }
  CheckDir("BinkleyTerm-Pfad ....... ", Run.BtDir, DirUse::kRead);
  CheckDir("Eingangsverzeichnis .... ", Run.Box.InboundDir, DirUse::kReceive);
  CheckHeldFiles();
  CheckDir("Ausgangsverzeichnis .... ", Run.Box.OutboundDir, DirUse::kWrite);
  CheckDir("Dateiverzeichnis ....... ", Run.Box.FileDir, DirUse::kReceive,
           "nicht gesetzt (FILEDIR in XPOINT.CFG leer)");
  CheckDir("Temp-Verzeichnis ....... ", Run.Box.TempDir, DirUse::kWrite, "nicht gesetzt (TEMPDIR in XPOINT.CFG)");
  CheckRequests();
  CheckLineEnds();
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
