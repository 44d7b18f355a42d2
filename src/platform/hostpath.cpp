#include "platform/hostpath.h"

#include <sys/stat.h>

#include <array>
#include <string_view>

#include "platform/cachedlisting.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/helddirs.h"
#include "platform/hostnames.h"
#include "platform/namelookup.h"
#include "platform/posix.h"

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// A path text taken apart. The host path of its names as written is built in
// the caller's text: the host directory it starts from (its first `baseLen`
// bytes), then each name in host form with "/" between; `starts` says where
// each name begins. When the last name is a remembered one (its host bytes
// kept from where it was read), `natural` is its plain conversion, else empty.
struct ParsedPath {
  std::size_t baseLen = 0;
  // A text of at most 255 bytes names at most 128 names: no allocation for
  // them.
  struct Starts {
    std::array<std::size_t, 128> at;
    std::size_t count = 0;
    void clear() { count = 0; }
    void push_back(std::size_t v) { at[count++] = v; }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    std::size_t back() const { return at[count - 1]; }
    std::size_t operator[](std::size_t i) const { return at[i]; }
  } starts;
  std::string natural;
};

APIRET ParsePath(const Str& path, std::string& host, ParsedPath& p) {
  host.clear();
  p.baseLen = 0;
  p.starts.clear();
  p.natural.clear();
  if (path.cut()) return ERROR_FILENAME_EXCED_RANGE;
  std::string_view s = path.view();
  // A NUL would end the name at the host: the path would name another file.
  if (s.find('\0') != std::string_view::npos) return ERROR_INVALID_NAME;
  if (s.size() >= 2 && s[0] == '\\' && IsSep(s[1])) return ERROR_BAD_NETPATH;

  std::size_t pos = 0;
  if (!s.empty() && s[0] == '/') {
    host = "/";
  } else if (s.size() >= 2 && s[1] == ':') {
    const ULONG drive = DriveNumberOf(s[0]);
    if (drive == 0) return ERROR_INVALID_DRIVE;
    std::string root = DriveHostRoot(drive);
    if (root.empty()) return ERROR_INVALID_DRIVE;
    pos = 2;
    if (s.size() > 2 && IsSep(s[2])) {
      host = std::move(root);
    } else {
      APIRET rc = DriveCurrentHostDir(drive, host);
      if (rc != NO_ERROR) return rc;
    }
  } else if (!s.empty() && s[0] == '\\') {
    // The root of the current drive; the host root when the working directory
    // lies on no mapped drive.
    ULONG drive = CurrentDrive();
    host = drive != 0 ? DriveHostRoot(drive) : "/";
  } else {
    APIRET rc = DriveCurrentHostDir(0, host);
    if (rc != NO_ERROR) return rc;
  }
  p.baseLen = host.size();
  host.reserve(host.size() + 1 + s.size() - pos);  // names that pass as they are: one allocation

  // Names that pass to the host as they are (any locale but UTF-8, or ASCII)
  // are copied as they stand.
  bool plain = true;
  if (HostIsUtf8()) {
    for (std::size_t i = pos; i < s.size() && plain; ++i) plain = static_cast<unsigned char>(s[i]) < 0x80;
  }
  bool remembered = false;
  std::string_view last;
  // A path without "\\" has its names found with a search for "/".
  const bool slashesOnly = s.find('\\', pos) == std::string_view::npos;
  while (pos < s.size()) {
    std::size_t end = pos;
    if (slashesOnly) {
      end = s.find('/', pos);
      if (end == std::string_view::npos) end = s.size();
    } else {
      while (end < s.size() && !IsSep(s[end])) ++end;
    }
    if (end > pos) {
      last = s.substr(pos, end - pos);
      if (!host.empty() && host.back() != '/') host += '/';
      p.starts.push_back(host.size());
      if (plain) {
        host.append(last);
      } else {
        AppendNameToHost(host, last, &remembered);
      }
    }
    pos = end + 1;
  }
  if (remembered) p.natural = Cp850ToHost(last);
  return NO_ERROR;
}

// The length of the leading part of the parsed path that holds its first `i`
// names: the base for 0, the whole path for all of them.
std::size_t PrefixLen(const std::string& host, const ParsedPath& p, std::size_t i) {
  if (i == 0) return p.baseLen;
  if (i >= p.starts.size()) return host.size();
  return p.starts[i] - 1;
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
  info.kind = S_ISREG(st.st_mode)   ? HostNameKind::File
              : S_ISDIR(st.st_mode) ? HostNameKind::Directory
                                    : HostNameKind::Other;
  info.writable = (st.st_mode & 0222) != 0;
  info.size = st.st_size < 0 ? 0 : static_cast<unsigned long long>(st.st_size);
  info.allocated = static_cast<unsigned long long>(st.st_blocks) * 512;
  return info;
}

// What was seen of the last name in a lookup in its directory.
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
  HostNameInfo seen;        // what was learnt of the last name
  bool otherTried = false;  // the cached listing answered for the other name too
};

// A directory whose listing is cached answers for the last name of `host`
// (which begins at `lastAt`, its directory being the first `parentLen` bytes)
// with one stat call of the directory itself; true when it did, and `host` holds
// the name as the directory has it. `parentSt` gets that stat when the
// directory is there.
bool FromCachedListing(std::string& host, std::size_t parentLen, std::size_t lastAt, const std::string* other, Walk& w,
                       struct stat& parentSt, bool& haveParentSt, const HeldDirs* held) {
  const std::string_view parent(host.data(), parentLen);
  DirListing* cached = ListingOf(parent);
  if (cached == nullptr) return false;
  const DirListing* l = nullptr;
  if (const int fd = HeldDescriptor(parent, held); fd >= 0) {
    // A directory held open for a walk is looked at through its descriptor,
    // which costs less than a walk of its path: the listing follows the
    // directory that the walk's moves go into (helddirs.h).
    struct stat heldSt;
    if (fstat(fd, &heldSt) != 0) return false;
    l = ReusableListing(*cached, StampOf(heldSt));
  } else {
    // The directory is looked at through `host` itself, cut short for the
    // moment: no text is built for it.
    const char keep = host[parentLen];
    host[parentLen] = '\0';
    const int statRc = stat(host.c_str(), &parentSt);
    host[parentLen] = keep;
    if (statRc != 0 || !S_ISDIR(parentSt.st_mode)) return false;
    haveParentSt = true;
    l = ReusableListing(*cached, StampOf(parentSt));
  }
  if (l == nullptr) return false;
  const std::string_view last(host.data() + lastAt, host.size() - lastAt);
  ListedName n = FindInListing(*l, last);
  if (!n.found && other != nullptr) {
    // The plain conversion is taken only as it is written, as ToHostPath
    // takes it when the directory has no listing.
    const ListedName o = FindInListing(*l, *other);
    if (o.found && o.real == *other) n = o;
    w.otherTried = true;
  }
  if (n.found && n.real != last) {
    host.resize(lastAt);
    host.append(n.real);
  }
  w.seen = SeenInDirectory(n.found, n.kind);
  w.seen.fromListing = true;
  return true;
}

// The host path of the names of a parsed path, each looked up exactly and then
// case-insensitively; `host` holds the path as written and becomes the path it
// names. `other` (may be null) is a second name to look for when the last one
// is not in the cached listing of its directory.
Walk WalkPath(std::string& host, const ParsedPath& p, const std::string* other, const HeldDirs* held) {
  Walk w;
  const std::size_t n = p.starts.size();
  const std::size_t lastAt = p.starts.back();
  const std::string_view lastView(host.data() + lastAt, host.size() - lastAt);
  const bool plainLast = lastView != "." && lastView != "..";

  struct stat parentSt;
  bool haveParentSt = false;
  if (plainLast && FromCachedListing(host, PrefixLen(host, p, n - 1), lastAt, other, w, parentSt, haveParentSt, held)) {
    return w;
  }

  // The exact path first: when it is there, nothing needs looking up.
  struct stat st;
  if (LstatAt(host, &st, held) == 0) {
    if (plainLast) w.seen = SeenByStat(st);
    return w;
  }
  // The path as written, and each of its names, for the walk below.
  const std::string written = host;
  auto name = [&](std::size_t i) {
    const std::size_t end = i + 1 < n ? p.starts[i + 1] - 1 : written.size();
    return std::string(written, p.starts[i], end - p.starts[i]);
  };
  // The deepest leading part of the path, below the whole, that is there as it
  // is written, or 0 for the base; `kSt` gets its stat when it is a directory's
  // stamp (a symbolic link is none of the directory it leads to).
  std::size_t k = n - 1;
  struct stat kSt;
  bool haveKSt = false;
  if (haveParentSt) {
    kSt = parentSt;
    haveKSt = true;
  } else {
    while (k > 0) {
      const std::string prefix(written, 0, PrefixLen(written, p, k));
      if (lstat(prefix.c_str(), &kSt) == 0) {
        haveKSt = !S_ISLNK(kSt.st_mode);
        break;
      }
      --k;
    }
  }
  // From there, name by name, each one exactly or case-insensitively.
  std::string dir(written, 0, PrefixLen(written, p, k));
  std::size_t i = k;
  for (; i < n; ++i) {
    const bool isLast = i == n - 1;
    const std::string ni = name(i);
    NameLookup r;
    r.real = ni;
    if (i > k && LstatAt(JoinHostPath(dir, ni), &r.st, held) == 0) {
      r.dirFound = r.found = r.haveStat = true;
    } else if (ni == "." || ni == "..") {
      r.found = true;
    } else {
      r = LookUpName(dir, ni, i == k && haveKSt ? &kSt : nullptr, true, held);
      if (isLast && plainLast && !(r.found && r.haveStat) && r.dirFound) w.seen = SeenInDirectory(r.found, r.kind);
    }
    if (isLast && plainLast && r.found && r.haveStat) w.seen = SeenByStat(r.st);
    if (!r.found) break;
    dir = JoinHostPath(dir, r.real);
  }
  // A name that is not there keeps its spelling, and so does all behind it.
  for (; i < n; ++i) dir = JoinHostPath(dir, name(i));
  host = std::move(dir);
  return w;
}

// The last name was found (as far as the walk could tell, else by asking).
bool LastFound(const std::string& host, const Walk& w, const HeldDirs* held) {
  if (w.seen.known) return w.seen.exists;
  struct stat st;
  return LstatAt(host, &st, held) == 0;
}

}  // namespace

APIRET ToHostPath(const Str& path, std::string& host) { return ToHostPath(path, host, nullptr); }

APIRET ToHostPathAsWritten(const Str& path, std::string& host) {
  ParsedPath p;
  APIRET rc = ParsePath(path, host, p);
  if (rc != NO_ERROR) host.clear();
  return rc;
}

APIRET ToHostPath(const Str& path, std::string& host, HostNameInfo* info, const HeldDirs* held) {
  if (info != nullptr) *info = HostNameInfo{};
  ParsedPath p;
  APIRET rc = ParsePath(path, host, p);
  if (rc != NO_ERROR) {
    host.clear();
    return rc;
  }
  if (p.starts.empty()) return NO_ERROR;
  const std::size_t lastLen = host.size() - p.starts.back();
  const bool alternative =
      !p.natural.empty() && std::string_view(host).substr(p.starts.back()) != std::string_view(p.natural);
  const std::string& natural = p.natural;
  Walk w = WalkPath(host, p, alternative ? &natural : nullptr, held);
  if (alternative && !w.otherTried && !LastFound(host, w, held)) {
    // A remembered name that is not there: its text may stand for a file whose
    // host name converts cleanly, which is taken when it is there as written.
    std::string other = host.substr(0, host.size() - lastLen) + natural;
    struct stat st;
    if (LstatAt(other, &st, held) == 0) {
      host = std::move(other);
      w.seen = SeenByStat(st);
    }
  }
  if (info != nullptr) *info = w.seen;
  return NO_ERROR;
}

bool ToHostPathFromSeen(const Str& path, const SeenName& seen, std::string& host, bool* exists) {
  if (!seen.listed || seen.generation == 0 || seen.generation != ListingGeneration()) return false;
  ParsedPath p;
  if (ParsePath(path, host, p) != NO_ERROR || p.starts.empty() || !p.natural.empty()) return false;
  const std::size_t lastAt = p.starts.back();
  const std::string_view last(host.data() + lastAt, host.size() - lastAt);
  if (last == "." || last == "..") return false;
  const std::size_t parentLen = PrefixLen(host, p, p.starts.size() - 1);
  const std::string_view parent(host.data(), parentLen);
  const std::size_t seenSlash = seen.host.rfind('/');
  if (seenSlash == std::string::npos ||
      std::string_view(seen.host).substr(0, seenSlash == 0 ? 1 : seenSlash) != parent) {
    return false;
  }
  const DirListing* l = ListingOf(parent);
  if (l == nullptr) return false;
  const ListedName n = FindInListing(*l, last);
  if (n.found && n.real != last) {
    host.resize(lastAt);
    host.append(n.real);
  }
  if (exists != nullptr) *exists = n.found;
  return true;
}
