#pragma once
// Hints for mistakes in setting the program up on Linux. The steps of a run
// note what they met on the way (a program directory that cannot be written, a
// mailer that cannot be started), and the platform the drive letters that no
// variable maps (drives.h, TakeUnmappedDrives); a fatal error then writes one
// line per mistake on standard error that names the variable to set. Standard
// output is left alone.

#include <string_view>

#include "platform/os2types.h"
#include "platform/shortstr.h"

// The program directory `dir` could not be written.
void NoteUnwritableProgramDir(const Str& dir);
// A program could not be started, for the reason `why` (driver/runnable.h,
// NoteProgramNotRun, finds it).
void NoteProgramNotRunWhy(std::string_view why);
// Writes at once, on standard error, that the server address `address` is not
// of the form zone:net/node (with optional .point and @domain).
void WriteAddressHint(const Str& address);
// The program directory `dir` is not the user's own: another user owns it, or
// (othersMayWrite) others may write to it.
void NoteProgramDirNotOwn(const Str& dir, bool othersMayWrite);
// The file directory (or, with `inbound`, the inbound directory) is one from
// which the program, Crosspoint or the mailer reads files.
void NoteSharedReceivingDir(bool inbound);
// Writes at once, on standard error, that `option` is no option of the
// program, followed by the usage lines `usage` (each ending in a line end).
void WriteUnknownOption(const Str& option, std::string_view usage);
// The parameter text for the mailer ("mail config" and the path of RUVANE.TMP
// in the program directory `dir`) is longer than the 255 bytes a program may
// be handed.
void NoteProgramDirTooLong(const Str& dir);
// FILEDIR in XPOINT.CFG is empty: received files would go into the current
// directory.
void NoteEmptyFileDir();
// Writes the line of every mistake noted so far to standard error, once.
void WriteSetupHints();
