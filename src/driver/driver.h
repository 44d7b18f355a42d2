#pragma once
// The driver: one run of the program from the command line to the exit, in its
// steps (startup.cpp, settings.cpp, netcall.cpp with sorting.cpp), and the
// run-wide values, set once at start-up and read by the later steps (run.cpp).

#include "config/boxconfig.h"
#include "config/text.h"
#include "platform/os2types.h"
#include "platform/shortstr.h"

struct RunValues {
  Str ServerText;    // command-line word 1, as typed
  Str ProgramDir;
  Str XpDir;         // Crosspoint directory
  Str BtDir;         // BinkleyTerm directory
  Str MailerName;    // "BT32.EXE" or "BT.EXE"
  FidoAddress Server;
  Str BoxBase;       // Dec4(net) + Dec4(node), at most 8 characters
  Str OutboundBase;  // Hex4(net) + Hex4(node)
  BoxConfig Box;
  // For --check, which goes on past them: XP.EXE was not found, and what the
  // reading of the box file and XPOINT.CFG met.
  bool XpMissing = false;
  BoxConfigFaults BoxFaults;
  bool CheckOnly = false;  // ruvane --check: look at everything, call nobody
  // ruvane --unattended: nobody at the keyboard (a timer's poll); no key is
  // waited for, and the exit code tells whether the mail went out.
  bool Unattended = false;
  bool AskedVersion = false;  // --version
  bool AskedHelp = false;     // --help, -h, -?
  bool ListDrives = false;    // --drives [<file>...]
  int AddressWord = 1;        // the command-line word of the server address (of --drives: its first file)
  // Received files that the sorting could not move to the file directory.
  // With --unattended any such file makes the run end with exit code 75.
  int HeldFiles = 0;
};

// Exit codes of an unattended run besides 0 and 1 (those of sysexits.h).
constexpr int kExitUsage = 64;     // EX_USAGE: an unknown option
constexpr int kExitTempFail = 75;  // EX_TEMPFAIL: the mail did not go out, or files were held

extern RunValues Run;

// The options before the server address (--check, --unattended, --help,
// --version; "--" ends them). An unknown one ends the program at once with the
// usage on standard error and exit code 64, before anything is written or made.
void ReadOptions();
// Banner, command line, directories, the tests for XP.EXE and the mailer.
void Startup();
// Server address, base names, box settings and the summary.
void ServerSettings();
// Writes the settings summary of cfg.
void WriteSummary(const BoxConfig& cfg);
// Which of the program's, Crosspoint's or the mailer's directories `dir` is
// ("das Crosspoint-Verzeichnis" ...), or nullptr: received files must not
// land there.
const char* ProgramPlaceOf(const Str& dir);
// The netcall sequence; ends the program.
[[noreturn]] void RunNetcall();
// The check before a call in place of the netcall; ends the program, with exit
// code 0 only when everything is ready.
[[noreturn]] void RunCheck();
// ruvane --drives [<file>...]: the RUVANE_DRIVE_<L> settings read from a DOS
// emulator's files (command-line words from firstWord on, else the emulator's
// usual places); ends the program, with exit code 0 only when every drive
// found was determined.
[[noreturn]] void RunDriveListing(int firstWord);
// Leaves mail in the inbound directory and moves every other file to FileDir.
// StartSorting comes before the walk. Moves to another file system wait in a
// group (fileio/movegroup.h): call FinishSorting after the walk, whatever it
// returned, to settle the last group and write its lines. Returns the first
// failure among them.
void StartSorting();
APIRET SortReceivedFile(const Str& path);
APIRET FinishSorting();
