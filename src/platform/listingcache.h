#pragma once
// The directory listing cache behind the case-insensitive lookup and the
// directory searches.
//
// A directory's listing (its names, the kind of each, and the names chained by
// their case-insensitive spelling) is read once and reused while it is current,
// so that a walk over thousands of files does not read the directory again for
// every name. When a listing is stale is said once, at ListingState below. With
// the cache switched off nothing is kept: every search and every lookup that
// needs a listing reads the directory afresh, and the answers are the same.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os2types.h"
#include "platform/seenname.h"
#include "platform/shortstr.h"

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

// Forgets every cached listing (and what the lookup spent on asking for
// spellings instead of reading), for changes that the platform cannot see: a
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
// may be used again, without a stat call at the directory, only while it shows the
// same (SeenName, seenname.h).
std::uint64_t ListingGeneration();

// Switches the cache on (the default) or off; either way every listing is
// forgotten.
void SetListingCacheEnabled(bool on);

// ---- For the lookup (namelookup.cpp, hostpath.cpp) -----------------------

// A directory's identity and last change, as stat reports them.
struct DirStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  timespec ctime{};
};
DirStamp StampOf(const struct stat& st);

// The state of a cached listing, and the rules for when it may be reused:
//
// - Current: reused while the directory shows the stamp that the listing has.
//   Any other stamp means that something changed the directory: it is Stale.
// - Unconfirmed: read within a clock tick of the directory's last change.
//   Directory times advance in ticks, so a change later in the same tick would
//   leave the same stamp: it is never reused, and the next lookup reads the
//   directory again. Another stamp makes it Stale.
// - FollowingOwn: the platform itself changed the directory (a file created,
//   deleted, moved, replaced) and noted the change in the listing. At the next
//   look the directory's new stamp is taken over without reading it again, and
//   the listing is Current, when the directory is the same one and shows no
//   change later than the last noted one; else it is Stale.
// - Stale: never reused; the next read replaces it, and a noted change drops
//   it, so that a change from outside that came first is never taken over as
//   the platform's own.
//
// - Kept: while the platform keeps one directory's listing current for a walk
//   that changes the directory many times (KeepListingCurrent: the sorting
//   into the file directory), a listing of it that a look found Current is
//   reused without a stat call at the directory, following the platform's own
//   noted changes, until the span ends. A name that another program takes
//   meanwhile is met by the never-replacing rename or link, and any failed
//   change there (NoteChangeFailed) drops the listing, which the next look
//   reads afresh. The span's end drops it too.
//
// A program that the platform runs may change any directory: every listing is
// forgotten afterwards (ForgetDirectoryListings).
enum class ListingState : unsigned char { Current, Unconfirmed, FollowingOwn, Stale };

struct DirListing;

// The cached listing of the host directory `dir` when it may be reused for the
// directory's present stamp `now`, else null. The look moves the listing's state
// on by the rules above.
const DirListing* CachedListing(std::string_view dir, const DirStamp& now);
// The cached listing of `dir`, whatever its state, or null: a look at the
// directory itself may then answer for its names (TakeLook).
DirListing* ListingOf(std::string_view dir);
// The look at a listing's directory, whose present stamp is `now`: the listing
// when it may be reused, else null (CachedListing for a listing at hand).
const DirListing* TakeLook(DirListing& listing, const DirStamp& now);
// Reads the directory `dir`, whose stamp `now` was taken before the read, and
// caches its listing (when the cache is on); null when it cannot be read. The
// listing stays valid until the next change to the cache.
const DirListing* ReadListing(const std::string& dir, const DirStamp& now);
// Forgets the listing of a directory that is gone.
void ForgetListing(std::string_view dir);

// Keeps the listing of the host directory `dir` current for a span (Kept, at
// ListingState), until EndKeptListing; one directory at a time.
void KeepListingCurrent(std::string_view dir);
void EndKeptListing();
// The kept listing of `dir`, to be used without a look at the directory, or
// null: the directory is not the kept one, or its listing must be looked at.
const DirListing* KeptListing(std::string_view dir);
// A change that the platform tried in `dir` failed: a kept listing of it is
// dropped, so that the next look reads the directory afresh.
void NoteChangeFailed(std::string_view dir);

// The entry that `name` (host form) stands for in a listing: the exact name when
// it is there, else the byte-wise smallest name that differs only in the case of
// ASCII letters.
struct ListedName {
  bool found = false;
  std::string_view real;  // the name found (valid while the listing is); `name` itself when none
  HostNameKind kind = HostNameKind::Unknown;
};
ListedName FindInListing(const DirListing& listing, std::string_view name);
// The same answer for a directory whose listing cannot be held (ReadListing
// gave none), from one read of the directory that keeps only the best name so
// far: `real` gets the name found (or `name` itself), `kind` its kind. False
// when the directory cannot be read; `found` tells whether the name is there.
bool FindInDirectory(const std::string& dir, std::string_view name, bool& found, std::string& real, HostNameKind& kind);

// For tests: a listing holds at most this many blocks of 64 KiB of names (0:
// as many as its 32-bit offsets reach, 4 GiB).
void LimitListingBlocks(std::size_t blocks);

// A stat call for each other spelling of a name can be cheaper than reading a
// large directory. Per directory, no more stat calls are made in all than
// `allowance`, which stands for what reading it would cost; after that the
// directory is read and its listing cached. True, and the calls counted, when
// `calls` more fit in. An unconfirmed listing lets the count start
// anew, since the directory is read again at the next lookup.
bool SpendStatCalls(const std::string& dir, long long calls, long long allowance);
