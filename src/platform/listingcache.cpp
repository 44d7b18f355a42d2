#include "platform/listingcache.h"

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/errors.h"
#include "platform/helddirs.h"
#include "platform/namehash.h"
#include "platform/posix.h"

constexpr std::uint32_t kEnd = 0xFFFFFFFFu;

namespace {

// Maps keyed by a text that are asked with a view of one, so that a lookup
// builds no text.
template <typename V>
using TextMap = std::unordered_map<std::string, V, NameHasher, std::equal_to<>>;

}  // namespace

// The names of a listing, one record after another in blocks of 64 KiB, so that
// a listing of a million names grows without copying what it holds and costs
// little more than the names themselves. A record is the offset of the next
// record of its bucket (4 bytes, kEnd at a bucket's end), the name's kind with
// kGoneBit once the name was removed (1 byte), the name's length (1 byte: a
// directory entry's name has at most 255 bytes) and the name's bytes. A record
// is found by its offset: block number times the block size plus its place in
// the block; it never spans two blocks. A removed name's record stays in
// place, marked, so that the order of the others is kept.
constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::size_t kRecordHead = 6;
constexpr std::size_t kMaxNameBytes = 255;
constexpr unsigned char kGoneBit = 0x80;
// Offsets are 32 bits: at most this many blocks (kEnd is never a record's offset).
constexpr std::size_t kMaxBlocks = (std::size_t{1} << 32) / kBlockBytes;
// The blocks a listing may have: kMaxBlocks but in tests (LimitListingBlocks).
std::size_t g_maxBlocks = kMaxBlocks;

struct NameBlock {
  std::unique_ptr<char[]> bytes;
  std::size_t used = 0;
};

struct DirListing {
  DirStamp stamp;
  ListingState state = ListingState::Current;
  long long lastOwnChangeNs = 0;  // FollowingOwn: when the platform last changed it
  std::uint64_t keptSpan = 0;     // the span that keeps it current (Kept), 0 for none
  // The names in the order the directory gave them; names that the platform
  // added itself follow at the end.
  std::vector<NameBlock> blocks;
  std::size_t records = 0;
  std::size_t goneCount = 0;
  // The first record of each bucket, by the keyed hash (FoldedNameHash) of
  // the case-insensitive spelling of its names (kEnd: an empty bucket); a power of two in size, at
  // least as many buckets as names. The names of one bucket are chained
  // through their records. Names are compared where they stand: a lookup
  // builds no text.
  std::vector<std::uint32_t> buckets;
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

// A record, by its offset.
char* RecordAt(DirListing& l, std::uint32_t at) { return l.blocks[at / kBlockBytes].bytes.get() + at % kBlockBytes; }
const char* RecordAt(const DirListing& l, std::uint32_t at) {
  return l.blocks[at / kBlockBytes].bytes.get() + at % kBlockBytes;
}
std::uint32_t NextOf(const char* rec) {
  std::uint32_t next;
  std::memcpy(&next, rec, sizeof next);
  return next;
}
void SetNext(char* rec, std::uint32_t next) { std::memcpy(rec, &next, sizeof next); }
bool IsGone(const char* rec) { return (static_cast<unsigned char>(rec[4]) & kGoneBit) != 0; }
HostNameKind KindOfRecord(const char* rec) {
  return static_cast<HostNameKind>(static_cast<unsigned char>(rec[4]) & ~kGoneBit);
}
std::string_view NameOf(const char* rec) {
  return std::string_view(rec + kRecordHead, static_cast<unsigned char>(rec[5]));
}
std::size_t RecordBytes(const char* rec) { return kRecordHead + static_cast<unsigned char>(rec[5]); }

// Calls `fn(offset, record)` for every record, in order.
template <typename Fn>
void ForEachRecord(const DirListing& l, Fn&& fn) {
  for (std::size_t b = 0; b < l.blocks.size(); ++b) {
    const char* bytes = l.blocks[b].bytes.get();
    for (std::size_t at = 0; at < l.blocks[b].used;) {
      const char* rec = bytes + at;
      fn(static_cast<std::uint32_t>(b * kBlockBytes + at), rec);
      at += RecordBytes(rec);
    }
  }
}

// Appends the record of `name` at the end, in no bucket yet; its offset, or
// kEnd when the listing cannot hold it (a name longer than a directory entry's,
// or 4 GiB of names).
std::uint32_t AppendRecord(DirListing& l, std::string_view name, HostNameKind kind) {
  if (name.size() > kMaxNameBytes) return kEnd;
  const std::size_t bytes = kRecordHead + name.size();
  if (l.blocks.empty() || l.blocks.back().used + bytes > kBlockBytes) {
    if (l.blocks.size() >= g_maxBlocks) return kEnd;
    NameBlock b;
    b.bytes.reset(new char[kBlockBytes]);
    l.blocks.push_back(std::move(b));
  }
  NameBlock& b = l.blocks.back();
  char* rec = b.bytes.get() + b.used;
  SetNext(rec, kEnd);
  rec[4] = static_cast<char>(kind);
  rec[5] = static_cast<char>(name.size());
  std::memcpy(rec + kRecordHead, name.data(), name.size());
  const auto at = static_cast<std::uint32_t>((l.blocks.size() - 1) * kBlockBytes + b.used);
  b.used += bytes;
  ++l.records;
  return at;
}

std::uint32_t& BucketOf(DirListing& l, std::uint64_t hash) { return l.buckets[hash & (l.buckets.size() - 1)]; }

// The live record of exactly this name in the bucket that starts at `head`, or kEnd.
std::uint32_t FindExact(const DirListing& l, std::uint32_t head, std::string_view name) {
  for (std::uint32_t at = head; at != kEnd;) {
    const char* rec = RecordAt(l, at);
    if (NameOf(rec) == name) return at;
    at = NextOf(rec);
  }
  return kEnd;
}

// Puts every live record into buckets anew, twice as many buckets as names. A
// name that a directory read gave twice (it changed during the read) keeps
// its first record; the later one is marked gone.
void BuildBuckets(DirListing& l) {
  std::size_t size = 16;
  while (size < (l.records - l.goneCount) * 2) size *= 2;
  l.buckets.assign(size, kEnd);
  ForEachRecord(l, [&](std::uint32_t at, const char* rec) {
    if (IsGone(rec)) return;
    const std::string_view name = NameOf(rec);
    std::uint32_t& head = BucketOf(l, FoldedNameHash(name));
    char* own = RecordAt(l, at);
    if (FindExact(l, head, name) != kEnd) {
      own[4] = static_cast<char>(static_cast<unsigned char>(own[4]) | kGoneBit);
      ++l.goneCount;
      return;
    }
    SetNext(own, head);
    head = at;
  });
}

// Adds a name (when it is not there yet); false when the listing cannot hold it.
bool AddName(DirListing& l, std::string_view name, HostNameKind kind) {
  const std::uint64_t hash = FoldedNameHash(name);
  if (!l.buckets.empty() && FindExact(l, BucketOf(l, hash), name) != kEnd) return true;
  const std::uint32_t at = AppendRecord(l, name, kind);
  if (at == kEnd) return false;
  if (l.records - l.goneCount > l.buckets.size()) {
    BuildBuckets(l);
    return true;
  }
  std::uint32_t& head = BucketOf(l, hash);
  SetNext(RecordAt(l, at), head);
  head = at;
  return true;
}

// Drops the marked records once they outnumber the live ones.
void Compact(DirListing& l) {
  if (l.goneCount < 1024 || l.goneCount * 2 < l.records) return;
  DirListing old;
  old.blocks.swap(l.blocks);
  l.records = 0;
  l.goneCount = 0;
  ForEachRecord(old, [&](std::uint32_t, const char* rec) {
    if (!IsGone(rec)) AppendRecord(l, NameOf(rec), KindOfRecord(rec));
  });
  old.blocks.clear();
  BuildBuckets(l);
}

void RemoveName(DirListing& l, std::string_view name) {
  if (l.buckets.empty()) return;
  std::uint32_t& head = BucketOf(l, FoldedNameHash(name));
  char* prev = nullptr;
  for (std::uint32_t at = head; at != kEnd;) {
    char* rec = RecordAt(l, at);
    const std::uint32_t next = NextOf(rec);
    if (NameOf(rec) == name) {
      if (prev == nullptr) {
        head = next;
      } else {
        SetNext(prev, next);
      }
      rec[4] = static_cast<char>(static_cast<unsigned char>(rec[4]) | kGoneBit);
      SetNext(rec, kEnd);
      ++l.goneCount;
      Compact(l);
      return;
    }
    prev = rec;
    at = next;
  }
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

// Fills a listing from the directory; false when it cannot be read or holds
// more names than a listing can (FindInDirectory answers for those). The
// buckets are made once, for all the names read.
bool ReadInto(const std::string& dir, DirListing& l) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool held = true;
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    if (AppendRecord(l, n, KindOf(e->d_type)) == kEnd) {
      held = false;
      break;
    }
  }
  closedir(d);
  if (!held) return false;
  BuildBuckets(l);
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
  const bool read = ReadInto(dir, fresh);
  // Also for a directory too large to hold, which a lookup then reads through
  // by its path: the held descriptor must name the same directory.
  CheckHeldDirectory(dir, now.dev, now.ino);
  if (!read) return nullptr;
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
  if (l.buckets.empty()) return r;
  const char* best = nullptr;
  for (std::uint32_t at = l.buckets[FoldedNameHash(name) & (l.buckets.size() - 1)]; at != kEnd;) {
    const char* rec = RecordAt(l, at);
    at = NextOf(rec);
    const std::string_view n = NameOf(rec);
    if (n == name) {
      r.found = true;
      r.kind = KindOfRecord(rec);
      return r;
    }
    if (SameFolded(n, name) && (best == nullptr || n < NameOf(best))) best = rec;
  }
  if (best == nullptr) return r;
  r.found = true;
  r.real = NameOf(best);
  r.kind = KindOfRecord(best);
  return r;
}

bool FindInDirectory(const std::string& dir, std::string_view name, bool& found, std::string& real,
                     HostNameKind& kind) {
  found = false;
  real.assign(name);
  kind = HostNameKind::Unknown;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  while (dirent* e = readdir(d)) {
    const std::string_view n(e->d_name);
    if (n == "." || n == ".." || !SameFolded(n, name)) continue;
    if (n == name) {
      found = true;
      real.assign(n);
      kind = KindOf(e->d_type);
      break;
    }
    if (found && !(n < std::string_view(real))) continue;
    found = true;
    real.assign(n);
    kind = KindOf(e->d_type);
  }
  closedir(d);
  return true;
}

void LimitListingBlocks(std::size_t blocks) { g_maxBlocks = blocks == 0 ? kMaxBlocks : blocks; }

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
  static std::string name;
  if (const DirListing* l = CachedListing(dir, StampOf(st))) {
    ForEachRecord(*l, [&](std::uint32_t, const char* rec) {
      if (IsGone(rec)) return;
      name.assign(NameOf(rec));
      fn(context, name, KindOfRecord(rec));
    });
    return NO_ERROR;
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return ApiretFromErrno(errno);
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
  bool held = true;
  NoteChange(dir, [&](DirListing& l) { held = AddName(l, name, HostNameKind::Unknown); });
  // A listing that cannot hold the name is read afresh when it is asked next.
  if (!held) ForgetListing(dir);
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
