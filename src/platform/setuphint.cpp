#include "platform/setuphint.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/codepage.h"

namespace {

constexpr ULONG kDrives = 26;

bool g_unmapped[kDrives + 1] = {};
bool g_programDirUnwritable = false;
std::string g_programDir;  // host form

void WriteError(const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void NoteUnmappedDrive(ULONG disknum) {
  if (disknum >= 1 && disknum <= kDrives) g_unmapped[disknum] = true;
}

void NoteUnwritableProgramDir(const Str& dir) {
  g_programDirUnwritable = true;
  g_programDir = Cp850ToHost(dir.view());
  // A name is shown, never sent to the terminal as control bytes.
  for (char& c : g_programDir) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
}

void WriteSetupHints() {
  for (ULONG d = 1; d <= kDrives; ++d) {
    if (!g_unmapped[d]) continue;
    g_unmapped[d] = false;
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
