/*
 * Keeps the set-up mistakes met during a run in file-wide variables until WriteSetupHints turns
 * them into lines on standard error. The Note functions write nothing themselves; they set a flag
 * or keep a text, and noting the same kind of mistake twice still gives one line. WriteSetupHints
 * resets each note it writes, so a second call repeats none of them. Unmapped drives are not noted
 * here but fetched from the platform as a bit mask. WriteAddressHint and WriteUnknownOption use
 * none of this state and write at once.
 */
#include "console/setuphint.h"

#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/terminal.h"

namespace {

constexpr ULONG kDrives = 26;

bool g_programDirUnwritable = false;
enum class NotOwn { kNo, kOtherOwner, kOthersMayWrite };
NotOwn g_programDirNotOwn = NotOwn::kNo;
enum class Shared { kNo, kFileDir, kInbound };
Shared g_sharedReceivingDir = Shared::kNo;
// Shared by the notes on an unwritable, a foreign and a too long program directory: the latest
// note sets the path that all their lines show.
std::string g_programDir;  // host form
std::string g_notRun;      // the line for a program that could not be started
bool g_programDirTooLong = false;
bool g_emptyFileDir = false;

// A path as one word for a shell command line.
std::string ShellWord(const std::string& path) {
  // Single quotes keep blanks and characters such as $ from being interpreted by the shell.
  // Nothing can be escaped inside them, so a quote in the path closes the word, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  std::string word = "'";
  for (char c : path) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

}  // namespace

void NoteUnwritableProgramDir(const Str& dir) {
  g_programDirUnwritable = true;
  // A name is shown, never sent to the terminal as control bytes.
  g_programDir = MaskControls(Cp850ToHost(dir.view()));
}

void NoteProgramNotRunWhy(std::string_view why) {
  // The line is built whole, with its line end, so that a text that is not empty also serves as
  // the flag that there is something to write.
  g_notRun = "ruvane: ";
  g_notRun.append(why).append("\n");
}

void WriteAddressHint(const Str& address) {
  TermWriteError("ruvane: " + MaskControls(Cp850ToHost(address.view())) +
             " is not a FidoNet address of the form zone:net/node (such as 2:240/5, optionally with .point and "
             "@domain)\n");
}
void WriteUnknownOption(const Str& option, std::string_view usage) {
  std::string text = "ruvane: unknown option " + MaskControls(Cp850ToHost(option.view())) + "\n";
  text.append(usage);
  TermWriteError(text);
}

void NoteProgramDirTooLong(const Str& dir) {
  g_programDirTooLong = true;
  g_programDir = MaskControls(Cp850ToHost(dir.view()));
}

void NoteEmptyFileDir() { g_emptyFileDir = true; }

void NoteProgramDirNotOwn(const Str& dir, bool othersMayWrite) {
  g_programDirNotOwn = othersMayWrite ? NotOwn::kOthersMayWrite : NotOwn::kOtherOwner;
  g_programDir = MaskControls(Cp850ToHost(dir.view()));
}

void NoteSharedReceivingDir(bool inbound) { g_sharedReceivingDir = inbound ? Shared::kInbound : Shared::kFileDir; }

void WriteSetupHints() {
  const ULONG unmapped = TakeUnmappedDrives();
  for (ULONG d = 1; d <= kDrives; ++d) {
    // Bit 0 stands for drive A: with d = 4, bit 3 is tested and the letter is D.
    if ((unmapped & (ULONG{1} << (d - 1))) == 0) continue;
    const char letter = static_cast<char>('A' + d - 1);
    TermWriteError(std::string("ruvane: drive ") + letter + ": is not mapped to a directory; set RUVANE_DRIVE_" + letter +
               "=<directory>\n");
  }
  if (!g_notRun.empty()) {
    TermWriteError(g_notRun);
    g_notRun.clear();
  }
  if (g_programDirUnwritable) {
    g_programDirUnwritable = false;
    TermWriteError("ruvane: cannot write to the program directory " + g_programDir +
               "; set RUVANE_HOME=<directory> to a directory of your own\n");
  }
  if (g_programDirNotOwn == NotOwn::kOtherOwner) {
    TermWriteError("ruvane: the program directory " + g_programDir +
               " belongs to another user; set RUVANE_HOME=<directory> to a directory of your own\n");
  } else if (g_programDirNotOwn == NotOwn::kOthersMayWrite) {
    TermWriteError("ruvane: others may write to the program directory " + g_programDir +
               "; make it yours alone with: chmod go-w " + ShellWord(g_programDir) + "\n");
  }
  // One reset serves both branches above, which exclude each other because a single value holds
  // the kind of fault.
  g_programDirNotOwn = NotOwn::kNo;
  if (g_programDirTooLong) {
    g_programDirTooLong = false;
    TermWriteError("ruvane: the program directory " + g_programDir +
               " is too long: the mailer is handed \"mail config\" and the path of RUVANE.TMP in it, at most 255 "
               "bytes; set RUVANE_HOME=<directory> to a shorter directory of your own\n");
  }
  if (g_emptyFileDir) {
    g_emptyFileDir = false;
    TermWriteError(
        "ruvane: FILEDIR in XPOINT.CFG is empty, so received files would be moved into the current "
        "directory; set FILEDIR to a directory of its own (without the line, FILES in the Crosspoint "
        "directory is taken)\n");
  }
  if (g_sharedReceivingDir != Shared::kNo) {
    // The setting to name is chosen before the state is reset; after the reset the inbound case
    // would be taken for FILEDIR.
    const char* key =
        g_sharedReceivingDir == Shared::kInbound ? "SYSOPINFILE in the box file" : "FILEDIR in XPOINT.CFG";
    g_sharedReceivingDir = Shared::kNo;
    TermWriteError(std::string("ruvane: received files must not land beside the files that ruvane, Crosspoint and the "
                           "mailer read and run; set ") +
               key + " to a directory of its own\n");
  }
}
