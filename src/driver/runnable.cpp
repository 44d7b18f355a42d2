/*
 * Judges why a program's file cannot be started and words the reason for the setup hints. Both
 * queries share one inspection, which goes from the kind of file through its execute permission to
 * its format and returns the first fault it meets. They differ only in whether a start has already
 * failed, and that changes the answer for Elf files alone.
 */
#include "driver/runnable.h"

#include <string>

#include "console/setuphint.h"
#include "platform/codepage.h"
#include "platform/programfile.h"

namespace {

// What the file under `program` means for its start; `started` says whether
// its start failed already, which makes an executable of this system one that
// it cannot run.
ProgramFault Inspect(const Str& program, Str& detail, Str& host, bool started) {
  ProgramFile file;
  QueryProgramFile(program, file);
  detail = Str();
  host = file.host;
  switch (file.kind) {
    case ProgramFileKind::Missing: return ProgramFault::Missing;
    case ProgramFileKind::DanglingLink: detail = file.linkTarget; return ProgramFault::DanglingLink;
    case ProgramFileKind::Directory: return ProgramFault::Directory;
    case ProgramFileKind::Special: return ProgramFault::NotAFile;
    case ProgramFileKind::Regular: break;
  }
  // Tested before the format, so a plain text file without the permission is reported as
  // NoExecute, not as NotAProgram.
  if (!file.executable) return ProgramFault::NoExecute;
  // An Elf file built for this machine gives None before a start, but ForeignProgram once a start
  // has failed.
  if (file.format == ProgramFormat::Elf)
    return started || !file.thisMachine ? ProgramFault::ForeignProgram : ProgramFault::None;
  if (file.format != ProgramFormat::Script || file.interpreter.empty()) return ProgramFault::NotAProgram;
  // Set before the interpreter is checked, so a script that passes leaves its interpreter in
  // `detail` although the result is None.
  detail = file.interpreter;
  if (!file.interpreterExists) return ProgramFault::NoInterpreter;
  if (!file.interpreterRunnable) return ProgramFault::BadInterpreter;
  return ProgramFault::None;
}

}  // namespace

ProgramFault QueryProgramFault(const Str& program, Str& detail, Str& host) {
  return Inspect(program, detail, host, true);
}

ProgramFault QueryProgramRunnable(const Str& program, Str& detail, Str& host) {
  return Inspect(program, detail, host, false);
}

void NoteProgramNotRun(const Str& program, APIRET rc) {
  Str detail, shown;
  const ProgramFault fault = QueryProgramFault(program, detail, shown);
  // What reaches the terminal is host text again, names masked already.
  const std::string file = Cp850ToHost(shown.view());
  const std::string more = Cp850ToHost(detail.view());
  std::string why;
  switch (fault) {
    case ProgramFault::Missing: why = file + " does not exist"; break;
    case ProgramFault::DanglingLink: why = file + " is a symbolic link to " + more + ", which does not exist"; break;
    case ProgramFault::Directory: why = file + " is a directory, not a program"; break;
    case ProgramFault::NotAFile: why = file + " is not a regular file"; break;
    case ProgramFault::NoExecute: why = file + " may not be executed; allow it with chmod +x"; break;
    case ProgramFault::NotAProgram:
      why = file + " is not a program (neither an executable nor a script that begins with #!)";
      break;
    case ProgramFault::NoInterpreter: why = file + " is a script for " + more + ", which does not exist"; break;
    case ProgramFault::BadInterpreter: why = file + " is a script for " + more + ", which cannot be run"; break;
    case ProgramFault::ForeignProgram:
      why = file + " is a program that this system cannot run (built for another machine, or its loader is missing)";
      break;
    // After a failed start only a script whose interpreter exists and can be run gets here, as Elf
    // files end in ForeignProgram; the file explains nothing then, so the code `rc` is shown.
    case ProgramFault::None: why = file + " cannot be run (error " + std::to_string(rc) + ")"; break;
  }
  NoteProgramNotRunWhy(why);
}
