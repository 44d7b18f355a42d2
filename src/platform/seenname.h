#pragma once
// What a stat call at a path found, kept for the operation on the same path
// that follows (find.h, QueryPathAttributes; nameops.h, MoveSeen). Its own
// header, so that the layers above, which only pass the record on
// (fileio/seenops.h), see nothing of the listing cache behind it.

#include <cstdint>
#include <string>

#include "platform/shortstr.h"

// A cached lookup: what one stat call at a path found (QueryPathAttributes,
// find.h), kept for an operation on the same path that follows at once (the
// rename of an older file aside, the move into its place), so that it need not
// read the path's directory or make a stat call again. It is taken only while
// the platform has changed no name since the stat call (ListingGeneration,
// listingcache.h); else the operation makes its own.
struct SeenName {
  Str path;                      // the path text that was looked at
  std::string host;              // the host path it named: an existing name as its directory has it
  bool exists = false;           // something was there
  std::uint64_t generation = 0;  // 0: nothing seen
  // The answer came from the directory's cached listing, which the stat call
  // found current: the next step of the same operation may ask that listing for
  // another name of the directory (hostpath.h, ToHostPathFromSeen).
  bool listed = false;
};

// The text of the last name that a stat call found on the host (its spelling there,
// which may differ from the path looked at in the case of its letters). False
// when nothing was found or the text cannot hold the name.
bool SeenNameText(const SeenName& seen, Str& name);
