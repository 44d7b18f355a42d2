/*
 * Finds a name in a directory with as little disk work as it can: a current cached listing first,
 * then an lstat of the exact name, and a read of the whole directory last. LookUpName fills its
 * result along the way and returns at the first answer. LookupName wraps it for callers that want
 * only the name.
 */
#include "platform/namelookup.h"

#include "platform/cachedlisting.h"
#include "platform/helddirs.h"
#include "platform/posix.h"

namespace {

bool HasAsciiLetter(const std::string& name) {
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

void TakeListed(const DirListing& l, const std::string& name, NameLookup& r) {
  ListedName n = FindInListing(l, name);
  r.found = n.found;
  r.real.assign(n.real);
  r.kind = n.kind;
}

}  // namespace

NameLookup LookUpName(const std::string& dir, const std::string& name, const struct stat* dirStat, bool exactMissing,
                      const HeldDirs* held) {
  NameLookup r;
  r.real = name;
  struct stat dirSt;
  // A stat at hand that shows no directory is not relied on; stat then asks again, following
  // links.
  if (dirStat != nullptr && S_ISDIR(dirStat->st_mode)) {
    dirSt = *dirStat;
  } else if (stat(dir.c_str(), &dirSt) != 0 || !S_ISDIR(dirSt.st_mode)) {
    ForgetListing(dir);
    return r;
  }
  r.dirFound = true;
  // Taken before the directory is read, so a new listing is filed under the state that preceded
  // the read.
  const DirStamp now = StampOf(dirSt);
  if (const DirListing* l = CachedListing(dir, now)) {
    TakeListed(*l, name, r);
    return r;
  }
  if (!exactMissing && LstatAt(JoinHostPath(dir, name), &r.st, held) == 0) {
    // The kind stays Unknown here; `st` tells it instead.
    r.found = true;
    r.haveStat = true;
    return r;
  }
  // A name without letters has no other spelling: it is not there.
  if (!HasAsciiLetter(name)) return r;
  // Unreadable: nothing is found in it.
  if (const DirListing* l = ReadListing(dir, now)) TakeListed(*l, name, r);
  return r;
}

bool LookupName(const std::string& dir, const std::string& name, std::string& real) {
  real = name;
  if (name == "." || name == "..") return true;
  NameLookup r = LookUpName(dir, name, nullptr, false);
  real = r.real;
  return r.dirFound && r.found;
}
