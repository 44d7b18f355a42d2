#include "platform/hostpath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/hostnames.h"
#include "platform/posix.h"

namespace {

// A directory's identity and its last change, as stat reports them. A listing
// is reused while the directory shows the same stamp.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  timespec ctime{};
  bool operator==(const Stamp& o) const {
    return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

constexpr std::uint32_t kEnd = 0xFFFFFFFFu;

// One name of a listing. Names of the same spelling without regard to case are
// chained; a removed name stays in place, marked, so that the order of the
// others is kept.
struct Name {
  std::string name;
  HostNameKind kind = HostNameKind::Unknown;
  bool gone = false;
  std::uint32_t next = kEnd;
};

struct Listing {
  Stamp stamp;
  // A listing read while the directory's last change was too recent to be told
  // apart from a change in the same clock tick is not reused.
  bool trusted = false;
  // The layer changed the directory itself since the stamp was taken; the next
  // stamp is taken over without reading again when the directory's last change
  // is no later than the moment just after that change.
  bool ownChange = false;
  long long ownChangeNs = 0;
  // The last look at the directory found nothing the listing does not show (it
  // was read then, or was current, or showed the same stamp and was merely too
  // young to be trusted). Only such a listing may follow the layer's own changes;
  // any other is dropped by them, so that an outside change that came before is
  // never taken over as the layer's own.
  bool lastLookOk = true;
  // The names in the order the directory gave them; names the layer added
  // itself follow at the end.
  std::vector<Name> names;
  std::size_t goneCount = 0;
  // Name folded to lower-case ASCII -> first of the chain of that spelling.
  std::unordered_map<std::string, std::uint32_t> heads;
};

// Timestamps of directories advance in clock ticks of a few milliseconds.
constexpr long long kTickNs = 50'000'000;
// More directories than this and the cache starts afresh.
constexpr std::size_t kMaxListings = 64;

std::unordered_map<std::string, Listing> g_listings;

bool IsSep(char c) { return c == '\\' || c == '/'; }

std::string NormDir(const std::string& dir) {
  std::string d = dir;
  TrimTrailingSlashes(d);
  return d;
}

void StampFrom(const struct stat& st, Stamp& s) {
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
}

// The stamp of a directory; `known` is a stat of it already at hand (it must
// follow symbolic links, or be of a name that is none).
bool StampOf(const std::string& dir, const struct stat* known, Stamp& s, struct stat* out = nullptr) {
  struct stat st;
  if (known != nullptr && S_ISDIR(known->st_mode)) {
    st = *known;
  } else if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return false;
  }
  StampFrom(st, s);
  if (out != nullptr) *out = st;
  return true;
}

long long Ns(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

// The directory's last change: the later of its modification and change times.
long long LastChangeNs(const Stamp& s) {
  return Ns(s.mtime) > Ns(s.ctime) ? Ns(s.mtime) : Ns(s.ctime);
}

long long NowNs() {
  timespec clock{};
  clock_gettime(CLOCK_REALTIME, &clock);
  return Ns(clock);
}

HostNameKind KindOf(unsigned char dtype) {
  switch (dtype) {
    case DT_REG:
      return HostNameKind::File;
    case DT_DIR:
      return HostNameKind::Directory;
    case DT_UNKNOWN:
      return HostNameKind::Unknown;
    default:
      return HostNameKind::Other;  // links, pipes, sockets, devices
  }
}

// The live entry of exactly this name, or kEnd.
std::uint32_t FindExact(const Listing& l, std::uint32_t head, const std::string& name) {
  for (std::uint32_t i = head; i != kEnd; i = l.names[i].next) {
    if (l.names[i].name == name) return i;
  }
  return kEnd;
}

void AddName(Listing& l, const std::string& name, HostNameKind kind) {
  auto [it, fresh] = l.heads.try_emplace(FoldAsciiCase(name), kEnd);
  if (!fresh && FindExact(l, it->second, name) != kEnd) return;
  Name n;
  n.name = name;
  n.kind = kind;
  n.next = it->second;
  it->second = static_cast<std::uint32_t>(l.names.size());
  l.names.push_back(std::move(n));
}

// Drops the marked entries once they outnumber the live ones.
void Compact(Listing& l) {
  if (l.goneCount < 1024 || l.goneCount * 2 < l.names.size()) return;
  std::vector<Name> old;
  old.swap(l.names);
  l.heads.clear();
  l.goneCount = 0;
  for (Name& n : old) {
    if (!n.gone) AddName(l, n.name, n.kind);
  }
}

void RemoveName(Listing& l, const std::string& name) {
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

// The cached listing of a directory when it still shows the directory as it
// is now (`now` is the directory's present stamp).
Listing* Current(std::unordered_map<std::string, Listing>::iterator it, const Stamp& now) {
  if (it == g_listings.end()) return nullptr;
  Listing& l = it->second;
  if (l.ownChange) {
    if (now.dev == l.stamp.dev && now.ino == l.stamp.ino && LastChangeNs(now) <= l.ownChangeNs) {
      l.stamp = now;
      l.trusted = true;
      l.ownChange = false;
      l.lastLookOk = true;
      return &l;
    }
    l.lastLookOk = false;
    return nullptr;
  }
  if (l.stamp == now) {
    l.lastLookOk = true;
    return l.trusted ? &l : nullptr;
  }
  l.lastLookOk = false;
  return nullptr;
}

// Reads a directory into its listing; `now` is its stamp, taken before.
Listing* ReadListing(const std::string& dir, const Stamp& now) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return nullptr;
  auto it = g_listings.find(dir);
  if (it == g_listings.end() && g_listings.size() >= kMaxListings) g_listings.clear();
  Listing& l = g_listings[dir];
  l = Listing{};
  l.stamp = now;  // taken before reading: a change during the read shows next time
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    AddName(l, std::string(n), KindOf(e->d_type));
  }
  closedir(d);
  l.trusted = LastChangeNs(now) < NowNs() - kTickNs;
  return &l;
}


// Asking for every spelling of a name is cheaper than reading a large directory
// when the name has few letters. Per directory, no more is spent on such
// questions than reading it would cost; after that it is read and its listing
// kept. What is found is the same either way.
constexpr unsigned kMaxProbeLetters = 6;
// Bytes of a directory's size per question that reading it costs about as much as.
constexpr long long kProbeBytes = 256;
std::unordered_map<std::string, long long> g_probesSpent;

// The directory may be read by this process, as far as its permission bits tell;
// only then may asking stand in for reading.
bool Readable(const struct stat& st) {
  static const uid_t euid = geteuid();
  if (euid == 0 || (st.st_mode & S_IROTH) != 0) return true;
  return st.st_uid == euid && (st.st_mode & S_IRUSR) != 0;
}

// Every other spelling of `name` that differs in the case of ASCII letters,
// asked for one by one; the byte-wise smallest that is there is taken.
// False when the directory should rather be read.
bool Probe(const std::string& dir, const std::string& name, const struct stat& dirSt, bool& found,
           std::string& real, struct stat& st) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      letters.push_back(i);
      if (letters.size() > kMaxProbeLetters) return false;
    }
  }
  const long long tries = (1LL << letters.size()) - 1;
  found = false;
  if (tries == 0) return true;  // a name without letters has no other spelling
  if (!Readable(dirSt)) return false;
  if (g_probesSpent.size() >= kMaxListings * 4) g_probesSpent.clear();
  long long& spent = g_probesSpent[dir];
  if (spent + tries > static_cast<long long>(dirSt.st_size) / kProbeBytes) return false;
  spent += tries;
  std::string variant = name;
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  for (unsigned long mask = 0; mask < (1UL << letters.size()); ++mask) {
    for (std::size_t b = 0; b < letters.size(); ++b) {
      char lower = LowerAscii(name[letters[b]]);
      variant[letters[b]] = (mask >> b) & 1 ? static_cast<char>(lower - 'a' + 'A') : lower;
    }
    if (variant == name) continue;  // asked for already
    if (found && !(variant < real)) continue;
    struct stat vst;
    if (lstat((prefix + variant).c_str(), &vst) != 0) continue;
    found = true;
    real = variant;
    st = vst;
  }
  return true;
}

// Looks `name` up in a listing: the exact name, else the byte-wise smallest of
// the other spellings. Fills `real` and `kind` when found.
bool Lookup(const Listing& l, const std::string& name, std::string& real, HostNameKind& kind) {
  real = name;
  auto it = l.heads.find(FoldAsciiCase(name));
  if (it == l.heads.end()) return false;
  const Name* best = nullptr;
  for (std::uint32_t i = it->second; i != kEnd; i = l.names[i].next) {
    const Name& n = l.names[i];
    if (n.name == name) {
      kind = n.kind;
      return true;
    }
    if (best == nullptr || n.name < best->name) best = &n;
  }
  if (best == nullptr) return false;
  real = best->name;
  kind = best->kind;
  return true;
}

void FromStat(const struct stat& st, HostNameInfo& info) {
  info.exists = true;
  info.haveStat = true;
  info.kind = S_ISREG(st.st_mode) ? HostNameKind::File : S_ISDIR(st.st_mode) ? HostNameKind::Directory
                                                                               : HostNameKind::Other;
  info.writable = (st.st_mode & 0222) != 0;
  info.size = st.st_size < 0 ? 0 : static_cast<unsigned long long>(st.st_size);
  info.allocated = static_cast<unsigned long long>(st.st_blocks) * 512;
}

// Looks a name up in a directory whose listing may or may not be at hand.
// `exactTried`: the exact name is known to be missing. `known` is a stat of the
// directory when one is at hand. Returns false when the directory is missing or
// none; otherwise `found`, `real` and what is known of the entry.
bool Resolve(const std::string& dir, const std::string& name, const struct stat* known, bool exactTried,
             bool& found, std::string& real, HostNameKind& kind, bool& haveStat, struct stat& st) {
  found = false;
  haveStat = false;
  real = name;
  kind = HostNameKind::Unknown;
  Stamp now;
  struct stat dirSt;
  if (!StampOf(dir, known, now, &dirSt)) {
    g_listings.erase(dir);
    return false;
  }
  auto it = g_listings.find(dir);
  if (Listing* l = Current(it, now)) {
    found = Lookup(*l, name, real, kind);
    return true;
  }
  if (!exactTried && lstat(JoinHostPath(dir, name).c_str(), &st) == 0) {
    found = true;
    haveStat = true;
    return true;
  }
  if (Probe(dir, name, dirSt, found, real, st)) {
    haveStat = found;
    if (!found) real = name;
    return true;
  }
  Listing* l = ReadListing(dir, now);
  if (l == nullptr) return true;  // unreadable: nothing is found in it
  // A listing too young to be trusted is read again at the next lookup unless
  // the layer's own change lets it follow; until then asking is cheaper again.
  if (!l->trusted) g_probesSpent.erase(dir);
  found = Lookup(*l, name, real, kind);
  return true;
}

}  // namespace

bool LookupName(const std::string& dir, const std::string& name, std::string& real) {
  real = name;
  if (name == "." || name == "..") return true;
  HostNameKind kind = HostNameKind::Unknown;
  bool found = false, haveStat = false;
  struct stat st;
  if (!Resolve(NormDir(dir), name, nullptr, false, found, real, kind, haveStat, st)) return false;
  return found;
}

APIRET ToHostPath(const Str& path, std::string& host) { return ToHostPath(path, host, nullptr); }

namespace {

// The host directory a path starts from and its names in host form, as written.
// When the last name is a remembered one (its host bytes kept from where it was
// read), `natural` gets its plain conversion, else it is cleared.
APIRET ParsePath(const Str& path, std::string& base, std::vector<std::string>& comps,
                 std::string* natural = nullptr) {
  if (natural != nullptr) natural->clear();
  if (path.cut()) return ERROR_FILENAME_EXCED_RANGE;
  std::string_view s = path.view();
  // A NUL would end the name at the host: the path would name another file.
  if (s.find('\0') != std::string_view::npos) return ERROR_INVALID_NAME;
  if (s.size() >= 2 && s[0] == '\\' && IsSep(s[1])) return ERROR_BAD_NETPATH;

  base.clear();
  comps.clear();
  std::size_t pos = 0;
  if (!s.empty() && s[0] == '/') {
    base = "/";
  } else if (s.size() >= 2 && s[1] == ':') {
    const ULONG drive = DriveNumberOf(s[0]);
    if (drive == 0) return ERROR_INVALID_DRIVE;
    std::string root = DriveHostRoot(drive);
    if (root.empty()) return ERROR_INVALID_DRIVE;
    pos = 2;
    if (s.size() > 2 && IsSep(s[2])) {
      base = root;
    } else {
      APIRET rc = DriveCurrentHostDir(drive, base);
      if (rc != NO_ERROR) return rc;
    }
  } else if (!s.empty() && s[0] == '\\') {
    // The root of the current drive; the host root when the working directory
    // lies on no mapped drive.
    ULONG drive = CurrentDrive();
    base = drive != 0 ? DriveHostRoot(drive) : "/";
  } else {
    APIRET rc = DriveCurrentHostDir(0, base);
    if (rc != NO_ERROR) return rc;
  }

  bool remembered = false;
  std::string_view last;
  while (pos < s.size()) {
    std::size_t end = pos;
    while (end < s.size() && !IsSep(s[end])) ++end;
    if (end > pos) {
      last = s.substr(pos, end - pos);
      comps.push_back(NameToHost(last, &remembered));
    }
    pos = end + 1;
  }
  if (remembered && natural != nullptr) *natural = Cp850ToHost(last);
  return NO_ERROR;
}

}  // namespace

APIRET ToHostPathAsWritten(const Str& path, std::string& host) {
  host.clear();
  std::string base;
  std::vector<std::string> comps;
  APIRET rc = ParsePath(path, base, comps);
  if (rc != NO_ERROR) return rc;
  host = base;
  for (const std::string& c : comps) host = JoinHostPath(host, c);
  return NO_ERROR;
}

namespace {

// The host path of the names `comps` below `base`, each looked up exactly and
// then without regard to case; fills `info` (may be null) with what was seen of
// the last name. `other` (may be null) is a second name to look for when the
// last one is not in the listing of its directory; `otherTried` tells whether
// the listing answered for it.
void LookUpPath(const std::string& base, const std::vector<std::string>& comps, std::string& host,
                HostNameInfo* info, const std::string* other = nullptr, bool* otherTried = nullptr) {
  if (otherTried != nullptr) *otherTried = false;
  const std::string& last = comps.back();
  const bool plainLast = last != "." && last != "..";

  // Every leading part of the path as it is written: prefix[i] holds the first i
  // names, so prefix[n - 1] is the directory of the last name and prefix[n] the
  // whole path.
  const std::size_t n = comps.size();
  std::vector<std::string> prefix(n + 1);
  prefix[0] = base;
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = JoinHostPath(prefix[i], comps[i]);
  const std::string& parent = prefix[n - 1];
  const std::string& full = prefix[n];

  // A directory whose listing is at hand answers for its names with one look at
  // the directory itself.
  struct stat parentSt;
  bool haveParentSt = false;
  if (plainLast) {
    auto it = g_listings.find(NormDir(parent));
    if (it != g_listings.end()) {
      Stamp now;
      if (stat(parent.c_str(), &parentSt) == 0 && S_ISDIR(parentSt.st_mode)) {
        haveParentSt = true;
        StampFrom(parentSt, now);
        if (Listing* l = Current(it, now)) {
          std::string real;
          HostNameKind kind = HostNameKind::Unknown;
          bool found = Lookup(*l, last, real, kind);
          if (!found && other != nullptr) {
            found = Lookup(*l, *other, real, kind);
            if (otherTried != nullptr) *otherTried = true;
            if (!found) real = last;
          }
          host = JoinHostPath(parent, real);
          if (info != nullptr) {
            info->known = true;
            info->parentIsDir = true;
            info->exists = found;
            info->kind = found ? kind : HostNameKind::Unknown;
          }
          return;
        }
      }
    }
  }

  // The exact path first: when it is there, nothing needs looking up.
  struct stat st;
  if (lstat(full.c_str(), &st) == 0) {
    host = full;
    if (info != nullptr && plainLast) {
      info->known = true;
      info->parentIsDir = true;
      FromStat(st, *info);
    }
    return;
  }
  // The deepest part of the path that exists as it is written.
  std::size_t k = n - 1;
  struct stat kSt;
  bool haveKSt = false;
  if (haveParentSt) {
    kSt = parentSt;
    haveKSt = true;
  } else {
    while (k > 0) {
      if (lstat(prefix[k].c_str(), &kSt) == 0) {
        // A symbolic link is no stamp of the directory it leads to.
        haveKSt = !S_ISLNK(kSt.st_mode);
        break;
      }
      --k;
    }
  }

  // Then name by name, each one exactly or in another case.
  std::string dir = prefix[k];
  std::size_t i = k;
  bool lastDirListed = false;
  for (; i < n; ++i) {
    std::string real = comps[i];
    HostNameKind kind = HostNameKind::Unknown;
    bool found = false;
    bool viaStat = false;
    if (i > k && lstat(JoinHostPath(dir, comps[i]).c_str(), &st) == 0) {
      found = true;
      viaStat = true;
    } else if (comps[i] == "." || comps[i] == "..") {
      found = true;
    } else {
      bool haveStat = false;
      bool isDir = Resolve(NormDir(dir), comps[i], i == k && haveKSt ? &kSt : nullptr, true, found, real, kind,
                           haveStat, st);
      if (i == n - 1) lastDirListed = isDir;
      viaStat = found && haveStat;
    }
    if (i == n - 1 && info != nullptr && plainLast) {
      if (viaStat) {
        info->known = true;
        info->parentIsDir = true;
        FromStat(st, *info);
      } else if (lastDirListed) {
        info->known = true;
        info->parentIsDir = true;
        info->exists = found;
        info->kind = found ? kind : HostNameKind::Unknown;
      }
    }
    if (!found) break;
    dir = JoinHostPath(dir, real);
  }
  // A name that is not there keeps its spelling, and so does all behind it.
  for (; i < n; ++i) dir = JoinHostPath(dir, comps[i]);
  host = dir;
}

// The last name was found (as far as the lookup could tell, else by asking).
bool LastFound(const std::string& host, const HostNameInfo& info) {
  if (info.known) return info.exists;
  struct stat st;
  return lstat(host.c_str(), &st) == 0;
}

}  // namespace

APIRET ToHostPath(const Str& path, std::string& host, HostNameInfo* info) {
  host.clear();
  if (info != nullptr) *info = HostNameInfo{};
  std::string base;
  std::vector<std::string> comps;
  std::string natural;
  APIRET rc = ParsePath(path, base, comps, &natural);
  if (rc != NO_ERROR) return rc;
  if (comps.empty()) {
    host = base;
    return NO_ERROR;
  }
  HostNameInfo seen;
  const bool alternative = !natural.empty() && natural != comps.back();
  bool listed = false;
  LookUpPath(base, comps, host, &seen, alternative ? &natural : nullptr, &listed);
  if (alternative && !listed && !LastFound(host, seen)) {
    // A remembered name that is not there: its text may stand for a file whose
    // host name converts cleanly, which is taken when it is there as written.
    std::string other = host.substr(0, host.size() - comps.back().size()) + natural;
    struct stat st;
    if (lstat(other.c_str(), &st) == 0) {
      host = std::move(other);
      seen = HostNameInfo{};
      seen.known = true;
      seen.parentIsDir = true;
      FromStat(st, seen);
    }
  }
  if (info != nullptr) *info = seen;
  return NO_ERROR;
}

APIRET ListDirectory(const std::string& dir, const std::function<void(const std::string&, HostNameKind)>& fn) {
  struct stat st;
  APIRET rc = CheckDirectory(dir, &st);
  if (rc != NO_ERROR) return rc;
  Stamp now;
  StampFrom(st, now);
  if (Listing* l = Current(g_listings.find(NormDir(dir)), now)) {
    for (const Name& n : l->names) {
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
  g_probesSpent.clear();
}

namespace {

// After the layer's own change in a listed directory: the listing follows the
// change, and the directory's next stamp is taken over when it shows no later
// change than this one.
void NoteOwnChange(Listing& l) {
  l.ownChange = true;
  l.ownChangeNs = NowNs();
}

}  // namespace

void NoteNameAdded(const std::string& dir, const std::string& name) {
  auto it = g_listings.find(NormDir(dir));
  if (it == g_listings.end()) return;
  if (!it->second.lastLookOk) {
    g_listings.erase(it);
    return;
  }
  AddName(it->second, name, HostNameKind::Unknown);
  NoteOwnChange(it->second);
}

void NoteNameRemoved(const std::string& dir, const std::string& name) {
  auto it = g_listings.find(NormDir(dir));
  if (it == g_listings.end()) return;
  if (!it->second.lastLookOk) {
    g_listings.erase(it);
    return;
  }
  RemoveName(it->second, name);
  NoteOwnChange(it->second);
}

void NotePathAdded(const std::string& host) { NoteNameAdded(HostDirOf(host), std::string(HostNameOf(host))); }

void NotePathRemoved(const std::string& host) { NoteNameRemoved(HostDirOf(host), std::string(HostNameOf(host))); }
