#pragma once
// Turns a path text into the host path that names it.
//
// Both dialects are accepted: OS/2 form (optional drive "X:", "\" between names)
// and Linux form ("/" between names; a leading "/" is an absolute host path).
// A drive is mapped through the drive table; a relative path is taken against the
// current directory of its drive. Each name of the path is looked up exactly
// first; when it is not there, a name that differs only in the case of ASCII
// letters is taken (the byte-wise smallest of several). A name that is not found
// keeps its spelling. Names are converted from CP850 to the host's form.
//
// Errors: 206 for a text that was cut, 53 for a network name, 15 for an unmapped
// drive.

#include <string>

#include "platform/os2types.h"
#include "platform/shortstr.h"

APIRET ToHostPath(const Str& path, std::string& host);

// The directory listings behind the lookup are read once and reused until the
// directory changes. The platform layer's own changes keep them current; these
// are for changes it cannot see (another process).
void ForgetDirectoryListings();
// Records that the platform itself added or removed `name` (host form) in the
// host directory `dir`.
void NoteNameAdded(const std::string& dir, const std::string& name);
void NoteNameRemoved(const std::string& dir, const std::string& name);

// For the platform layer: the name in the host directory `dir` that `name` (host
// form) stands for: the exact name when it is there, else the byte-wise smallest
// name that differs only in the case of ASCII letters. False (and `real` = name)
// when there is none.
bool LookupName(const std::string& dir, const std::string& name, std::string& real);
