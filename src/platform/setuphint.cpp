/*
 * Remembers setup problems as flags and writes them to standard error only when WriteSetupHints
 * runs, which clears each flag it reports, so a problem noted many times gives one line per call.
 */
#include "platform/setuphint.h"

#include <unistd.h>

#include <string>

#include "platform/codepage.h"
#include "platform/posix.h"

namespace {

constexpr ULONG kDrives = 26;

// Indexed by drive number, 1 for A to 26 for Z, hence the extra element; slot 0 stays false.
bool g_unmapped[kDrives + 1] = {};
bool g_programDirUnwritable = false;
std::string g_programDir;  // host form

void WriteError(const std::string& line) { WriteAll(STDERR_FILENO, line.data(), line.size()); }

}  // namespace

void NoteUnmappedDrive(ULONG disknum) {
  // A number above 26 would write past the array.
  if (disknum >= 1 && disknum <= kDrives) g_unmapped[disknum] = true;
}

void NoteUnwritableProgramDir(const Str& dir) {
  g_programDirUnwritable = true;
  // A name is shown, never sent to the terminal as control bytes.
  g_programDir = MaskControls(Cp850ToHost(dir.view()));
}

void WriteSetupHints() {
  for (ULONG d = 1; d <= kDrives; ++d) {
    if (!g_unmapped[d]) continue;
    g_unmapped[d] = false;
    // Drive 3 gives 'A' + 3 - 1 = 'C', so the hint names RUVANE_DRIVE_C.
    const char letter = static_cast<char>('A' + d - 1);
    WriteError(std::string("ruvane: drive ") + letter + ": is not mapped to a directory; set RUVANE_DRIVE_" +
               letter + "=<directory>\n");
  }
  if (g_programDirUnwritable) {
    g_programDirUnwritable = false;
    WriteError("ruvane: cannot write to the program directory " + g_programDir +
               "; set RUVANE_HOME=<directory> to a directory of your own\n");
  }
}
