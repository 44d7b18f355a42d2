#include "platform/hostpath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/codepage.h"
#include "platform/drives.h"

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

struct Listing {
  Stamp stamp;
  // A listing read while the directory's last change was too recent to be told
  // apart from a change in the same clock tick is not reused.
  bool trusted = false;
  // Name folded to lower-case ASCII -> the real names of that spelling.
  std::unordered_map<std::string, std::vector<std::string>> names;
};

// Timestamps of directories advance in clock ticks of a few milliseconds.
constexpr long long kTickNs = 50'000'000;
// More directories than this and the cache starts afresh.
constexpr std::size_t kMaxListings = 64;

std::unordered_map<std::string, Listing> g_listings;

bool IsSep(char c) { return c == '\\' || c == '/'; }

std::string Fold(std::string_view name) {
  std::string f(name);
  for (char& c : f) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return f;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string NormDir(const std::string& dir) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

bool StampOf(const std::string& dir, Stamp& s) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  return true;
}

long long Ns(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

void AddName(Listing& l, const std::string& name) {
  std::vector<std::string>& v = l.names[Fold(name)];
  for (const std::string& n : v) {
    if (n == name) return;
  }
  v.push_back(name);
}

// The listing of a directory, read again when the directory changed since.
Listing* GetListing(const std::string& dir) {
  Stamp now;
  if (!StampOf(dir, now)) {
    g_listings.erase(dir);
    return nullptr;
  }
  auto it = g_listings.find(dir);
  if (it != g_listings.end() && it->second.trusted && it->second.stamp == now) return &it->second;

  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return nullptr;
  if (it == g_listings.end() && g_listings.size() >= kMaxListings) g_listings.clear();
  Listing& l = g_listings[dir];
  l.names.clear();
  l.stamp = now;  // taken before reading: a change during the read shows next time
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    AddName(l, std::string(n));
  }
  closedir(d);
  timespec clock{};
  clock_gettime(CLOCK_REALTIME, &clock);
  long long last = Ns(now.mtime) > Ns(now.ctime) ? Ns(now.mtime) : Ns(now.ctime);
  l.trusted = last < Ns(clock) - kTickNs;
  return &l;
}

}  // namespace

bool LookupName(const std::string& dir, const std::string& name, std::string& real) {
  real = name;
  if (name == "." || name == "..") return true;
  Listing* l = GetListing(NormDir(dir));
  if (l == nullptr) return false;
  auto it = l->names.find(Fold(name));
  if (it == l->names.end() || it->second.empty()) return false;
  const std::string* best = nullptr;
  for (const std::string& n : it->second) {
    if (n == name) return true;
    if (best == nullptr || n < *best) best = &n;
  }
  real = *best;
  return true;
}

APIRET ToHostPath(const Str& path, std::string& host) {
  host.clear();
  if (path.cut()) return ERROR_FILENAME_EXCED_RANGE;
  std::string_view s = path.view();
  if (s.size() >= 2 && s[0] == '\\' && IsSep(s[1])) return ERROR_BAD_NETPATH;

  std::string base;
  std::size_t pos = 0;
  if (!s.empty() && s[0] == '/') {
    base = "/";
  } else if (s.size() >= 2 && s[1] == ':') {
    char c = s[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return ERROR_INVALID_DRIVE;
    ULONG drive = static_cast<ULONG>(c - 'A' + 1);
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

  std::vector<std::string> comps;
  while (pos < s.size()) {
    std::size_t end = pos;
    while (end < s.size() && !IsSep(s[end])) ++end;
    if (end > pos) comps.push_back(Cp850ToHost(s.substr(pos, end - pos)));
    pos = end + 1;
  }

  // The exact path first: when it is there, nothing needs looking up.
  std::string exact = base;
  for (const std::string& c : comps) exact = Join(exact, c);
  struct stat st;
  if (comps.empty() || lstat(exact.c_str(), &st) == 0) {
    host = exact;
    return NO_ERROR;
  }
  // The deepest part of the path that exists as it is written.
  std::vector<std::string> prefix(comps.size() + 1);
  prefix[0] = base;
  for (std::size_t i = 0; i < comps.size(); ++i) prefix[i + 1] = Join(prefix[i], comps[i]);
  std::size_t k = comps.size() - 1;
  while (k > 0 && lstat(prefix[k].c_str(), &st) != 0) --k;

  // Then name by name, each one exactly or in another case.
  std::string dir = prefix[k];
  std::size_t i = k;
  for (; i < comps.size(); ++i) {
    std::string real;
    bool found = (i > k && lstat(Join(dir, comps[i]).c_str(), &st) == 0) || LookupName(dir, comps[i], real);
    if (!found) break;
    dir = Join(dir, real.empty() ? comps[i] : real);
  }
  // A name that is not there keeps its spelling, and so does all behind it.
  for (; i < comps.size(); ++i) dir = Join(dir, comps[i]);
  host = dir;
  return NO_ERROR;
}

void ForgetDirectoryListings() { g_listings.clear(); }

namespace {

void Restamp(std::unordered_map<std::string, Listing>::iterator it) {
  Stamp s;
  if (!StampOf(it->first, s)) {
    g_listings.erase(it);
    return;
  }
  it->second.stamp = s;
  it->second.trusted = true;
}

}  // namespace

void NoteNameAdded(const std::string& dir, const std::string& name) {
  auto it = g_listings.find(NormDir(dir));
  if (it == g_listings.end()) return;
  AddName(it->second, name);
  Restamp(it);
}

void NoteNameRemoved(const std::string& dir, const std::string& name) {
  auto it = g_listings.find(NormDir(dir));
  if (it == g_listings.end()) return;
  auto n = it->second.names.find(Fold(name));
  if (n != it->second.names.end()) {
    std::vector<std::string>& v = n->second;
    for (std::size_t j = 0; j < v.size(); ++j) {
      if (v[j] == name) {
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(j));
        break;
      }
    }
    if (v.empty()) it->second.names.erase(n);
  }
  Restamp(it);
}
