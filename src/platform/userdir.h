#pragma once
// The user's own folder for a program's files, as Linux desktops and tools keep
// them: ${XDG_CONFIG_HOME:-$HOME/.config}/<name>; and who owns a folder.

#include "platform/os2types.h"
#include "platform/shortstr.h"

// The folder `name` in the user's configuration folder, made with mode 0700 (and
// the configuration folder above it, also 0700) when missing; an existing folder
// is left as it is. XDG_CONFIG_HOME counts only when it is an absolute path; the
// home folder is HOME, or the user's entry in the password database when HOME is
// unset or empty. `dir` gets the folder (CP850, Linux form) also when it could
// not be made, so that the caller can name it; it is empty only when no home
// folder is known (then the result is 2). Errors: the system's code of the mkdir
// that failed; 3 when the path holds something that is no folder.
APIRET UserConfigDir(const char* name, Str& dir);

// Who owns a folder, and whether anybody but its owner may write to it: what
// tells whether a folder is the user's own (driver/startup.cpp decides).
struct FolderOwner {
  bool byUser = false;          // the user the program runs as (its effective user)
  bool byRoot = false;          // root
  bool othersMayWrite = false;  // its group or everybody may write to it
};
// 0 and `owner` for a folder (a symbolic link is followed); 2 or 3 when
// nothing is there, 267 when it is no folder, else the code of the path (15,
// 53, 206 ...).
APIRET QueryFolderOwner(const Str& dir, FolderOwner& owner);
