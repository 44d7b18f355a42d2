#pragma once
// Path names and the existence test.
//
// Paths have the OS/2 form (optional drive "X:", "\" between names, extension from
// the last dot); "/" counts as a separator too, wherever a path is split or tested,
// so Linux paths work side by side. Pure text operations never fail.

#include <string_view>

#include "platform/os2types.h"
#include "platform/shortstr.h"

// Directory, name and extension joined with one separator: "/" when the directory
// holds a "/" and no "\", else "\". No separator after an empty directory, an
// empty file part, or a directory ending in a separator or ":".
Str JoinPath(const Str& dir, const Str& name, const Str& ext);
// What JoinPath(dir, name, "") puts before a name that is not empty: the
// directory and its separator. For a walk that joins many names to one
// directory: the prefix followed by the name is the joined path.
Str JoinPathPrefix(const Str& dir);
void SplitPath(const Str& path, Str& dir, Str& name, Str& ext);
Str ExtractDir(const Str& path);
Str ExtractExt(const Str& path);
Str ExtractFileName(const Str& path);
// The same parts as views of `path`, for walks that look at every name without
// making a text: the last name, and the extension from its last dot ("" when
// it has none).
std::string_view FileNameOf(const Str& path);
std::string_view ExtensionOf(const Str& path);
// Removes one trailing separator; "\", "/" and a drive root ("C:\") stay.
Str StripTrailingBackslash(const Str& path);
// 1 = A ... 26 = Z for a path "X:..."; 0 otherwise.
UCHAR DriveOfPath(const Str& path);
// Counts the text up as a decimal number ending at its last character; a non-digit
// becomes "1". Returns true when the count ran off the left end.
bool CountUpDecimal(Str& s);
// Full path with a lower-case drive letter; network names and paths beginning with
// "/" are returned unchanged.
Str ExpandPath(const Str& path);

// Fixes the program directory at start-up: RUVANE_HOME when set; for an
// installed program (its executable lies in a folder named "bin") the user's
// folder ${XDG_CONFIG_HOME:-$HOME/.config}/ruvane, made when missing; else the
// directory of the running executable.
void InitProgramDir();
Str ProgramDir();

APIRET GetCurDir(Str& dir);
APIRET ChangeDir(const Str& path);
// 0 when at least one entry matches (wildcards allowed; hidden and system files
// count, directories do not), else the system's error code.
APIRET FileExists(const Str& name);
