#pragma once
// Why a program cannot be started: what the file under its name is (gone, a
// symbolic link that leads nowhere, a directory, no execute permission, no
// program at all, a script whose interpreter is missing), so that the user
// learns what to mend, not only that the start failed. The facts come from the
// platform (platform/programfile.h).

#include "platform/os2types.h"
#include "platform/shortstr.h"

enum class ProgramFault {
  None,            // nothing found wrong with the file itself
  Missing,         // nothing under the name
  DanglingLink,    // a symbolic link whose target does not exist (detail: the target)
  Directory,       // a directory
  NotAFile,        // a device, a pipe, a socket
  NoExecute,       // no execute permission for this user
  NotAProgram,     // neither an executable of this system nor a script with "#!"
  NoInterpreter,   // a script whose interpreter does not exist (detail: the interpreter)
  BadInterpreter,  // a script whose interpreter cannot be run (detail: the interpreter)
  ForeignProgram,  // an executable that this system cannot run (another machine, no loader)
};

// Looks at the file that the path `program` (a bare name: in the current
// directory, without regard to case) names, after its start failed: an
// executable of this system is then taken for one it cannot run. `detail` gets the link's target or
// the script's interpreter where the fault has one, `host` the file's host path
// for a message (both CP850, control characters shown as "?").
ProgramFault QueryProgramFault(const Str& program, Str& detail, Str& host);
// The same for a program that was not started: whether it looks as though it
// would start (None), as a check before a call asks; an executable counts when
// it is built for the machine of this program.
ProgramFault QueryProgramRunnable(const Str& program, Str& detail, Str& host);
// The program `program` (a path, or a bare name in the current directory)
// could not be started (`rc`): notes the setup hint (setuphint.h) that says
// why, from what the file is.
void NoteProgramNotRun(const Str& program, APIRET rc);
