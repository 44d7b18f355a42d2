#pragma once
// The directory listing cache behind the case-insensitive lookup and the
// directory searches.
//
// A directory's listing (its names and the kind of each) is read once and
// reused while the directory shows no change from outside, so that a walk over
// thousands of files does not read the directory again for every name. The
// platform notes its own changes here, so that a listing follows them. With the
// cache switched off nothing is kept: every search and every lookup that needs
// a listing reads the directory afresh, and the answers are the same. How the
// cache decides is its own (listingcache.cpp).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os2types.h"

// What a directory entry is, as far as it is known without asking for more.
enum class HostNameKind : unsigned char { Unknown, File, Directory, Other };

// Hands every entry of a host directory but "." and ".." to `fn` (name in host
// form and its kind), for a directory search: from the cached listing when it is
// current, else read afresh. Names that the platform added itself since the
// listing was read come last. Errors: 3 for a missing directory or one that is
// none, else the system's code; `fn` is not called then.
using ListingVisitor = void (*)(void* context, const std::string& name, HostNameKind kind);
APIRET ListDirectoryWith(const std::string& dir, ListingVisitor fn, void* context);
// The same for any callable `fn(const std::string& name, HostNameKind kind)`.
template <typename Fn>
APIRET ListDirectory(const std::string& dir, Fn&& fn) {
  return ListDirectoryWith(
      dir, [](void* c, const std::string& name, HostNameKind kind) { (*static_cast<Fn*>(c))(name, kind); }, &fn);
}

// Forgets every cached listing, for changes that the platform cannot see: a
// program that it ran, another process, a test that changes the drive table.
void ForgetDirectoryListings();
// Notes that the platform itself added or removed `name` (host form) in the host
// directory `dir`, so that a cached listing of it stays current.
void NoteNameAdded(std::string_view dir, std::string_view name);
void NoteNameRemoved(std::string_view dir, std::string_view name);
// The same for the last name of the host path `host`.
void NotePathAdded(std::string_view host);
void NotePathRemoved(std::string_view host);
// A count that moves on with every change the platform notes and every
// listing it forgets: an answer taken from the cache while it showed one value
// may be used again, without a stat call at the directory, only while it shows
// the same (seenname.h).
std::uint64_t ListingGeneration();

// Switches the cache on (the default) or off; either way every listing is
// forgotten.
void SetListingCacheEnabled(bool on);
