#pragma once
// A cached lookup: what one stat call at a path found (QueryPathAttributes,
// find.h), kept for an operation on the same path that follows at once (the
// rename of an older file aside, the move into its place), so that it need not
// look at the path's directory again. It is taken only while the platform has
// changed no name since the stat call (ListingGeneration, listingcache.h);
// else the operation makes its own.

#include <cstdint>
#include <string>

#include "platform/shortstr.h"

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
