#include "platform/hostpath.h"

#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/hostnames.h"
#include "platform/namelookup.h"
#include "platform/posix.h"

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// A path text taken apart: the host directory it starts from, and its names in
// host form, as written. When the last name is a remembered one (its host bytes
// kept from where it was read), `natural` is its plain conversion, else empty.
struct ParsedPath {
  std::string base;
  std::vector<std::string> names;
  std::string natural;
};

APIRET ParsePath(const Str& path, ParsedPath& p) {
  p = ParsedPath{};
  if (path.cut()) return ERROR_FILENAME_EXCED_RANGE;
  std::string_view s = path.view();
  // A NUL would end the name at the host: the path would name another file.
  if (s.find('\0') != std::string_view::npos) return ERROR_INVALID_NAME;
  if (s.size() >= 2 && s[0] == '\\' && IsSep(s[1])) return ERROR_BAD_NETPATH;

  std::string& base = p.base;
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
      p.names.push_back(NameToHost(last, &remembered));
    }
    pos = end + 1;
  }
  if (remembered) p.natural = Cp850ToHost(last);
  return NO_ERROR;
}

}  // namespace

namespace {

// What was seen of the last name when it was looked at itself (a link is not
// followed).
HostNameInfo SeenByStat(const struct stat& st) {
  HostNameInfo info;
  info.known = true;
  info.parentIsDir = true;
  info.exists = true;
  info.haveStat = true;
  info.kind = S_ISREG(st.st_mode) ? HostNameKind::File : S_ISDIR(st.st_mode) ? HostNameKind::Directory
                                                                               : HostNameKind::Other;
  info.writable = (st.st_mode & 0222) != 0;
  info.size = st.st_size < 0 ? 0 : static_cast<unsigned long long>(st.st_size);
  info.allocated = static_cast<unsigned long long>(st.st_blocks) * 512;
  return info;
}

// What was seen of the last name in a look at its directory.
HostNameInfo SeenInDirectory(bool found, HostNameKind kind) {
  HostNameInfo info;
  info.known = true;
  info.parentIsDir = true;
  info.exists = found;
  info.kind = found ? kind : HostNameKind::Unknown;
  return info;
}

// The outcome of a walk over the names of a path.
struct Walk {
  std::string host;
  HostNameInfo seen;        // what was learnt of the last name
  bool otherTried = false;  // the cached listing answered for the other name too
};

// Every leading part of the path as it is written: prefix[i] holds the first i
// names, so prefix[n - 1] is the directory of the last name and prefix[n] the
// whole path.
std::vector<std::string> Prefixes(const ParsedPath& p) {
  const std::size_t n = p.names.size();
  std::vector<std::string> prefix(n + 1);
  prefix[0] = p.base;
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = JoinHostPath(prefix[i], p.names[i]);
  return prefix;
}

// A directory whose listing is cached answers for its last name with one look
// at the directory itself; true when it did. `parentSt` gets that look when the
// directory is there.
bool FromCachedListing(const std::string& parent, const std::string& last, const std::string* other, Walk& w,
                       struct stat& parentSt, bool& haveParentSt) {
  if (!ListingCached(parent)) return false;
  if (stat(parent.c_str(), &parentSt) != 0 || !S_ISDIR(parentSt.st_mode)) return false;
  haveParentSt = true;
  const DirListing* l = CachedListing(parent, StampOf(parentSt));
  if (l == nullptr) return false;
  ListedName n = FindInListing(*l, last);
  if (!n.found && other != nullptr) {
    n = FindInListing(*l, *other);
    w.otherTried = true;
    if (!n.found) n.real = last;
  }
  w.host = JoinHostPath(parent, n.real);
  w.seen = SeenInDirectory(n.found, n.kind);
  return true;
}

// The deepest leading part of the path, below the whole, that is there as it
// is written, or 0 for the base; `kSt` gets its stat when it is a directory's
// stamp (a symbolic link is none of the directory it leads to).
std::size_t DeepestAsWritten(const std::vector<std::string>& prefix, struct stat& kSt, bool& haveKSt) {
  std::size_t k = prefix.size() - 2;
  while (k > 0) {
    if (lstat(prefix[k].c_str(), &kSt) == 0) {
      haveKSt = !S_ISLNK(kSt.st_mode);
      break;
    }
    --k;
  }
  return k;
}

// The host path of the names below `base`, each looked up exactly and then
// case-insensitively. `other` (may be null) is a second name to look for when
// the last one is not in the cached listing of its directory.
Walk WalkPath(const ParsedPath& p, const std::string* other) {
  Walk w;
  const std::vector<std::string>& names = p.names;
  const std::size_t n = names.size();
  const std::string& last = names.back();
  const bool plainLast = last != "." && last != "..";
  const std::vector<std::string> prefix = Prefixes(p);
  const std::string& parent = prefix[n - 1];
  const std::string& full = prefix[n];

  struct stat parentSt;
  bool haveParentSt = false;
  if (plainLast && FromCachedListing(parent, last, other, w, parentSt, haveParentSt)) return w;

  // The exact path first: when it is there, nothing needs looking up.
  struct stat st;
  if (lstat(full.c_str(), &st) == 0) {
    w.host = full;
    if (plainLast) w.seen = SeenByStat(st);
    return w;
  }
  // From the deepest part of the path that is there as it is written, name by
  // name, each one exactly or case-insensitively.
  std::size_t k = n - 1;
  struct stat kSt;
  bool haveKSt = false;
  if (haveParentSt) {
    kSt = parentSt;
    haveKSt = true;
  } else {
    k = DeepestAsWritten(prefix, kSt, haveKSt);
  }
  std::string dir = prefix[k];
  std::size_t i = k;
  for (; i < n; ++i) {
    const bool isLast = i == n - 1;
    NameLookup r;
    r.real = names[i];
    if (i > k && lstat(JoinHostPath(dir, names[i]).c_str(), &r.st) == 0) {
      r.dirFound = r.found = r.haveStat = true;
    } else if (names[i] == "." || names[i] == "..") {
      r.found = true;
    } else {
      r = LookUpName(dir, names[i], i == k && haveKSt ? &kSt : nullptr, true);
      if (isLast && plainLast && !(r.found && r.haveStat) && r.dirFound) w.seen = SeenInDirectory(r.found, r.kind);
    }
    if (isLast && plainLast && r.found && r.haveStat) w.seen = SeenByStat(r.st);
    if (!r.found) break;
    dir = JoinHostPath(dir, r.real);
  }
  // A name that is not there keeps its spelling, and so does all behind it.
  for (; i < n; ++i) dir = JoinHostPath(dir, names[i]);
  w.host = dir;
  return w;
}

// The last name was found (as far as the walk could tell, else by asking).
bool LastFound(const Walk& w) {
  if (w.seen.known) return w.seen.exists;
  struct stat st;
  return lstat(w.host.c_str(), &st) == 0;
}

}  // namespace

APIRET ToHostPath(const Str& path, std::string& host) { return ToHostPath(path, host, nullptr); }

APIRET ToHostPathAsWritten(const Str& path, std::string& host) {
  host.clear();
  ParsedPath p;
  APIRET rc = ParsePath(path, p);
  if (rc != NO_ERROR) return rc;
  host = p.base;
  for (const std::string& name : p.names) host = JoinHostPath(host, name);
  return NO_ERROR;
}

APIRET ToHostPath(const Str& path, std::string& host, HostNameInfo* info) {
  host.clear();
  if (info != nullptr) *info = HostNameInfo{};
  ParsedPath p;
  APIRET rc = ParsePath(path, p);
  if (rc != NO_ERROR) return rc;
  if (p.names.empty()) {
    host = p.base;
    return NO_ERROR;
  }
  const bool alternative = !p.natural.empty() && p.natural != p.names.back();
  Walk w = WalkPath(p, alternative ? &p.natural : nullptr);
  if (alternative && !w.otherTried && !LastFound(w)) {
    // A remembered name that is not there: its text may stand for a file whose
    // host name converts cleanly, which is taken when it is there as written.
    std::string other = w.host.substr(0, w.host.size() - p.names.back().size()) + p.natural;
    struct stat st;
    if (lstat(other.c_str(), &st) == 0) {
      w.host = std::move(other);
      w.seen = SeenByStat(st);
    }
  }
  host = std::move(w.host);
  if (info != nullptr) *info = w.seen;
  return NO_ERROR;
}
