#include "platform/holding.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/helddirs.h"
#include "platform/hostnames.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"
#include "platform/posix.h"

namespace {

constexpr std::string_view kCountChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Held files under a short name for their move on (ShortenHeldName): the
// folder's host path, the short host name and their own.
struct ShortenedHeld {
  std::string dirHost;
  std::string shortHost;
  std::string ownHost;
};
std::vector<ShortenedHeld> g_shortened;

// The first of the short names; counted on when it is taken.
constexpr char kShortHeldName[] = "RUVANE0.MOV";

// The own host name of the file at the host path `path`: the name it had
// before ShortenHeldName, else the name in the path.
std::string_view OwnHostName(const std::string& path) {
  for (const ShortenedHeld& h : g_shortened) {
    if (HostNameOf(path) == h.shortHost && HostDirOf(path) == h.dirHost) return h.ownHost;
  }
  return HostNameOf(path);
}

// A descriptor of a directory, held by the sorting or opened here.
struct DirFd {
  int fd = -1;
  bool own = false;
  DirFd() = default;
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  ~DirFd() {
    if (own && fd >= 0) close(fd);
  }
  bool Open(const std::string& host, const HeldDirs* held) {
    fd = HeldDescriptor(host, held);
    if (fd >= 0) return true;
    fd = OpenRetry(host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    own = fd >= 0;
    return fd >= 0;
  }
};

// The host path of a directory text, without a trailing "/".
APIRET DirHost(const Str& dir, std::string& host) {
  const APIRET rc = ToHostPath(dir, host);
  if (rc == NO_ERROR) TrimTrailingSlashes(host);
  return rc;
}

// The host path of an existing file as it is written, else as looked up.
APIRET FileHost(const Str& path, std::string& host, const HeldDirs* held) {
  APIRET rc = ToHostPathAsWritten(path, host);
  struct stat st;
  if (rc == NO_ERROR && LstatAt(host, &st, held) == 0) return NO_ERROR;
  return ToHostPath(path, host, nullptr, held);
}

// The n-th name counted from `name` (n = 0: the name itself): the last byte
// of the part before the last dot through 0-9 and A-Z, that byte itself
// skipped. Empty when there is no such name.
std::string CountedName(const std::string& name, std::size_t n) {
  if (n == 0) return name;
  const std::size_t dot = name.rfind('.');
  const std::size_t last = (dot == std::string::npos ? name.size() : dot);
  if (last == 0) return std::string();
  std::string out = name;
  std::size_t k = 0;
  for (char c : kCountChars) {
    if (c == name[last - 1]) continue;
    if (++k == n) {
      out[last - 1] = c;
      return out;
    }
  }
  return std::string();
}
constexpr std::size_t kCountedNames = 36;

// Whether the open files `fa` and `fb` hold the same bytes; closes both. 0 or
// the errno of the call that failed.
int SameBytesOf(int fa, int fb, bool& same) {
  same = false;
  int err = 0;
  struct stat sa, sb;
  if (fstat(fa, &sa) != 0 || fstat(fb, &sb) != 0) {
    err = errno;
  } else if (S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) && sa.st_size == sb.st_size) {
    // Opened without blocking (no FIFO may hold the walk up), which changes
    // nothing for the reads of a regular file.
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) {
      same = true;
    } else {
      // Not cleared first: clearing them cost more than the comparison of a
      // small file.
      constexpr std::size_t kBytes = 1 << 16;
      const auto bufA = std::make_unique_for_overwrite<char[]>(kBytes);
      const auto bufB = std::make_unique_for_overwrite<char[]>(kBytes);
      for (;;) {
        const ssize_t n = ReadRetry(fa, bufA.get(), kBytes);
        if (n < 0) {
          err = errno;
          break;
        }
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(n)) {
          const ssize_t m = ReadRetry(fb, bufB.get() + got, static_cast<std::size_t>(n) - got);
          if (m <= 0) break;
          got += static_cast<std::size_t>(m);
        }
        if (got != static_cast<std::size_t>(n) || std::memcmp(bufA.get(), bufB.get(), got) != 0) break;
        if (n == 0) {
          // Both at their end at once: the same bytes.
          char one;
          same = ReadRetry(fb, &one, 1) == 0;
          break;
        }
      }
    }
  }
  close(fa);
  close(fb);
  return err;
}

int SameBytesHost(int dirA, const char* a, int dirB, const char* b, bool& same) {
  same = false;
  const int fa = OpenAtRetry(dirA, a, O_RDONLY | kOpenFlagsBase);
  if (fa < 0) return errno;
  const int fb = OpenAtRetry(dirB, b, O_RDONLY | kOpenFlagsBase);
  if (fb < 0) {
    const int e = errno;
    close(fa);
    return e;
  }
  return SameBytesOf(fa, fb, same);
}

// Opens `name` for reading as it is written (the open is the lookup), or, when
// it is not there so, as it is looked up; -1 and the code in `rc`.
int OpenToCompare(const Str& name, std::string& host, APIRET& rc, const HeldDirs* held) {
  rc = ToHostPathAsWritten(name, host);
  if (rc != NO_ERROR) return -1;
  AtPath at = At(host, held);
  int fd = OpenAtRetry(at.dir, at.name, O_RDONLY | kOpenFlagsBase);
  if (fd < 0 && errno == ENOENT) {
    rc = ToHostPath(name, host, nullptr, held);
    if (rc != NO_ERROR) return -1;
    at = At(host, held);
    fd = OpenAtRetry(at.dir, at.name, O_RDONLY | kOpenFlagsBase);
  }
  if (fd < 0) rc = OpenErrorCode(errno, host);
  return fd;
}

// Opens the holding folder of the directory descriptor `dir`, making it when
// it is missing; -1 and the code in `rc` when it cannot be used.
int OpenHoldFolder(int dir, bool make, APIRET& rc) {
  rc = NO_ERROR;
  for (int round = 0; round < 2; ++round) {
    const int fd = OpenAtRetry(dir, kHoldFolderName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()) return fd;
      close(fd);
      rc = ERROR_ACCESS_DENIED;
      return -1;
    }
    if (errno != ENOENT || !make) {
      // A link (ELOOP, or ENOTDIR with O_PATH) or a plain file: not used.
      rc = errno == ENOENT                      ? ERROR_PATH_NOT_FOUND
           : errno == ENOTDIR || errno == ELOOP ? ERROR_ACCESS_DENIED
                                                : ApiretFromErrno(errno);
      return -1;
    }
    if (mkdirat(dir, kHoldFolderName, 0700) != 0 && errno != EEXIST) {
      rc = PathError(errno);
      return -1;
    }
  }
  rc = ERROR_ACCESS_DENIED;
  return -1;
}

// Renames `from` (a name in the descriptor `fromDir`) into the descriptor
// `holdDir` under the first free name counted from `name`; `made` gets it.
APIRET HoldAs(int fromDir, const char* from, int holdDir, const std::string& name, std::string& made) {
  for (std::size_t n = 0; n <= kCountedNames; ++n) {
    const std::string candidate = CountedName(name, n);
    if (candidate.empty()) break;
    if (RenameAtNoReplace(fromDir, from, holdDir, candidate.c_str()) == 0) {
      made = candidate;
      return NO_ERROR;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) return ApiretFromErrno(errno);
  }
  return ERROR_ACCESS_DENIED;
}

// A working name in the inbound for the received file that lies under the
// holding folder's name while a folder takes its place.
constexpr char kFolderSwapName[] = "RUVANE.HL~";

// The received file under the holding folder's name in the descriptor `dir`,
// when it cannot be moved on itself: a new folder made under a working name
// takes the file's place in one exchange, so that the file (under the
// working name now) can be held in it. The folder's descriptor, or -1 when
// that cannot be done (a file system without the exchange), nothing changed.
int FolderInPlaceOfFile(int dir) {
  struct stat st;
  if (fstatat(dir, kHoldFolderName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return -1;
  if (mkdirat(dir, kFolderSwapName, 0700) != 0) return -1;
  if (renameat2(dir, kFolderSwapName, dir, kHoldFolderName, RENAME_EXCHANGE) != 0) {
    unlinkat(dir, kFolderSwapName, AT_REMOVEDIR);
    return -1;
  }
  APIRET rc = NO_ERROR;
  return OpenHoldFolder(dir, false, rc);
}

// Holds the file `name` of the directory descriptor `dir` (host path
// `dirHost`) under `as`.
APIRET HoldIn(int dir, const std::string& dirHost, const std::string& name, const std::string& as, std::string& made) {
  APIRET rc = NO_ERROR;
  int hold = OpenHoldFolder(dir, true, rc);
  std::string from = name;
  if (hold < 0 && name == kHoldFolderName) {
    // The file in the folder's way is the one to hold.
    hold = FolderInPlaceOfFile(dir);
    if (hold < 0) return rc;
    from = kFolderSwapName;
  }
  if (hold < 0) return rc;
  rc = HoldAs(dir, from.c_str(), hold, as, made);
  close(hold);
  if (rc != NO_ERROR && from == kFolderSwapName) {
    // The file takes its place again.
    if (renameat2(dir, kFolderSwapName, dir, kHoldFolderName, RENAME_EXCHANGE) == 0) {
      unlinkat(dir, kFolderSwapName, AT_REMOVEDIR);
    }
  }
  if (rc == NO_ERROR) {
    NotePathRemoved(JoinHostPath(dirHost, name));
    NotePathAdded(JoinHostPath(JoinHostPath(dirHost, kHoldFolderName), made));
  }
  return rc;
}

// The names of the regular files in the directory descriptor `dir`, read
// before anything is renamed: a directory changed while
// it is read may show a name twice or not at all.
bool ReadNames(int dir, std::vector<std::string>& names) {
  const int readable = OpenAtRetry(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return false;
  DIR* listing = fdopendir(readable);
  if (listing == nullptr) {
    close(readable);
    return false;
  }
  while (const dirent* e = readdir(listing)) {
    const std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
    struct stat st;
    if (e->d_type == DT_UNKNOWN && (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))) {
      continue;
    }
    names.emplace_back(n);
  }
  closedir(listing);
  return true;
}

bool Unnamable(std::string_view text, std::size_t dirLength) {
  return text.find_first_of("\\:") != std::string_view::npos || text.size() > 255 || dirLength + 1 + text.size() > 255;
}

}  // namespace

APIRET CompareFileBytes(const Str& a, const Str& b, bool& same, const HeldDirs* held) {
  same = false;
  std::string ha, hb;
  APIRET rc = NO_ERROR;
  const int fa = OpenToCompare(a, ha, rc, held);
  if (fa < 0) return rc;
  const int fb = OpenToCompare(b, hb, rc, held);
  if (fb < 0) {
    close(fa);
    return rc;
  }
  const int e = SameBytesOf(fa, fb, same);
  return e == 0 ? NO_ERROR : ApiretFromErrno(e);
}

void NameAfterSource(const Str& source, const Str& name, const HeldDirs* held) {
  if (!HostIsUtf8()) return;
  std::string from;
  if (FileHost(source, from, held) != NO_ERROR) return;
  std::string_view sourceText = source.view();
  const std::size_t cut = sourceText.find_last_of("\\/:");
  if (cut != std::string_view::npos) sourceText.remove_prefix(cut + 1);
  std::string made;
  if (HostNameMadeFrom(sourceText, HostNameOf(from), name.view(), made)) RememberHostName(name.view(), made);
}

HoldFolderState HoldFolderStateOf(const Str& dir) {
  std::string host;
  if (DirHost(dir, host) != NO_ERROR) return HoldFolderState::Missing;
  struct stat st;
  if (lstat(JoinHostPath(host, kHoldFolderName).c_str(), &st) != 0) return HoldFolderState::Missing;
  if (S_ISDIR(st.st_mode) && st.st_uid == geteuid()) return HoldFolderState::Folder;
  if (S_ISREG(st.st_mode)) return HoldFolderState::PlainFile;
  return HoldFolderState::Unusable;
}

APIRET HoldReceivedFile(const Str& dir, const Str& path, bool undot, Str& heldName, const HeldDirs* held) {
  std::string dirHost, from;
  APIRET rc = DirHost(dir, dirHost);
  if (rc == NO_ERROR) rc = FileHost(path, from, held);
  if (rc != NO_ERROR) return rc;
  DirFd d;
  if (!d.Open(dirHost, held)) return PathError(errno);
  // The file is named relative to the directory's descriptor: it lies right
  // in it, as the walk found it.
  const std::string name(HostNameOf(from));
  std::string as = name;
  if (undot && !as.empty() && as[0] == '.') as[0] = '_';
  std::string made;
  rc = HoldIn(d.fd, dirHost, name, as, made);
  if (rc == NO_ERROR) heldName.assign(NameFromHost(made));
  return rc;
}

namespace {

// A host name with its ASCII letters in capitals and a leading "." as "_".
std::string CapitalName(std::string_view name) {
  std::string capitals = fidonet::UpperAscii(name);
  if (!capitals.empty() && capitals[0] == '.') capitals[0] = '_';
  return capitals;
}

// NameMailInCapitals of the host path `from` into the host directory `dirHost`.
APIRET NameMailHost(const std::string& from, const std::string& dirHost, MailName& out, const HeldDirs* held) {
  const std::string capitals = CapitalName(OwnHostName(from));
  out.capitals.assign(NameFromHost(capitals));
  // Most often the name in capitals is free: one rename, which never
  // replaces, and no stat call first.
  const std::string first = JoinHostPath(dirHost, capitals);
  if (first != from) {
    const AtPath f = At(from, held), t = At(first, held);
    if (RenameAtNoReplace(f.dir, f.name, t.dir, t.name) == 0) {
      NotePathRemoved(from);
      NotePathAdded(first);
      out.name = out.capitals;
      return NO_ERROR;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) return errno == ENOENT ? MissingNameCode(from) : PathError(errno);
  }
  struct stat self;
  if (LstatAt(from, &self, held) != 0) return MissingNameCode(from);
  for (int round = 0; round < 3; ++round) {
    std::string free;
    for (std::size_t n = 0; n <= kCountedNames; ++n) {
      const std::string candidate = CountedName(capitals, n);
      if (candidate.empty()) break;
      const std::string to = JoinHostPath(dirHost, candidate);
      struct stat st;
      if (LstatAt(to, &st, held) != 0) {
        if (free.empty()) free = candidate;
        // The name in capitals itself is free: the counted names are not
        // looked at (another file equal to this one under a counted name is
        // another message that happens to have the same bytes).
        if (n == 0) break;
        continue;
      }
      if (st.st_dev == self.st_dev && st.st_ino == self.st_ino) {
        // The file itself: a name already in capitals, or found under them by
        // a file system that folds case, where renaming it onto itself
        // replaces nothing.
        if (to != from) {
          const AtPath f = At(from, held), t = At(to, held);
          if (renameat(f.dir, f.name, t.dir, t.name) != 0) return ApiretFromErrno(errno);
          NotePathRemoved(from);
          NotePathAdded(to);
        }
        out.name.assign(NameFromHost(candidate));
        return NO_ERROR;
      }
      bool same = false;
      const AtPath f = At(from, held), t = At(to, held);
      if (S_ISREG(st.st_mode) && st.st_size == self.st_size && SameBytesHost(f.dir, f.name, t.dir, t.name, same) == 0 &&
          same) {
        if (unlinkat(f.dir, f.name, 0) != 0) return ApiretFromErrno(errno);
        NotePathRemoved(from);
        out.name.assign(NameFromHost(candidate));
        out.duplicate = true;
        return NO_ERROR;
      }
    }
    if (free.empty()) return ERROR_ACCESS_DENIED;
    const std::string to = JoinHostPath(dirHost, free);
    const AtPath f = At(from, held), t = At(to, held);
    if (RenameAtNoReplace(f.dir, f.name, t.dir, t.name) == 0) {
      NotePathRemoved(from);
      NotePathAdded(to);
      out.name.assign(NameFromHost(free));
      return NO_ERROR;
    }
    // Taken meanwhile: looked at afresh.
    if (errno != EEXIST && errno != ENOTEMPTY) return PathError(errno);
  }
  return ERROR_ACCESS_DENIED;
}

}  // namespace

APIRET NameMailInCapitals(const Str& path, const Str& toDir, MailName& out, const HeldDirs* held) {
  out = MailName();
  std::string from, dirHost;
  APIRET rc = FileHost(path, from, held);
  if (rc == NO_ERROR) {
    if (toDir.empty()) {
      dirHost = HostDirOf(from);
    } else {
      rc = DirHost(toDir, dirHost);
    }
  }
  if (rc != NO_ERROR) return rc;
  return NameMailHost(from, dirHost, out, held);
}

namespace {

// The host names of the regular files of the directory `dir`, from one read,
// and the length of dir's text without trailing separators. False when it
// cannot be read.
bool NamesOfFolder(const Str& dir, std::vector<std::string>& names, std::size_t& dirLength) {
  std::string dirHost;
  if (DirHost(dir, dirHost) != NO_ERROR) return false;
  DirFd d;
  if (!d.Open(dirHost, nullptr) || !ReadNames(d.fd, names)) return false;
  dirLength = dir.size();
  while (dirLength > 0 && (dir[dirLength - 1] == '\\' || dir[dirLength - 1] == '/')) --dirLength;
  return true;
}

}  // namespace

void UnnamableFilesOf(const Str& dir, std::vector<UnnamableFile>& out) {
  std::vector<std::string> names;
  std::size_t dirLength = 0;
  if (!NamesOfFolder(dir, names, dirLength)) return;
  for (const std::string& n : names) {
    const std::string text = NameFromHost(n);
    if (!Unnamable(text, dirLength)) continue;
    UnnamableFile f;
    f.shown.assign(std::string_view(text).substr(0, 255));
    f.why = text.find_first_of("\\:") != std::string::npos ? ERROR_INVALID_NAME : ERROR_FILENAME_EXCED_RANGE;
    f.heldName = f.shown;
    out.push_back(f);
  }
}

APIRET ShortenHeldName(const Str& holdDir, const Str& name, Str& shortName) {
  if (name.cut() || name.view().find_first_of("\\:") != std::string_view::npos) return ERROR_FILE_NOT_FOUND;
  std::string dirHost;
  APIRET rc = DirHost(holdDir, dirHost);
  if (rc != NO_ERROR) return rc;
  DirFd d;
  if (!d.Open(dirHost, nullptr)) return PathError(errno);
  std::vector<std::string> names;
  if (!ReadNames(d.fd, names)) return ERROR_PATH_NOT_FOUND;
  for (const std::string& n : names) {
    if (NameFromHost(n) != name.view()) continue;
    std::string made;
    rc = HoldAs(d.fd, n.c_str(), d.fd, kShortHeldName, made);
    if (rc != NO_ERROR) return rc;
    NotePathRemoved(JoinHostPath(dirHost, n));
    NotePathAdded(JoinHostPath(dirHost, made));
    RenameHostName(name.view(), n);
    // Stored with "_" for a leading dot, the name keeps its other bytes.
    if (n[0] == '.') RenameHostName("_" + NameFromHost(n.substr(1)), "_" + n.substr(1));
    // A short name is free again once its file moved on, and then names
    // this file only: its own name is the one to find and to give back.
    std::erase_if(g_shortened, [&](const ShortenedHeld& h) { return h.shortHost == made && h.dirHost == dirHost; });
    g_shortened.push_back({dirHost, made, n});
    shortName.assign(NameFromHost(made));
    return NO_ERROR;
  }
  return ERROR_FILE_NOT_FOUND;
}

void RestoreHeldNames() {
  for (const ShortenedHeld& h : g_shortened) {
    DirFd d;
    if (!d.Open(h.dirHost, nullptr)) continue;
    // Gone when it was moved on; else it takes its own name again.
    if (RenameAtNoReplace(d.fd, h.shortHost.c_str(), d.fd, h.ownHost.c_str()) == 0) {
      NotePathRemoved(JoinHostPath(h.dirHost, h.shortHost));
      NotePathAdded(JoinHostPath(h.dirHost, h.ownHost));
    }
  }
  g_shortened.clear();
}

namespace {

// The held other spellings of this walk: their texts and host names in the holding folder.
std::vector<std::pair<std::string, std::string>> g_heldSpellings;

}  // namespace

namespace {

// The text `text` names the held spelling `host` from now on.
void NameSpellingText(const std::string& text, const std::string& host) {
  RenameHostName(text, host);
  // Stored with "_" for a leading dot, the name keeps its other bytes, not
  // those of the other spelling, which the walk stored under that text.
  if (host[0] == '.') RenameHostName("_" + text.substr(1), "_" + host.substr(1));
}

}  // namespace

void NameHeldSpellings(std::vector<Str>& heldNames) {
  for (const auto& [text, host] : g_heldSpellings) {
    NameSpellingText(text, host);
    heldNames.emplace_back(text);
  }
  g_heldSpellings.clear();
}

void UnnamedHeldSpellingsOf(const Str& holdDir, std::vector<std::string>& hosts) {
  std::vector<std::string> names;
  std::size_t dirLength = 0;
  if (!HostIsUtf8() || !NamesOfFolder(holdDir, names, dirLength)) return;
  for (const std::string& n : names) {
    const std::string text = NameFromHost(n);
    // Names no path text holds are moved on by their own way (ShortenHeldName).
    if (!Unnamable(text, dirLength) && NameToHost(text) != n) hosts.push_back(n);
  }
}

Str NameHeldSpelling(const std::string& host) {
  const std::string text = NameFromHost(host);
  NameSpellingText(text, host);
  return Str(text);
}

void PrepareInbound(const Str& dir, bool (*isMail)(const Str& name), std::vector<UnnamableFile>& unnamable,
                    std::vector<MailOfDirectory>& mail, std::vector<OtherSpelling>& others, const HeldDirs* held) {
  g_heldSpellings.clear();
  std::string dirHost;
  if (DirHost(dir, dirHost) != NO_ERROR) return;
  DirFd d;
  if (!d.Open(dirHost, held)) return;
  std::vector<std::string> names;
  if (!ReadNames(d.fd, names)) return;
  std::size_t dirLength = dir.size();
  while (dirLength > 0 && (dir[dirLength - 1] == '\\' || dir[dirLength - 1] == '/')) --dirLength;
  // How many host names of the inbound have each text.
  std::unordered_map<std::string, int> spellings;
  if (HostIsUtf8()) {
    for (const std::string& n : names) ++spellings[NameFromHost(n)];
  }
  for (const std::string& n : names) {
    const std::string text = NameFromHost(n);
    if (Unnamable(text, dirLength)) {
      UnnamableFile f;
      f.shown.assign(std::string_view(text).substr(0, 255));
      f.why = text.find_first_of("\\:") != std::string::npos ? ERROR_INVALID_NAME : ERROR_FILENAME_EXCED_RANGE;
      std::string made;
      f.held = HoldIn(d.fd, dirHost, n, n, made);
      if (f.held == NO_ERROR) f.heldName.assign(std::string_view(NameFromHost(made)).substr(0, 255));
      unnamable.push_back(f);
      continue;
    }
    if (!isMail(Str(text))) {
      // Another host name of this text, which the text names instead.
      if (!HostIsUtf8() || spellings[text] < 2 || NameToHost(text) == n) continue;
      OtherSpelling t;
      t.name.assign(text);
      std::string made;
      t.held = HoldIn(d.fd, dirHost, n, n, made);
      if (t.held == NO_ERROR) {
        const std::string heldText = NameFromHost(made);
        t.heldName.assign(heldText);
        // Its text there is its own once the walk is done (NameHeldSpellings).
        g_heldSpellings.emplace_back(heldText, made);
      }
      others.push_back(t);
      continue;
    }
    if (CapitalName(n) == n) continue;
    MailOfDirectory m;
    m.name.assign(text);
    m.rc = NameMailHost(JoinHostPath(dirHost, n), dirHost, m.naming, held);
    if (m.rc != NO_ERROR) {
      std::string made;
      std::string as = n;
      if (as[0] == '.') as[0] = '_';
      m.held = HoldIn(d.fd, dirHost, n, as, made);
      if (m.held == NO_ERROR) m.heldName.assign(NameFromHost(made));
    }
    mail.push_back(m);
  }
}
