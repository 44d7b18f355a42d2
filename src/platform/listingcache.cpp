#include "platform/listingcache.h"

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fidonet/ascii.h"
#include "platform/cachedlisting.h"
#include "platform/errors.h"
#include "platform/helddirs.h"
#include "platform/namehash.h"
#include "platform/posix.h"

namespace {

// Two names that differ at most in the case of ASCII letters.
using fidonet::SameIgnoringCase;

// Names that differ only in the case of ASCII letters are one key, hashed
// under the run's key (namehash.h): names a boss chose to collide cost no
// more than others. A listed name keeps its hash, so that adding it hashes it
// once; a lookup asks with a view and its hash, and builds no text.
struct ListedKey {
  std::string name;
  std::uint64_t hash = 0;
};
struct NameAsked {
  std::string_view name;
  std::uint64_t hash = 0;
};
NameAsked Asked(std::string_view name) { return NameAsked{name, FoldedNameHash(name)}; }
struct FoldedHasher {
  using is_transparent = void;
  // noexcept: the key holds its hash, so the table need not keep a copy in
  // every node.
  std::size_t operator()(const ListedKey& k) const noexcept { return static_cast<std::size_t>(k.hash); }
  std::size_t operator()(const NameAsked& k) const noexcept { return static_cast<std::size_t>(k.hash); }
};
struct FoldedEqual {
  using is_transparent = void;
  bool operator()(const ListedKey& a, const ListedKey& b) const { return SameIgnoringCase(a.name, b.name); }
  bool operator()(const ListedKey& a, const NameAsked& b) const { return SameIgnoringCase(a.name, b.name); }
  bool operator()(const NameAsked& a, const ListedKey& b) const { return SameIgnoringCase(a.name, b.name); }
};

struct ListedEntry {
  HostNameKind kind = HostNameKind::Unknown;
  // Its place in DirListing::order. 32 bits keep a node at 56 bytes (64 with
  // the allocator's), 16 less than with a size_t; no listing that fits in
  // memory holds 2^32 names.
  std::uint32_t order = 0;
};
using NameTable = std::unordered_multimap<ListedKey, ListedEntry, FoldedHasher, FoldedEqual>;

}  // namespace

// The state of a cached listing, and the rules for when it may be reused:
//
// - Current: reused while the directory shows the stamp that the listing has.
//   Any other stamp means that something changed the directory: it is Stale.
// - Unconfirmed: read within a clock tick of the directory's last change.
//   Directory times advance in ticks, so a change later in the same tick would
//   leave the same stamp: it is never reused, and the next lookup reads the
//   directory again. Another stamp makes it Stale. The platform's own changes
//   are noted in it but leave it Unconfirmed; the read that replaces it is
//   Current when the directory's last change is no later than the last noted
//   one (the platform's own, as at FollowingOwn).
// - FollowingOwn: the platform itself changed the directory (a file created,
//   deleted, moved, replaced) and noted the change in the listing. At the next
//   stat of it the directory's new stamp is taken over without reading it again, and
//   the listing is Current, when the directory is the same one and shows no
//   change later than the last noted one; else it is Stale.
// - Stale: never reused; the next read replaces it, and a noted change drops
//   it, so that a change from outside that came first is never taken over as
//   the platform's own.
//
// A program that the platform runs may change any directory: every listing is
// forgotten afterwards (ForgetDirectoryListings).
enum class ListingState : unsigned char { Current, Unconfirmed, FollowingOwn, Stale };

struct DirListing {
  std::string dir;  // its key (KeyOf)
  DirStamp stamp;
  ListingState state = ListingState::Current;
  long long lastOwnChangeNs = 0;  // FollowingOwn: when the platform last changed it
  NameTable names;
  // The names in the order the directory gave them, then those that the
  // platform added, in theirs; null where a name was removed since.
  std::vector<NameTable::value_type*> order;
  std::size_t removed = 0;  // the nulls in `order`
};

namespace {

// Directory times advance in clock ticks of a few milliseconds.
constexpr long long kTickNs = 50'000'000;
// More directories than this and the cache starts afresh.
constexpr std::size_t kMaxListings = 64;
// No directory entry has a longer name.
constexpr std::size_t kMaxNameBytes = 255;

bool g_enabled = true;
// A few directories at a time (the inbound, the file directory): looked for
// one by one, which costs less than hashing a path.
std::vector<std::unique_ptr<DirListing>> g_listings;
// The listing of the last read while the cache is off.
DirListing g_uncached;
std::uint64_t g_generation = 1;

// The key of a directory: without trailing "/" (the root stays "/").
std::string_view KeyOf(std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return dir;
}

std::vector<std::unique_ptr<DirListing>>::iterator FindKey(std::string_view key) {
  auto it = g_listings.begin();
  while (it != g_listings.end() && (*it)->dir != key) ++it;
  return it;
}

DirListing* FindListing(std::string_view dir) {
  if (g_listings.empty()) return nullptr;
  auto it = FindKey(KeyOf(dir));
  return it == g_listings.end() ? nullptr : it->get();
}

void EraseListing(std::string_view key) {
  auto it = FindKey(key);
  if (it == g_listings.end()) return;
  g_listings.erase(it);
  ++g_generation;
}

void ClearListings() {
  g_listings.clear();
  ++g_generation;
}

bool SameStamp(const DirStamp& a, const DirStamp& b) {
  return a.dev == b.dev && a.ino == b.ino && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec &&
         a.ctime.tv_sec == b.ctime.tv_sec && a.ctime.tv_nsec == b.ctime.tv_nsec;
}

long long Ns(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

// The directory's last change: the later of its modification and change times.
long long LastChangeNs(const DirStamp& s) { return Ns(s.mtime) > Ns(s.ctime) ? Ns(s.mtime) : Ns(s.ctime); }

long long NowNs() {
  timespec clock{};
  clock_gettime(CLOCK_REALTIME, &clock);
  return Ns(clock);
}

HostNameKind KindOf(unsigned char dtype) {
  switch (dtype) {
    case DT_REG: return HostNameKind::File;
    case DT_DIR: return HostNameKind::Directory;
    case DT_UNKNOWN: return HostNameKind::Unknown;
    default: return HostNameKind::Other;  // links, pipes, sockets, devices
  }
}

// Adds a name at the end (when it is not there yet). A name that a directory
// read gave twice (it changed during the read) keeps its first place.
void AddName(DirListing& l, std::string_view name, HostNameKind kind) {
  const NameAsked asked = Asked(name);
  auto [from, to] = l.names.equal_range(asked);
  for (auto it = from; it != to; ++it) {
    if (it->first.name == name) return;
  }
  auto it = l.names.emplace(ListedKey{std::string(name), asked.hash},
                            ListedEntry{kind, static_cast<std::uint32_t>(l.order.size())});
  l.order.push_back(&*it);
}

// Drops the places of removed names once they outnumber the others.
void Compact(DirListing& l) {
  if (l.removed < 1024 || l.removed * 2 < l.order.size()) return;
  std::size_t kept = 0;
  for (NameTable::value_type* e : l.order) {
    if (e == nullptr) continue;
    e->second.order = static_cast<std::uint32_t>(kept);
    l.order[kept++] = e;
  }
  l.order.resize(kept);
  l.removed = 0;
}

void RemoveName(DirListing& l, std::string_view name) {
  auto [from, to] = l.names.equal_range(Asked(name));
  for (auto it = from; it != to; ++it) {
    if (it->first.name != name) continue;
    l.order[it->second.order] = nullptr;
    ++l.removed;
    l.names.erase(it);
    Compact(l);
    return;
  }
}

// Moves a listing's state on at a stat of its directory, whose present stamp
// is `now` (the rules at ListingState); true when it may be reused.
bool MoveStateOn(DirListing& l, const DirStamp& now) {
  switch (l.state) {
    case ListingState::Current:
    case ListingState::Unconfirmed:
      if (!SameStamp(l.stamp, now)) {
        l.state = ListingState::Stale;
        // What earlier lookups took from this listing no longer stands.
        ++g_generation;
        return false;
      }
      return l.state == ListingState::Current;
    case ListingState::FollowingOwn:
      if (now.dev == l.stamp.dev && now.ino == l.stamp.ino && LastChangeNs(now) <= l.lastOwnChangeNs) {
        l.stamp = now;
        l.state = ListingState::Current;
        return true;
      }
      l.state = ListingState::Stale;
      ++g_generation;
      return false;
    case ListingState::Stale: return false;
  }
  return false;
}

// Fills a listing from the directory; false when it cannot be read.
bool ReadInto(const std::string& dir, DirListing& l) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    AddName(l, n, KindOf(e->d_type));
  }
  closedir(d);
  return true;
}

// A change that the platform made in `dir`: a cached listing follows it, a
// stale one is dropped.
template <typename Change>
void NoteChange(std::string_view dir, Change change) {
  ++g_generation;
  DirListing* l = FindListing(dir);
  if (l == nullptr) return;
  if (l->state == ListingState::Stale) {
    EraseListing(KeyOf(dir));
    return;
  }
  change(*l);
  if (l->state != ListingState::Unconfirmed) l->state = ListingState::FollowingOwn;
  l->lastOwnChangeNs = NowNs();
}

// The directory part and the last name of a host path, as views of it.
std::string_view DirOfHost(std::string_view host) {
  const std::size_t k = host.rfind('/');
  if (k == std::string_view::npos) return ".";
  return host.substr(0, k == 0 ? 1 : k);
}

}  // namespace

DirStamp StampOf(const struct stat& st) {
  DirStamp s;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  return s;
}

const DirListing* CachedListing(std::string_view dir, const DirStamp& now) {
  DirListing* l = FindListing(dir);
  return l != nullptr ? ReusableListing(*l, now) : nullptr;
}

DirListing* ListingOf(std::string_view dir) { return FindListing(dir); }

const DirListing* ReusableListing(DirListing& listing, const DirStamp& now) {
  return MoveStateOn(listing, now) ? &listing : nullptr;
}

const DirListing* ReadListing(const std::string& dir, const DirStamp& now) {
  DirListing fresh;
  // The stamp is taken before reading: a change during the read shows next time.
  fresh.stamp = now;
  const bool read = ReadInto(dir, fresh);
  // The held descriptor must name the directory that was read.
  CheckHeldDirectory(dir, now.dev, now.ino);
  if (!read) return nullptr;
  const std::string_view key = KeyOf(dir);
  auto it = FindKey(key);
  // The last change within the tick may be the platform's own, noted in the
  // listing that this read replaces (the rules at ListingState).
  bool own = false;
  if (it != g_listings.end()) {
    const DirListing& was = **it;
    fresh.lastOwnChangeNs = was.lastOwnChangeNs;
    own = was.lastOwnChangeNs != 0 && was.stamp.dev == now.dev && was.stamp.ino == now.ino &&
          LastChangeNs(now) <= was.lastOwnChangeNs;
  }
  fresh.state = own || LastChangeNs(now) < NowNs() - kTickNs ? ListingState::Current : ListingState::Unconfirmed;
  if (!g_enabled) {
    g_uncached = std::move(fresh);
    return &g_uncached;
  }
  fresh.dir.assign(key);
  if (it == g_listings.end()) {
    if (g_listings.size() >= kMaxListings) ClearListings();
    g_listings.push_back(std::make_unique<DirListing>());
    it = g_listings.end() - 1;
  }
  **it = std::move(fresh);
  return it->get();
}

void ForgetListing(std::string_view dir) {
  if (g_listings.empty()) return;
  EraseListing(KeyOf(dir));
}

ListedName FindInListing(const DirListing& l, std::string_view name) {
  ListedName r;
  r.real = name;
  const NameTable::value_type* best = nullptr;
  auto [from, to] = l.names.equal_range(Asked(name));
  for (auto it = from; it != to; ++it) {
    if (it->first.name == name) {
      best = &*it;
      break;
    }
    if (best == nullptr || it->first.name < best->first.name) best = &*it;
  }
  if (best == nullptr) return r;
  r.found = true;
  r.real = best->first.name;
  r.kind = best->second.kind;
  return r;
}

APIRET ListDirectoryWith(const std::string& dir, ListingVisitor fn, void* context) {
  struct stat st;
  APIRET rc = CheckDirectory(dir, &st);
  if (rc != NO_ERROR) return rc;
  if (const DirListing* l = CachedListing(dir, StampOf(st))) {
    for (const NameTable::value_type* e : l->order) {
      if (e != nullptr) fn(context, e->first.name, e->second.kind);
    }
    return NO_ERROR;
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return ApiretFromErrno(errno);
  std::string name;
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    name.assign(n);
    fn(context, name, KindOf(e->d_type));
  }
  closedir(d);
  return NO_ERROR;
}

void ForgetDirectoryListings() { ClearListings(); }

void NoteNameAdded(std::string_view dir, std::string_view name) {
  // No directory holds such a name: a listing told of one is forgotten rather
  // than left without it, and read afresh when it is asked next.
  if (name.size() > kMaxNameBytes) {
    ++g_generation;
    ForgetListing(dir);
    return;
  }
  NoteChange(dir, [&](DirListing& l) { AddName(l, name, HostNameKind::Unknown); });
}

void NoteNameRemoved(std::string_view dir, std::string_view name) {
  NoteChange(dir, [&](DirListing& l) { RemoveName(l, name); });
}

void NotePathAdded(std::string_view host) { NoteNameAdded(DirOfHost(host), HostNameOf(host)); }

void NotePathRemoved(std::string_view host) { NoteNameRemoved(DirOfHost(host), HostNameOf(host)); }

std::uint64_t ListingGeneration() { return g_generation; }

void SetListingCacheEnabled(bool on) {
  g_enabled = on;
  ForgetDirectoryListings();
  g_uncached = DirListing{};
}
