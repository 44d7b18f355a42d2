#pragma once
// Turns a path text into the host path that names it.
//
// Both dialects are accepted: OS/2 form (optional drive "X:", "\" between names)
// and Linux form ("/" between names; a leading "/" is an absolute host path).
// A drive is mapped through the drive table; a relative path is taken against the
// current directory of its drive. Each name of the path is looked up exactly
// first; when it is not there, a name that differs only in the case of ASCII
// letters is taken (the byte-wise smallest of several). A name that is not found
// keeps its spelling. Names are converted from CP850 to the host's form; a name
// read from the host whose bytes do not convert cleanly goes back to those bytes
// (hostnames.h), and when no file of those bytes is there but one of the plain
// conversion of the last name is, that one is taken.
//
// Errors: 206 for a text that was cut, 123 for a text that holds a NUL byte, 53
// for a network name, 15 for an unmapped drive.

#include <functional>
#include <string>

#include "platform/os2types.h"
#include "platform/shortstr.h"

APIRET ToHostPath(const Str& path, std::string& host);

// The host path of a path with every name as it is written, looked up nowhere;
// the same errors as ToHostPath. For an operation that tries the name as written
// first and looks it up only when that fails.
APIRET ToHostPathAsWritten(const Str& path, std::string& host);

// What a directory entry is, as far as it is known without asking for more.
enum class HostNameKind : unsigned char { Unknown, File, Directory, Other };

// What the lookup learnt on its way about the last name of the path, so that the
// caller need not ask the system again.
struct HostNameInfo {
  // The fields below are meaningful: the last name is an ordinary name (not "."
  // or "..") and its directory was reached.
  bool known = false;
  bool parentIsDir = false;  // the directory that holds the last name exists
  bool exists = false;       // the last name is there (exactly or in another case)
  HostNameKind kind = HostNameKind::Unknown;
  // Filled when the name was examined itself (not followed when it is a link).
  bool haveStat = false;
  bool writable = false;
  unsigned long long size = 0;
  unsigned long long allocated = 0;
};
// ToHostPath that also tells what it found out about the last name; `info` may
// be null.
APIRET ToHostPath(const Str& path, std::string& host, HostNameInfo* info);

// Hands every entry of a host directory but "." and ".." to `fn` (name in host
// form and its kind), for a directory search: from the listing when it still
// shows the directory as it is, else read afresh. Names the layer added itself
// since the listing was read come last. Errors: 3 for a missing directory or one
// that is none, else the system's code; `fn` is not called then.
APIRET ListDirectory(const std::string& dir, const std::function<void(const std::string&, HostNameKind)>& fn);

// The directory listings behind the lookup are read once and reused until the
// directory changes. The platform layer's own changes keep them current; these
// are for changes it cannot see (another process).
void ForgetDirectoryListings();
// Records that the platform itself added or removed `name` (host form) in the
// host directory `dir`.
void NoteNameAdded(const std::string& dir, const std::string& name);
void NoteNameRemoved(const std::string& dir, const std::string& name);
// The same for the last name of the host path `host`.
void NotePathAdded(const std::string& host);
void NotePathRemoved(const std::string& host);

// For the platform layer: the name in the host directory `dir` that `name` (host
// form) stands for: the exact name when it is there, else the byte-wise smallest
// name that differs only in the case of ASCII letters. False (and `real` = name)
// when there is none.
bool LookupName(const std::string& dir, const std::string& name, std::string& real);
