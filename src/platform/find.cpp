#include "platform/find.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fidonet/wildcard.h"
#include "platform/errors.h"
#include "platform/hostnames.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"
#include "platform/namelookup.h"
#include "platform/posix.h"

namespace {

// What a search reports of an entry besides its name.
struct Entry {
  ULONG attr = 0;
  ULONG size = 0;
  ULONG alloc = 0;
};

// A search's entries, taken when it started: the CP850 names one after the
// other in one text, and per entry where its name starts and what is reported
// of it. One text instead of a string per entry keeps a search of a million
// names at about 30 bytes a name (an inbound's walk holds it while the file
// directory's listing grows).
struct Found {
  std::size_t start = 0;  // its name in Search::names, up to the next entry's start
  Entry e;
};
struct Search {
  std::string names;  // the last entry's name is appended here
  std::vector<Found> entries;
  bool sizes = false;    // the sizes are reported (FIL_STANDARD)
  std::size_t next = 0;  // the entry to report next
  // Starts an entry at the end, whose name is appended to `names` next.
  std::size_t Begin() {
    entries.push_back(Found{names.size(), Entry{}});
    return entries.size() - 1;
  }
  std::string_view NameAt(std::size_t at) const {
    const std::size_t end = at + 1 < entries.size() ? entries[at + 1].start : names.size();
    return std::string_view(names).substr(entries[at].start, end - entries[at].start);
  }
  // Keeps the last entry, `at`, as `e`.
  void Keep(std::size_t at, const Entry& e) { entries[at].e = e; }
  void Drop(std::size_t at) {
    names.resize(entries[at].start);
    entries.resize(at);
  }
};

constexpr HDIR kHdirSystem = 1;
constexpr std::size_t kMaxSearches = 4096;

std::unordered_map<HDIR, Search> g_searches;
HDIR g_nextHandle = 2;

// The wildcards of FidoNet's names (fidonet/wildcard.h); as on OS/2, a
// pattern ending in ".*" also matches a name without extension, so "*.*"
// matches every name.
bool Matches(std::string_view pattern, std::string_view name) {
  if (fidonet::WildcardMatch(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    return fidonet::WildcardMatch(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

using fidonet::HasWildcards;

ULONG Cap(long long v) { return v < 0 ? 0 : v > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<ULONG>(v); }

// Attribute bits of an entry. Symbolic links are not followed: they count as
// system files, so a walk over ordinary files never goes through one.
void Describe(const struct stat& st, std::string_view cpName, Entry& e) {
  ULONG a = 0;
  if (S_ISDIR(st.st_mode)) {
    a |= FILE_DIRECTORY;
  } else if (!S_ISREG(st.st_mode)) {
    a |= FILE_SYSTEM;
  }
  if (!cpName.empty() && cpName[0] == '.') a |= FILE_HIDDEN;
  if ((st.st_mode & 0222) == 0) a |= FILE_READONLY;
  e.attr = a;
  e.size = S_ISREG(st.st_mode) ? Cap(st.st_size) : 0;
  e.alloc = S_ISREG(st.st_mode) ? Cap(static_cast<long long>(st.st_blocks) * 512) : 0;
}

// The bits that the kind of an entry and its name give, without looking at it.
ULONG KindBits(HostNameKind kind, std::string_view cpName) {
  ULONG a = kind == HostNameKind::Directory ? FILE_DIRECTORY : kind == HostNameKind::Other ? FILE_SYSTEM : 0;
  if (!cpName.empty() && cpName[0] == '.') a |= FILE_HIDDEN;
  return a;
}

// Ordinary files are always reported; hidden, system and directory entries only
// when the search attribute holds every one of those bits that they carry.
bool Reportable(ULONG attr, ULONG search) {
  ULONG special = attr & (FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY);
  return (special & ~search) == 0;
}

bool NameReportable(std::string_view cpName) {
  if (cpName.empty() || cpName == "." || cpName == "..") return false;
  if (cpName.size() > 255) return false;
  for (char c : cpName) {
    if (c == '\\' || c == ':') return false;
  }
  return true;
}

// Looks at the entries of one directory, each by its name relative to the
// directory once that is open.
struct DirStat {
  const std::string& dir;
  int fd = -2;  // -2: not opened yet, -1: cannot be opened
  explicit DirStat(const std::string& d) : dir(d) {}
  DirStat(const DirStat&) = delete;
  DirStat& operator=(const DirStat&) = delete;
  ~DirStat() {
    if (fd >= 0) close(fd);
  }
  bool StatOf(const std::string& name, struct stat& st) {
    if (fd == -2) fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    return lstat(JoinHostPath(dir, name).c_str(), &st) == 0;
  }
};

// Keeps the entry `hostName` of `hostDir`, whose record (its CP850 name
// appended) starts at `at`, when it may be reported; else drops the record
// again. The entry is looked at only when the level asks for what only that
// gives (read-only bit, size) or when its kind is not known.
void Consider(DirStat& ds, const std::string& hostName, std::size_t at, HostNameKind kind, ULONG search, ULONG level,
              Search& out) {
  const std::string_view cp = out.NameAt(at);
  Entry e;
  bool take = NameReportable(cp);
  if (take && kind != HostNameKind::Unknown) {
    e.attr = KindBits(kind, cp);
    take = Reportable(e.attr, search);
    if (take && level == FIL_NAMES) {
      out.Keep(at, e);
      return;
    }
  }
  struct stat st;
  if (take) take = ds.StatOf(hostName, st);  // not when it went meanwhile
  if (take) {
    Describe(st, cp, e);
    if (level == FIL_NAMES) {
      e.attr &= ~FILE_READONLY;
      e.size = 0;
      e.alloc = 0;
    }
    take = Reportable(e.attr, search);
  }
  if (take) {
    out.Keep(at, e);
  } else {
    out.Drop(at);
  }
}

// Considers the host name `hostName` of the search's directory.
void ConsiderHostName(DirStat& ds, const std::string& hostName, HostNameKind kind, ULONG search, ULONG level,
                      Search& out) {
  const std::size_t at = out.Begin();
  AppendNameFromHost(out.names, hostName);
  Consider(ds, hostName, at, kind, search, level, out);
}

// Copies the entry to report next into the caller's buffer and moves on.
APIRET ReportNext(Search& s, FILEFINDBUF3* buf, ULONG cbBuf) {
  const Found& f = s.entries[s.next];
  const std::string_view name = s.NameAt(s.next);
  const std::size_t len = name.size();
  if (cbBuf < offsetof(FILEFINDBUF3, achName) + len + 1) return ERROR_BUFFER_OVERFLOW;
  buf->oNextEntryOffset = 0;
  buf->cbFile = s.sizes ? f.e.size : 0;
  buf->cbFileAlloc = s.sizes ? f.e.alloc : 0;
  buf->attrFile = static_cast<unsigned char>(f.e.attr);
  buf->cchName = static_cast<UCHAR>(len);
  std::memcpy(buf->achName, name.data(), len);
  buf->achName[len] = '\0';
  ++s.next;
  return NO_ERROR;
}

}  // namespace

APIRET DosFindFirst(const Str& pattern, HDIR* phdir, ULONG flAttribute, FILEFINDBUF3* pfindbuf, ULONG cbBuf,
                    ULONG* pcFileNames, ULONG ulInfoLevel) {
  if (phdir == nullptr || pfindbuf == nullptr || pcFileNames == nullptr) return ERROR_INVALID_PARAMETER;
  if (ulInfoLevel != FIL_STANDARD && ulInfoLevel != FIL_NAMES) return ERROR_INVALID_PARAMETER;
  if (pattern.cut()) return ERROR_FILENAME_EXCED_RANGE;
  if (pattern.find('\0') != Str::npos) return ERROR_INVALID_NAME;
  HDIR h = *phdir;
  if (h != HDIR_CREATE && h != kHdirSystem && g_searches.find(h) == g_searches.end()) return ERROR_INVALID_HANDLE;

  std::size_t k = pattern.find_last_of("\\/:");
  Str dirPart = k == Str::npos ? Str() : pattern.substr(0, k + 1);
  std::string namePattern = k == Str::npos ? pattern.str() : pattern.str().substr(k + 1);

  Search s;
  s.sizes = ulInfoLevel == FIL_STANDARD;
  APIRET rc = NO_ERROR;
  bool done = false;
  if (!namePattern.empty() && !HasWildcards(namePattern) && namePattern != "." && namePattern != ".." &&
      (k == Str::npos || pattern[k] != ':' || k == 1)) {
    // One name: looked up together with its directory, never the whole
    // directory read; what the lookup saw of the name is not asked again.
    std::string host;
    HostNameInfo info;
    rc = ToHostPath(pattern, host, &info);
    if (rc != NO_ERROR) return rc;
    if (info.known && info.parentIsDir) {
      done = true;
      if (info.exists) {
        const std::string hostDir = HostDirOf(host);
        const std::string real(HostNameOf(host));
        const std::size_t at = s.Begin();
        AppendNameFromHost(s.names, real);
        const std::string_view cp = s.NameAt(at);
        if (!NameReportable(cp)) {
          s.Drop(at);  // never reported
        } else if (info.haveStat) {
          Entry e;
          e.attr = KindBits(info.kind, cp);
          if (!info.writable) e.attr |= FILE_READONLY;
          bool file = info.kind == HostNameKind::File;
          e.size = file ? Cap(static_cast<long long>(info.size)) : 0;
          e.alloc = file ? Cap(static_cast<long long>(info.allocated)) : 0;
          if (ulInfoLevel == FIL_NAMES) {
            e.attr &= ~FILE_READONLY;
            e.size = 0;
            e.alloc = 0;
          }
          if (Reportable(e.attr, flAttribute)) {
            s.Keep(at, e);
          } else {
            s.Drop(at);
          }
        } else {
          DirStat ds(hostDir);
          Consider(ds, real, at, info.kind, flAttribute, ulInfoLevel, s);
        }
      }
    }
  }

  if (!done) {
    std::string hostDir;
    rc = ToHostPath(dirPart, hostDir);
    if (rc != NO_ERROR) return rc;
    if (namePattern.empty()) {
      // nothing can match; only the directory's own errors are told
      rc = CheckDirectory(hostDir);
      if (rc != NO_ERROR) return rc;
    } else if (HasWildcards(namePattern)) {
      DirStat ds(hostDir);
      const bool every = namePattern == "*" || namePattern == "*.*";
      rc = ListDirectory(hostDir, [&](const std::string& name, HostNameKind kind) {
        const std::size_t at = s.Begin();
        AppendNameFromHost(s.names, name);
        if (!every && !Matches(namePattern, s.NameAt(at))) {
          s.Drop(at);
          return;
        }
        Consider(ds, name, at, kind, flAttribute, ulInfoLevel, s);
      });
      if (rc != NO_ERROR) return rc;
    } else {
      rc = CheckDirectory(hostDir);
      if (rc != NO_ERROR) return rc;
      std::string hostName = NameToHost(namePattern);
      struct stat lst;
      std::string real = hostName;
      if (lstat(JoinHostPath(hostDir, hostName).c_str(), &lst) == 0 || LookupName(hostDir, hostName, real)) {
        DirStat ds(hostDir);
        if (real != "." && real != "..") ConsiderHostName(ds, real, HostNameKind::Unknown, flAttribute, ulInfoLevel, s);
      }
    }
  }
  if (s.entries.empty()) {
    *pcFileNames = 0;
    return ERROR_NO_MORE_FILES;
  }
  rc = ReportNext(s, pfindbuf, cbBuf);
  if (rc != NO_ERROR) {
    *pcFileNames = 0;
    return rc;
  }
  if (h == HDIR_CREATE) {
    if (g_searches.size() >= kMaxSearches) return ERROR_NO_MORE_SEARCH_HANDLES;
    while (g_nextHandle == HDIR_CREATE || g_nextHandle <= kHdirSystem || g_searches.count(g_nextHandle) != 0) {
      ++g_nextHandle;
    }
    h = g_nextHandle++;
  }
  g_searches[h] = std::move(s);
  *phdir = h;
  *pcFileNames = 1;
  return NO_ERROR;
}

APIRET DosFindNext(HDIR hdir, FILEFINDBUF3* pfindbuf, ULONG cbBuf, ULONG* pcFileNames) {
  if (pfindbuf == nullptr || pcFileNames == nullptr) return ERROR_INVALID_PARAMETER;
  auto it = g_searches.find(hdir);
  if (it == g_searches.end()) return ERROR_INVALID_HANDLE;
  Search& s = it->second;
  if (s.next >= s.entries.size()) {
    *pcFileNames = 0;
    return ERROR_NO_MORE_FILES;
  }
  APIRET rc = ReportNext(s, pfindbuf, cbBuf);
  if (rc != NO_ERROR) {
    *pcFileNames = 0;
    return rc;
  }
  *pcFileNames = 1;
  return NO_ERROR;
}

APIRET DosFindClose(HDIR hdir) {
  return g_searches.erase(hdir) != 0 ? NO_ERROR : ERROR_INVALID_HANDLE;
}

APIRET QueryPathAttributes(const Str& path, ULONG* attr) { return QueryPathAttributes(path, attr, nullptr); }

APIRET QueryPathAttributes(const Str& path, ULONG* attr, SeenName* seen, const HeldDirs* held) {
  if (attr != nullptr) *attr = 0;
  std::string scratch;
  std::string& host = seen != nullptr ? seen->host : scratch;
  if (seen != nullptr) seen->generation = 0;
  HostNameInfo info;
  APIRET rc = ToHostPath(path, host, &info, held);
  if (rc != NO_ERROR) return rc;
  if (seen != nullptr) {
    seen->path = path;
    seen->generation = ListingGeneration();
    seen->listed = info.fromListing;
    // What the lookup could not tell is asked below; a name found there is
    // there as written.
    seen->exists = info.known ? info.exists : true;
  }
  if (info.known && !info.exists) return info.parentIsDir ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  const std::string_view name = HostNameOf(host);
  if (info.known && info.kind != HostNameKind::Unknown) {
    // What the lookup saw of the entry is enough: nothing is asked again.
    if (attr != nullptr) *attr = KindBits(info.kind, name);
    return NO_ERROR;
  }
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) {
    if (seen != nullptr) seen->exists = false;
    return errno == ENOENT ? MissingNameCode(host) : ApiretFromErrno(errno);
  }
  Entry e;
  Describe(st, name, e);
  if (attr != nullptr) *attr = e.attr & ~FILE_READONLY;
  return NO_ERROR;
}
