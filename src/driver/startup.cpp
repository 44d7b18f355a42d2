// Start-up: banner, command line, the three directories and the tests for the
// Crosspoint and BinkleyTerm executables.

#include "console/console.h"
#include "console/fatal.h"
#include "console/setuphint.h"
#include "driver/driver.h"
#include "fileio/paths.h"
#include "mailer/mailerconfig.h"
#include "platform/process.h"
#include "platform/runlock.h"
#include "platform/userdir.h"
#include "ruvane_version.h"

namespace {

constexpr const char* kUsage = "RUVANE <Server-Addresse> [<XPoint-Verz.> [<Binkley-Verz.>]]";
constexpr const char* kCheckUsage = "RUVANE --check <Server-Addresse> [<XPoint-Verz.> [<Binkley-Verz.>]]";
constexpr const char* kUnattendedUsage = "RUVANE --unattended <Server-Addresse> [<XPoint-Verz.> [<Binkley-Verz.>]]";
constexpr const char* kDrivesUsage = "RUVANE --drives [<Datei>...]";
// The whole usage, a line for each form of the command line, as the help and
// the message for an unknown option show it.
constexpr const char* kUsageLines[] = {kUsage, kCheckUsage, kUnattendedUsage, kDrivesUsage};

// A command-line directory without its trailing separator, or the program
// directory when the word is missing.
Str DirectoryWord(int n) {
  Str dir = StripTrailingBackslash(CommandWord(Run.AddressWord + n - 1));
  return dir.empty() ? Run.ProgramDir : dir;
}

// The words with which a Linux user asks a program how to call it.
bool AsksForHelp(const Str& word) { return word == "--help" || word == "-h" || word == "-?"; }

bool Present(const Str& dir, const char* name, const char* ext) {
  return FileExists(JoinPath(dir, name, ext)) == NO_ERROR;
}

// The program directory holds RUVANE.INI, which the mailer reads and which may
// run commands, and RUVANE.TMP with the session password: a folder that another
// user owns or may write to would let him do both. Such a folder is refused, not
// mended: the user decides what to change. Nothing is made in it before this.
// Root's folders count as the user's own: nobody else may write to them
// either. A folder that is not there is left to the steps that need it.
void CheckProgramDirIsOwn() {
  FolderOwner owner;
  if (QueryFolderOwner(Run.ProgramDir, owner) != NO_ERROR) return;
  if (!owner.byUser && !owner.byRoot) {
    NoteProgramDirNotOwn(Run.ProgramDir, false);
    FatalError("Programmverzeichnis " + Run.ProgramDir + " geh\x94rt einem anderen Benutzer.");
  }
  if (owner.othersMayWrite) {
    NoteProgramDirNotOwn(Run.ProgramDir, true);
    FatalError("Programmverzeichnis " + Run.ProgramDir + " ist f\x81r andere beschreibbar.");
  }
}

// One run at a time per program directory: RUVANE.TMP lives there, so a second
// run would hand its server's password to the other run's mailer. The lock is
// held until the program ends; a second run ends here and touches nothing.
// A lock that cannot be had for another reason (a directory that cannot be
// written, a file system without such locks) guards nothing: where the lock file
// cannot be made, RUVANE.TMP cannot be written either, and that write reports
// the failure with its own message when the run gets there.
//
// Under the lock, no other run writes RUVANE.TMP here: what a killed run left
// of a new one (with the session password) is removed.
void HoldProgramDir() {
  const APIRET rc = HoldRunLock(JoinPath(Run.ProgramDir, "RUVANE.LCK", ""));
  if (rc == ERROR_SHARING_VIOLATION) FatalError("Ruvane l\x84uft bereits mit diesem Programmverzeichnis.");
  if (rc == NO_ERROR) RemoveMailerConfigLeftovers();
}

}  // namespace

void ReadOptions() {
  int n = 1;
  for (;; ++n) {
    const Str word = CommandWord(n);
    if (word.empty() || word[0] != '-') break;
    if (word == "--") {
      ++n;
      break;
    }
    if (word == "--check") {
      Run.CheckOnly = true;
    } else if (word == "--unattended") {
      Run.Unattended = true;
    } else if (word == "--version") {
      Run.AskedVersion = true;
    } else if (word == "--drives") {
      // The words after it are the emulator's files, not options.
      Run.ListDrives = true;
      ++n;
      break;
    } else if (AsksForHelp(word)) {
      Run.AskedHelp = true;
    } else {
      // A mistyped option is never taken for a server address; nothing has
      // been written or made yet.
      std::string usage;
      for (const char* line : kUsageLines) usage.append(line).append("\n");
      WriteUnknownOption(word, usage);
      ExitProgram(kExitUsage);
    }
  }
  Run.AddressWord = n;
  // Nobody is there to answer the key wait of a fatal error.
  if (Run.Unattended) SetNoKeyWaits();
}

void Startup() {
  if (Run.AskedVersion) {
    WriteText(RUVANE_TITLE);
    EndLine();
    ExitProgram(0);
  }
  // Before the banner: the output is an environment file.
  if (Run.ListDrives) RunDriveListing(Run.AddressWord);

  EndLine();
  WriteText("/\\/\\/\\ ");
  WriteText(RUVANE_TITLE);
  WriteText("/\\/\\/\\ ");
  EndLine();
  EndLine();

  Run.ServerText = CommandWord(Run.AddressWord);
  if (Run.CheckOnly && (Run.ServerText.empty() || Run.AskedHelp)) {
    WriteText(kCheckUsage);
    EndLine();
    ExitProgram(Run.AskedHelp ? 0 : 1);
  }
  if (Run.ServerText.empty() || Run.AskedHelp) {
    // Asked for, the usage names the options too.
    for (const char* line : kUsageLines) {
      WriteText(line);
      EndLine();
      if (!Run.AskedHelp) break;
    }
    // A timer's poll without an address is a unit written wrongly.
    ExitProgram(Run.Unattended && !Run.AskedHelp ? kExitUsage : 0);
  }

  Run.ProgramDir = ProgramDir();
  CheckProgramDirIsOwn();
  HoldProgramDir();
  Run.XpDir = DirectoryWord(2);
  Run.BtDir = DirectoryWord(3);

  WriteText("Netzanruf bei .......... ");
  // As typed, but no control character of it reaches the terminal.
  WriteName(Run.ServerText);
  EndLine();
  EndLine();
  WriteText("Crosspoint-Pfad ........ ");
  WriteName(Run.XpDir);
  EndLine();
  WriteText("BinkleyTerm-Pfad ....... ");
  WriteName(Run.BtDir);
  EndLine();
  EndLine();

  // The check goes on past a missing piece and names it in its own line.
  Run.XpMissing = !Present(Run.XpDir, "XP", ".EXE");
  if (Run.XpMissing && !Run.CheckOnly) FatalError("Crosspoint (XP.EXE) nicht gefunden.");

  Run.MailerName = "";
  if (Present(Run.BtDir, "BT32", ".EXE")) {
    Run.MailerName = "BT32.EXE";
  } else if (Present(Run.BtDir, "BT", ".EXE")) {
    Run.MailerName = "BT.EXE";
  }
  if (Run.MailerName.empty() && !Run.CheckOnly) FatalError("BinkleyTerm (BT.EXE oder BT32.EXE) nicht gefunden.");
}
