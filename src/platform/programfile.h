#pragma once
// What the file under a program's name is, as far as its start depends on
// it: what lies there (nothing, a symbolic link that leads nowhere, a
// directory, a special file, a regular file), whether this user may execute
// it, and what its first bytes say it is (an executable and for which
// machine, a script and its interpreter). The facts only; what they mean for
// the user is decided above the platform (driver/runnable.h).

#include "platform/os2types.h"
#include "platform/shortstr.h"

enum class ProgramFileKind {
  Missing,       // nothing under the name
  DanglingLink,  // a symbolic link whose target does not exist
  Directory,
  Special,  // a device, a pipe, a socket
  Regular,
};

// The first bytes of an executable regular file.
enum class ProgramFormat {
  Unknown,  // neither an executable of this system nor a script with "#!"
  Elf,      // an executable of this system (ELF)
  Script,   // a script: "#!" and the first word after it
};

struct ProgramFile {
  ProgramFileKind kind = ProgramFileKind::Missing;
  Str host;        // the file's host path, for a message (CP850, controls as "?")
  Str linkTarget;  // DanglingLink: where the link leads (shown so too)
  // Regular: whether this user may execute it. Only for an executable file
  // are its first bytes read (format and what follows).
  bool executable = false;
  ProgramFormat format = ProgramFormat::Unknown;
  // Elf: built for the machine and byte order of this program itself (the
  // same class, data and machine fields of the ELF header).
  bool thisMachine = false;
  // Script: the interpreter that its "#!" line names (shown as `host` is;
  // empty when the line names none), whether a file is there, and whether it
  // is a regular file that this user may execute.
  Str interpreter;
  bool interpreterExists = false;
  bool interpreterRunnable = false;
};

// Looks at the file that the path `program` (a bare name: in the current
// directory, without regard to case) names; a symbolic link is followed.
// Changes nothing. 0 and `file` filled; else the code of the path (206, 123,
// 53, 15 ...), and `file` says Missing with `host` the path as given.
APIRET QueryProgramFile(const Str& program, ProgramFile& file);
