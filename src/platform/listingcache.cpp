#include "platform/listingcache.h"

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/errors.h"
#include "platform/posix.h"

constexpr std::uint32_t kEnd = 0xFFFFFFFFu;

// One name of a listing. Names of the same case-insensitive spelling are
// chained; a removed name stays in place, marked, so that the order of the
// others is kept.
struct ListingEntry {
  std::string name;
  HostNameKind kind = HostNameKind::Unknown;
  bool gone = false;
  std::uint32_t next = kEnd;
};

struct DirListing {
  DirStamp stamp;
  ListingState state = ListingState::Current;
  long long lastOwnChangeNs = 0;  // FollowingOwn: when the platform last changed it
  // The names in the order the directory gave them; names that the platform
  // added itself follow at the end.
  std::vector<ListingEntry> names;
  std::size_t goneCount = 0;
  // Case-folded name -> first of the chain of that spelling.
  std::unordered_map<std::string, std::uint32_t> heads;
};

namespace {

// Directory times advance in clock ticks of a few milliseconds.
constexpr long long kTickNs = 50'000'000;
// More directories than this and the cache starts afresh.
constexpr std::size_t kMaxListings = 64;

bool g_enabled = true;
std::unordered_map<std::string, DirListing> g_listings;
// The listing of the last read while the cache is off.
DirListing g_uncached;
// Questions asked per directory instead of reading it (SpendQuestions).
std::unordered_map<std::string, long long> g_questionsAsked;

// The key of a directory: without trailing "/". `scratch` holds it when it
// differs from `dir`.
const std::string& KeyOf(const std::string& dir, std::string& scratch) {
  if (dir.size() <= 1 || dir.back() != '/') return dir;
  scratch = dir;
  TrimTrailingSlashes(scratch);
  return scratch;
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

// The live entry of exactly this name in a chain, or kEnd.
std::uint32_t FindExact(const DirListing& l, std::uint32_t head, const std::string& name) {
  for (std::uint32_t i = head; i != kEnd; i = l.names[i].next) {
    if (l.names[i].name == name) return i;
  }
  return kEnd;
}

void AddName(DirListing& l, const std::string& name, HostNameKind kind) {
  auto [it, fresh] = l.heads.try_emplace(FoldAsciiCase(name), kEnd);
  if (!fresh && FindExact(l, it->second, name) != kEnd) return;
  ListingEntry n;
  n.name = name;
  n.kind = kind;
  n.next = it->second;
  it->second = static_cast<std::uint32_t>(l.names.size());
  l.names.push_back(std::move(n));
}

// Drops the marked entries once they outnumber the live ones.
void Compact(DirListing& l) {
  if (l.goneCount < 1024 || l.goneCount * 2 < l.names.size()) return;
  std::vector<ListingEntry> old;
  old.swap(l.names);
  l.heads.clear();
  l.goneCount = 0;
  for (ListingEntry& n : old) {
    if (!n.gone) AddName(l, n.name, n.kind);
  }
}

void RemoveName(DirListing& l, const std::string& name) {
  auto it = l.heads.find(FoldAsciiCase(name));
  if (it == l.heads.end()) return;
  std::uint32_t prev = kEnd;
  for (std::uint32_t i = it->second; i != kEnd; prev = i, i = l.names[i].next) {
    if (l.names[i].name != name) continue;
    if (prev == kEnd) {
      it->second = l.names[i].next;
    } else {
      l.names[prev].next = l.names[i].next;
    }
    l.names[i].gone = true;
    l.names[i].next = kEnd;
    ++l.goneCount;
    break;
  }
  if (it->second == kEnd) l.heads.erase(it);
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
    AddName(l, std::string(n), KindOf(e->d_type));
  }
  closedir(d);
  return true;
}

// A change that the platform made in `dir`: a cached listing follows it, a
// stale one is dropped.
template <typename Change>
void NoteChange(const std::string& dir, Change change) {
  std::string scratch;
  auto it = g_listings.find(KeyOf(dir, scratch));
  if (it == g_listings.end()) return;
  DirListing& l = it->second;
  if (l.state == ListingState::Stale) {
    g_listings.erase(it);
    return;
  }
  change(l);
  l.state = ListingState::FollowingOwn;
  l.lastOwnChangeNs = NowNs();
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

const DirListing* CachedListing(const std::string& dir, const DirStamp& now) {
  if (g_listings.empty()) return nullptr;
  std::string scratch;
  auto it = g_listings.find(KeyOf(dir, scratch));
  if (it == g_listings.end()) return nullptr;
  return LookAt(it->second, now) ? &it->second : nullptr;
}

bool ListingCached(const std::string& dir) {
  if (g_listings.empty()) return false;
  std::string scratch;
  return g_listings.find(KeyOf(dir, scratch)) != g_listings.end();
}

const DirListing* ReadListing(const std::string& dir, const DirStamp& now) {
  DirListing fresh;
  // The stamp is taken before reading: a change during the read shows next time.
  fresh.stamp = now;
  if (!ReadInto(dir, fresh)) return nullptr;
  fresh.state = LastChangeNs(now) < NowNs() - kTickNs ? ListingState::Current : ListingState::Unconfirmed;
  std::string scratch;
  const std::string& key = KeyOf(dir, scratch);
  if (fresh.state == ListingState::Unconfirmed) g_questionsAsked.erase(key);
  if (!g_enabled) {
    g_uncached = std::move(fresh);
    return &g_uncached;
  }
  auto it = g_listings.find(key);
  if (it == g_listings.end() && g_listings.size() >= kMaxListings) g_listings.clear();
  DirListing& l = g_listings[key];
  l = std::move(fresh);
  return &l;
}

void ForgetListing(const std::string& dir) {
  if (g_listings.empty()) return;
  std::string scratch;
  g_listings.erase(KeyOf(dir, scratch));
}

ListedName FindInListing(const DirListing& l, const std::string& name) {
  ListedName r;
  r.real = name;
  auto it = l.heads.find(FoldAsciiCase(name));
  if (it == l.heads.end()) return r;
  const ListingEntry* best = nullptr;
  for (std::uint32_t i = it->second; i != kEnd; i = l.names[i].next) {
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

bool SpendQuestions(const std::string& dir, long long questions, long long allowance) {
  if (g_questionsAsked.size() >= kMaxListings * 4) g_questionsAsked.clear();
  std::string scratch;
  long long& asked = g_questionsAsked[KeyOf(dir, scratch)];
  if (asked + questions > allowance) return false;
  asked += questions;
  return true;
}

APIRET ListDirectory(const std::string& dir, const std::function<void(const std::string&, HostNameKind)>& fn) {
  struct stat st;
  APIRET rc = CheckDirectory(dir, &st);
  if (rc != NO_ERROR) return rc;
  if (const DirListing* l = CachedListing(dir, StampOf(st))) {
    for (const ListingEntry& n : l->names) {
      if (!n.gone) fn(n.name, n.kind);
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
    fn(name, KindOf(e->d_type));
  }
  closedir(d);
  return NO_ERROR;
}

void ForgetDirectoryListings() {
  g_listings.clear();
  g_questionsAsked.clear();
}

void NoteNameAdded(const std::string& dir, const std::string& name) {
  NoteChange(dir, [&](DirListing& l) { AddName(l, name, HostNameKind::Unknown); });
}

void NoteNameRemoved(const std::string& dir, const std::string& name) {
  NoteChange(dir, [&](DirListing& l) { RemoveName(l, name); });
}

void NotePathAdded(const std::string& host) { NoteNameAdded(HostDirOf(host), std::string(HostNameOf(host))); }

void NotePathRemoved(const std::string& host) { NoteNameRemoved(HostDirOf(host), std::string(HostNameOf(host))); }

void SetListingCacheEnabled(bool on) {
  g_enabled = on;
  ForgetDirectoryListings();
  g_uncached = DirListing{};
}
