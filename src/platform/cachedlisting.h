#pragma once
// The inside of the directory listing cache (listingcache.h), for the lookup
// of names (namelookup.cpp, hostpath.cpp), the moves (names.cpp) and the
// cache's own tests only.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <string>
#include <string_view>

#include "platform/listingcache.h"

// A directory's identity and last change, as stat reports them.
struct DirStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  timespec ctime{};
};
DirStamp StampOf(const struct stat& st);

// A cached listing; when it may be reused is said at ListingState
// (listingcache.cpp).
struct DirListing;

// The cached listing of the host directory `dir` when it may be reused for the
// directory's present stamp `now`, else null.
const DirListing* CachedListing(std::string_view dir, const DirStamp& now);
// The cached listing of `dir`, whatever its state, or null: a stat of the
// directory itself may then let it answer for its names (ReusableListing).
DirListing* ListingOf(std::string_view dir);
// The listing after a stat of its directory, whose present stamp is `now`:
// the listing when it may be reused, else null (CachedListing for a listing
// at hand).
const DirListing* ReusableListing(DirListing& listing, const DirStamp& now);
// Reads the directory `dir`, whose stamp `now` was taken before the read, and
// caches its listing (when the cache is on); null when it cannot be read. The
// listing stays valid until the next change to the cache.
const DirListing* ReadListing(const std::string& dir, const DirStamp& now);
// Forgets the listing of a directory that is gone.
void ForgetListing(std::string_view dir);

// The entry that `name` (host form) stands for in a listing: the exact name when
// it is there, else the byte-wise smallest name that differs only in the case of
// ASCII letters.
struct ListedName {
  bool found = false;
  std::string_view real;  // the name found (valid while the listing is); `name` itself when none
  HostNameKind kind = HostNameKind::Unknown;
};
ListedName FindInListing(const DirListing& listing, std::string_view name);
