#include "platform/listingcache.h"

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/errors.h"
#include "platform/helddirs.h"
#include "platform/posix.h"

constexpr std::uint32_t kEnd = 0xFFFFFFFFu;

namespace {

// Maps keyed by a text that are asked with a view of one, so that a lookup
// builds no text.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

}  // namespace

// A chain that went in the table of chains (DirListing::chains).
constexpr std::uint32_t kGoneChain = 0xFFFFFFFEu;

// One name of a listing. Names of the same case-insensitive spelling are
// chained, and carry the hash of that spelling; a removed name stays in place,
// marked, so that the order of the others is kept.
struct ListingEntry {
  std::string name;
  std::uint32_t next = kEnd;
  std::uint32_t hash = 0;
  HostNameKind kind = HostNameKind::Unknown;
  bool gone = false;
};

struct DirListing {
  DirStamp stamp;
  ListingState state = ListingState::Current;
  long long lastOwnChangeNs = 0;  // FollowingOwn: when the platform last changed it
  std::uint64_t keptSpan = 0;     // the span that keeps it current (Kept), 0 for none
  // The names in the order the directory gave them; names that the platform
  // added itself follow at the end.
  std::vector<ListingEntry> names;
  std::size_t goneCount = 0;
  // The first name of each chain, found by the hash of its case-insensitive
  // spelling in a table of open addressing (kEnd: a free slot, kGoneChain: a
  // chain that went); a power of two in size, at most half of it used. Names
  // are compared where they stand: a lookup builds no text.
  std::vector<std::uint32_t> chains;
  std::size_t chainSlotsUsed = 0;
};

namespace {

// Directory times advance in clock ticks of a few milliseconds.
constexpr long long kTickNs = 50'000'000;
// More directories than this and the cache starts afresh.
constexpr std::size_t kMaxListings = 64;

bool g_enabled = true;
TextMap<DirListing> g_listings;
// The directories looked up last, with their listing or null for none: a walk
// asks for the same two directories many times in a row. Element addresses of
// the map stay put until an erase; any change to the map forgets these.
struct RecentListing {
  std::string key;
  DirListing* listing = nullptr;
  bool valid = false;
};
RecentListing g_recent[2];
std::size_t g_nextRecent = 0;

void ForgetRecent() {
  for (RecentListing& r : g_recent) r.valid = false;
}
// The listing of the last read while the cache is off.
DirListing g_uncached;
// Stat calls made per directory instead of reading it (SpendStatCalls).
TextMap<long long> g_statCalls;
std::uint64_t g_generation = 1;
// The directory whose listing is kept current, and the span that does it (0:
// none); every span has a number of its own.
std::string g_keptKey;
std::uint64_t g_keptSpan = 0;
std::uint64_t g_lastSpan = 0;

// The key of a directory: without trailing "/" (the root stays "/").
std::string_view KeyOf(std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return dir;
}

// The hash of a name's case-insensitive spelling (FNV-1a over the name with
// ASCII letters in lower case).
std::uint32_t FoldedHash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= static_cast<unsigned char>(LowerAscii(c));
    h *= 16777619u;
  }
  return h;
}

// Two names that differ at most in the case of ASCII letters.
bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

DirListing* FindListing(std::string_view dir) {
  if (g_listings.empty()) return nullptr;
  const std::string_view key = KeyOf(dir);
  for (const RecentListing& r : g_recent) {
    if (r.valid && r.key == key) return r.listing;
  }
  auto it = g_listings.find(key);
  RecentListing& r = g_recent[g_nextRecent];
  g_nextRecent = (g_nextRecent + 1) % 2;
  r.key.assign(key);
  r.listing = it == g_listings.end() ? nullptr : &it->second;
  r.valid = true;
  return r.listing;
}

void EraseListing(std::string_view key) {
  auto it = g_listings.find(key);
  if (it == g_listings.end()) return;
  ForgetRecent();
  g_listings.erase(it);
  ++g_generation;
}

void ClearListings() {
  g_listings.clear();
  ForgetRecent();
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

// The slot of the chain of `name`'s spelling (hash `h`), or npos; `free` gets
// the first slot where such a chain could be put.
std::size_t FindChain(const DirListing& l, std::string_view name, std::uint32_t h, std::size_t* free = nullptr) {
  if (free != nullptr) *free = std::string::npos;
  if (l.chains.empty()) return std::string::npos;
  const std::size_t mask = l.chains.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const std::uint32_t head = l.chains[i];
    if (head == kEnd) {
      if (free != nullptr && *free == std::string::npos) *free = i;
      return std::string::npos;
    }
    if (head == kGoneChain) {
      if (free != nullptr && *free == std::string::npos) *free = i;
      continue;
    }
    const ListingEntry& n = l.names[head];
    if (n.hash == h && SameFolded(n.name, name)) return i;
  }
}

// Makes room for one more chain: the table grows (and forgets the chains that
// went) before more than half of it is used.
void RoomForChain(DirListing& l) {
  if ((l.chainSlotsUsed + 1) * 2 <= l.chains.size()) return;
  std::vector<std::uint32_t> old;
  old.swap(l.chains);
  std::size_t size = 16;
  while (size < (l.chainSlotsUsed + 1) * 4) size *= 2;
  l.chains.assign(size, kEnd);
  l.chainSlotsUsed = 0;
  for (std::uint32_t head : old) {
    if (head == kEnd || head == kGoneChain) continue;
    std::size_t i = l.names[head].hash & (size - 1);
    while (l.chains[i] != kEnd) i = (i + 1) & (size - 1);
    l.chains[i] = head;
    ++l.chainSlotsUsed;
  }
}

// The live entry of exactly this name in a chain, or kEnd.
std::uint32_t FindExact(const DirListing& l, std::uint32_t head, std::string_view name) {
  for (std::uint32_t i = head; i != kEnd; i = l.names[i].next) {
    if (l.names[i].name == name) return i;
  }
  return kEnd;
}

void AddName(DirListing& l, std::string_view name, HostNameKind kind) {
  const std::uint32_t h = FoldedHash(name);
  std::size_t free = std::string::npos;
  std::size_t slot = FindChain(l, name, h, &free);
  if (slot != std::string::npos && FindExact(l, l.chains[slot], name) != kEnd) return;
  if (slot == std::string::npos) {
    RoomForChain(l);
    FindChain(l, name, h, &free);
    slot = free;
    if (l.chains[slot] == kEnd) ++l.chainSlotsUsed;
    l.chains[slot] = kEnd;
  }
  ListingEntry n;
  n.name.assign(name);
  n.kind = kind;
  n.hash = h;
  n.next = l.chains[slot];
  l.chains[slot] = static_cast<std::uint32_t>(l.names.size());
  l.names.push_back(std::move(n));
}

// Drops the marked entries once they outnumber the live ones.
void Compact(DirListing& l) {
  if (l.goneCount < 1024 || l.goneCount * 2 < l.names.size()) return;
  std::vector<ListingEntry> old;
  old.swap(l.names);
  l.chains.clear();
  l.chainSlotsUsed = 0;
  l.goneCount = 0;
  for (ListingEntry& n : old) {
    if (!n.gone) AddName(l, n.name, n.kind);
  }
}

void RemoveName(DirListing& l, std::string_view name) {
  const std::size_t slot = FindChain(l, name, FoldedHash(name));
  if (slot == std::string::npos) return;
  std::uint32_t prev = kEnd;
  for (std::uint32_t i = l.chains[slot]; i != kEnd; prev = i, i = l.names[i].next) {
    if (l.names[i].name != name) continue;
    if (prev == kEnd) {
      l.chains[slot] = l.names[i].next;
    } else {
      l.names[prev].next = l.names[i].next;
    }
    l.names[i].gone = true;
    l.names[i].next = kEnd;
    ++l.goneCount;
    break;
  }
  if (l.chains[slot] == kEnd) l.chains[slot] = kGoneChain;
  Compact(l);
}

// Moves a listing's state on at a look at its directory, whose present stamp
// is `now` (the rules at ListingState); true when it may be reused.
bool LookAt(DirListing& l, const DirStamp& now) {
  switch (l.state) {
    case ListingState::Current:
    case ListingState::Unconfirmed:
      if (!SameStamp(l.stamp, now)) {
        l.state = ListingState::Stale;
        // What earlier looks took from this listing no longer stands.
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
  l->state = ListingState::FollowingOwn;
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
  return l != nullptr ? TakeLook(*l, now) : nullptr;
}

DirListing* ListingOf(std::string_view dir) { return FindListing(dir); }

const DirListing* TakeLook(DirListing& listing, const DirStamp& now) {
  if (!LookAt(listing, now)) return nullptr;
  // A look that found the kept directory's listing current starts keeping it.
  if (g_keptSpan != 0 && listing.keptSpan != g_keptSpan && FindListing(g_keptKey) == &listing) {
    listing.keptSpan = g_keptSpan;
  }
  return &listing;
}

const DirListing* ReadListing(const std::string& dir, const DirStamp& now) {
  DirListing fresh;
  // The stamp is taken before reading: a change during the read shows next time.
  fresh.stamp = now;
  if (!ReadInto(dir, fresh)) return nullptr;
  CheckHeldDirectory(dir, now.dev, now.ino);
  fresh.state = LastChangeNs(now) < NowNs() - kTickNs ? ListingState::Current : ListingState::Unconfirmed;
  const std::string_view key = KeyOf(dir);
  if (fresh.state == ListingState::Unconfirmed) {
    auto q = g_statCalls.find(key);
    if (q != g_statCalls.end()) g_statCalls.erase(q);
  }
  if (!g_enabled) {
    g_uncached = std::move(fresh);
    return &g_uncached;
  }
  auto it = g_listings.find(key);
  if (it == g_listings.end()) {
    if (g_listings.size() >= kMaxListings) ClearListings();
    it = g_listings.emplace(std::string(key), DirListing{}).first;
    ForgetRecent();
  }
  it->second = std::move(fresh);
  return &it->second;
}

void ForgetListing(std::string_view dir) {
  if (g_listings.empty()) return;
  EraseListing(KeyOf(dir));
}

void KeepListingCurrent(std::string_view dir) {
  g_keptKey.assign(KeyOf(dir));
  g_keptSpan = ++g_lastSpan;
}

void EndKeptListing() {
  if (g_keptSpan == 0) return;
  // Outside changes during the span may hide in the listing: it is not reused.
  ForgetListing(g_keptKey);
  g_keptSpan = 0;
  g_keptKey.clear();
}

const DirListing* KeptListing(std::string_view dir) {
  if (g_keptSpan == 0 || !g_enabled || KeyOf(dir) != g_keptKey) return nullptr;
  DirListing* l = FindListing(dir);
  if (l == nullptr || l->state == ListingState::Stale) return nullptr;
  // Only a listing that a look found current during the span is kept.
  return l->keptSpan == g_keptSpan ? l : nullptr;
}

void NoteChangeFailed(std::string_view dir) {
  if (g_keptSpan != 0 && KeyOf(dir) == g_keptKey) ForgetListing(dir);
}

ListedName FindInListing(const DirListing& l, std::string_view name) {
  ListedName r;
  r.real = name;
  const std::size_t slot = FindChain(l, name, FoldedHash(name));
  if (slot == std::string::npos) return r;
  const ListingEntry* best = nullptr;
  for (std::uint32_t i = l.chains[slot]; i != kEnd; i = l.names[i].next) {
    const ListingEntry& n = l.names[i];
    if (n.name == name) {
      r.found = true;
      r.kind = n.kind;
      return r;
    }
    if (best == nullptr || n.name < best->name) best = &n;
  }
  if (best == nullptr) return r;
  r.found = true;
  r.real = best->name;
  r.kind = best->kind;
  return r;
}

bool SpendStatCalls(const std::string& dir, long long calls, long long allowance) {
  if (g_statCalls.size() >= kMaxListings * 4) g_statCalls.clear();
  const std::string_view key = KeyOf(dir);
  auto it = g_statCalls.find(key);
  if (it == g_statCalls.end()) it = g_statCalls.emplace(std::string(key), 0).first;
  long long& asked = it->second;
  if (asked + calls > allowance) return false;
  asked += calls;
  return true;
}

APIRET ListDirectoryWith(const std::string& dir, ListingVisitor fn, void* context) {
  struct stat st;
  APIRET rc = CheckDirectory(dir, &st);
  if (rc != NO_ERROR) return rc;
  if (const DirListing* l = CachedListing(dir, StampOf(st))) {
    for (const ListingEntry& n : l->names) {
      if (!n.gone) fn(context, n.name, n.kind);
    }
    return NO_ERROR;
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return ApiretFromErrno(errno);
  static std::string name;
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    name.assign(n);
    fn(context, name, KindOf(e->d_type));
  }
  closedir(d);
  return NO_ERROR;
}

void ForgetDirectoryListings() {
  ClearListings();
  g_statCalls.clear();
}

void NoteNameAdded(std::string_view dir, std::string_view name) {
  NoteChange(dir, [&](DirListing& l) { AddName(l, name, HostNameKind::Unknown); });
}

void NoteNameRemoved(std::string_view dir, std::string_view name) {
  NoteChange(dir, [&](DirListing& l) { RemoveName(l, name); });
}

void NotePathAdded(std::string_view host) { NoteNameAdded(DirOfHost(host), HostNameOf(host)); }

void NotePathRemoved(std::string_view host) { NoteNameRemoved(DirOfHost(host), HostNameOf(host)); }

std::uint64_t ListingGeneration() { return g_generation; }

bool ListingCacheEnabled() { return g_enabled; }

void SetListingCacheEnabled(bool on) {
  g_enabled = on;
  ForgetDirectoryListings();
  g_uncached = DirListing{};
}
