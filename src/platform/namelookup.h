#pragma once
// The case-insensitive lookup of one name in one host directory, for the path
// walk (hostpath.cpp) and the directory searches.
//
// The exact name wins; when it is not there, the name that differs from it only
// in the case of ASCII letters is taken, the byte-wise smallest of several. A
// cached listing of the directory answers when it is current
// (listingcache.h). Otherwise the exact name is asked for, and else the
// directory is read and its listing cached. What is found is the same either
// way.

#include <sys/stat.h>

#include <string>

#include "platform/helddir.h"
#include "platform/listingcache.h"

// What the lookup of a name found out.
struct NameLookup {
  bool dirFound = false;  // the directory is there and is one; nothing else is meaningful without it
  bool found = false;     // the name is there, exactly or in another case
  std::string real;       // the name as it is in the directory; the name itself when not found
  HostNameKind kind = HostNameKind::Unknown;
  bool haveStat = false;  // `st` describes the entry (a link itself, not what it leads to)
  struct stat st {};
};

// Looks `name` (host form) up in the host directory `dir`. `dirStat` (may be
// null) is a stat of the directory at hand; `exactMissing` tells that the exact
// name is known not to be there. A name in a directory of `held` (may be null)
// is asked for through its descriptor.
NameLookup LookUpName(const std::string& dir, const std::string& name, const struct stat* dirStat, bool exactMissing,
                      const HeldDirs* held = nullptr);

// The name in the host directory `dir` that `name` (host form) stands for: the
// exact name when it is there, else the byte-wise smallest name that differs
// only in the case of ASCII letters. False (and `real` = name) when there is
// none. "." and ".." stand for themselves.
bool LookupName(const std::string& dir, const std::string& name, std::string& real);
