#pragma once
// The driver: one run of the program from the command line to the exit, in its
// steps (startup.cpp, settings.cpp, netcall.cpp with sorting.cpp), and the
// run-wide values, set once at start-up and read by the later steps (run.cpp).

#include <cstdint>

#include "config/boxconfig.h"
#include "config/text.h"
#include "fidonet/address.h"
#include "platform/os2types.h"
#include "platform/shortstr.h"

struct RunValues {
  Str ServerText;    // command-line word 1, as typed
  Str ProgramDir;
  Str XpDir;         // Crosspoint directory
  Str BtDir;         // BinkleyTerm directory
  Str MailerName;    // "BT32.EXE" or "BT.EXE"
  fidonet::FtnAddress Server;
  Str BoxBase;       // fidonet::BoxFileBase: "02400005" for net 240, node 5
  Str OutboundBase;  // fidonet::OutboundBase in capitals: "00F00005"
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
  // Received files that the sorting could not move on and renamed into the
  // holding folder RUVANE.HLD of the inbound (or left there, held before);
  // they wait for the next run. With --unattended any such file, and any
  // file left in the inbound, makes the run end with exit code 75.
  std::uint32_t HeldFiles = 0;
  // Received files that could not even be held: still in the inbound, where
  // Crosspoint's import deletes what is not mail.
  std::uint32_t FilesLeft = 0;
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
// What the walk over the inbound hands to SortReceivedFile: ordinary files,
// names beginning with a dot among them.
constexpr ULONG kReceivedFiles = FILE_ARCHIVED | FILE_HIDDEN;
// Leaves mail in the inbound directory and moves every other file to FileDir;
// what cannot be moved is held in the inbound's RUVANE.HLD and the walk goes
// on (the result is always 0).
// StartSorting comes before the walk. Moves to another file system wait in a
// group (fileio/movegroup.h): call FinishSorting after the walk, whatever it
// returned, to settle the last group and write its lines. Returns the first
// failure among them.
void StartSorting();
APIRET SortReceivedFile(const Str& path);
APIRET FinishSorting();
// For --check: one line for each file that a run held.
void CheckHeldFiles();
