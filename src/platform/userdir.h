#pragma once
// The user's own folder for a program's files, as Linux desktops and tools keep
// them: ${XDG_CONFIG_HOME:-$HOME/.config}/<name>.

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

// Whether a folder is the user's own: owned by the user (or by root) and
// writable by nobody else. A folder that others may write lets them put files
// there that the program or its mailer reads or runs.
enum class FolderTrust {
  kOwn,            // the user's own (or root's), writable by nobody else
  kMissing,        // nothing there, or not to be looked at
  kOtherOwner,     // another user owns it
  kOthersMayWrite  // its group or everybody may write to it
};
FolderTrust TrustOfFolder(const Str& dir);
