#pragma once
// Turns a path text into the host path that names it.
//
// Both dialects are accepted: OS/2 form (optional drive "X:", "\" between names)
// and Linux form ("/" between names; a leading "/" is an absolute host path).
// A drive is mapped through the drive table; a relative path is taken against the
// current directory of its drive. Each name of the path is looked up exactly
// first; when it is not there, a name that differs only in the case of ASCII
// letters is taken (the byte-wise smallest of several; namelookup.h, with the
// directory listing cache of listingcache.h). A name that is not found keeps
// its spelling. Names are converted from CP850 to the host's form; a name
// read from the host whose bytes do not convert cleanly goes back to those bytes
// (hostnames.h), and when no file of those bytes is there but one of the plain
// conversion of the last name is, that one is taken.
//
// Errors: 206 for a text that was cut, 123 for a text that holds a NUL byte, 53
// for a network name, 15 for an unmapped drive.

#include <string>

#include "platform/helddir.h"
#include "platform/listingcache.h"
#include "platform/os2types.h"
#include "platform/seenname.h"
#include "platform/shortstr.h"

APIRET ToHostPath(const Str& path, std::string& host);

// The host path of a path with every name as it is written, looked up nowhere;
// the same errors as ToHostPath. For an operation that tries the name as written
// first and looks it up only when that fails.
APIRET ToHostPathAsWritten(const Str& path, std::string& host);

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
  // The answer came from the cached listing of the directory, which the stat call
  // found current (seenname.h).
  bool fromListing = false;
};
// ToHostPath that also tells what it found out about the last name; `info` may
// be null. The names in the directories of `held` (may be null) are looked at
// through their descriptors (helddirs.h).
APIRET ToHostPath(const Str& path, std::string& host, HostNameInfo* info, const HeldDirs* held = nullptr);

// The host path of `path`, a name in the directory of the name that `seen`
// records, answered from the listing of that directory which the stat call
// found current, without a stat call of its own: for the next step of the same operation
// (the rename of an older file to a counted name, the move after it). False
// when it cannot be answered so (the stat call was not answered from a listing, the
// platform changed something since, another directory, a remembered name);
// `exists` (may be null) tells whether the name is there.
bool ToHostPathFromSeen(const Str& path, const SeenName& seen, std::string& host, bool* exists);
