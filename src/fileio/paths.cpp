#include "fileio/paths.h"

#include "platform/curdir.h"
#include "platform/drives.h"
#include "platform/find.h"
#include "platform/process.h"
#include "platform/userdir.h"

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

Str g_programDir;

char DriveLetter(ULONG drive) { return static_cast<char>('a' + drive - 1); }

// "\" followed by the drive's directory below its root; just "\" at the root and
// after a failed query, whose code is passed on. With no current drive (drive 0
// while the working directory lies on no mapped drive) the working directory
// itself, in Linux form.
APIRET CurrentDirText(ULONG drive, bool linuxForm, Str& q) {
  char buf[256] = {};
  ULONG cb = 255;
  APIRET rc = DosQueryCurrentDir(drive, buf, &cb);
  if (rc != NO_ERROR) {
    q = linuxForm ? "/" : "\\";
    return rc;
  }
  if (linuxForm) {
    q = Str(buf);
  } else {
    q = Str("\\") + Str(buf);
  }
  return NO_ERROR;
}

}  // namespace

Str StripTrailingBackslash(const Str& path) {
  if (path.empty()) return path;
  if (!IsSep(path.back())) return path;
  if (path.size() == 1) return path;
  if (path.size() == 3 && path[1] == ':') return path;
  return path.substr(0, path.size() - 1);
}

namespace {

// The directory as a joined path starts with it, followed by its separator
// when a file part follows.
void AppendDirOfJoin(std::string& out, std::string_view d, bool fileFollows) {
  if (!d.empty() && IsSep(d.back()) && d.size() != 1 && !(d.size() == 3 && d[1] == ':')) d.remove_suffix(1);
  out.append(d);
  if (!(d.empty() || !fileFollows || IsSep(d.back()) || d.back() == ':')) {
    const bool slash = d.find('/') != std::string_view::npos;
    const bool backslash = slash && d.find('\\') != std::string_view::npos;
    out.push_back(slash && !backslash ? '/' : '\\');
  }
}

}  // namespace

Str JoinPath(const Str& dir, const Str& name, const Str& ext) {
  // Built in one piece: the walks join a path for every file they meet.
  std::string out;
  out.reserve(dir.size() + 1 + name.size() + ext.size());
  AppendDirOfJoin(out, dir.view(), !(name.empty() && ext.empty()));
  out.append(name.view());
  out.append(ext.view());
  Str r(std::move(out));
  if (dir.cut() || name.cut() || ext.cut()) r.MarkCut();
  return r;
}

Str JoinPathPrefix(const Str& dir) {
  std::string out;
  AppendDirOfJoin(out, dir.view(), true);
  Str r(out);
  if (dir.cut()) r.MarkCut();
  return r;
}

namespace {

// 0-based position of the last separator or ":", npos when there is none.
std::size_t LastSep(const Str& path) {
  std::string_view v = path.view();
  for (std::size_t i = v.size(); i-- > 0;) {
    if (IsSep(v[i]) || v[i] == ':') return i;
  }
  return Str::npos;
}

Str DirPart(const Str& path, std::size_t k) {
  if (k == Str::npos) return path.substr(0, 0);
  if (path[k] == ':') return path.substr(0, 2);
  if (k == 2 && path[1] == ':') return path.substr(0, 3);
  if (k == 0) return path.substr(0, 1);
  return path.substr(0, k);
}

}  // namespace

void SplitPath(const Str& path, Str& dir, Str& name, Str& ext) {
  std::size_t k = LastSep(path);
  dir = DirPart(path, k);
  Str rest = k == Str::npos ? path : path.substr(k + 1);
  std::size_t j = rest.rfind('.');
  if (j == Str::npos) {
    name = rest;
    ext = rest.substr(rest.size());
  } else {
    name = rest.substr(0, j);
    ext = rest.substr(j);
  }
}

Str ExtractDir(const Str& path) { return DirPart(path, LastSep(path)); }

std::string_view ExtensionOf(const Str& path) {
  // From the end back to the last dot, unless a separator comes first.
  const std::string_view v = path.view();
  for (std::size_t i = v.size(); i-- > 0;) {
    if (v[i] == '.') return v.substr(i);
    if (IsSep(v[i]) || v[i] == ':') break;
  }
  return v.substr(v.size());
}

std::string_view FileNameOf(const Str& path) {
  const std::size_t k = LastSep(path);
  return k == Str::npos ? path.view() : path.view().substr(k + 1);
}

namespace {

// A part of `path` as a text of its own, keeping its cut mark.
Str PartOf(const Str& path, std::string_view part) {
  Str r(part);
  if (path.cut()) r.MarkCut();
  return r;
}

}  // namespace

Str ExtractExt(const Str& path) { return PartOf(path, ExtensionOf(path)); }

Str ExtractFileName(const Str& path) { return PartOf(path, FileNameOf(path)); }

UCHAR DriveOfPath(const Str& path) {
  if (path.size() < 2 || path[1] != ':') return 0;
  char c = path[0];
  if (c >= 'A' && c <= 'Z') return static_cast<UCHAR>(c - 'A' + 1);
  if (c >= 'a' && c <= 'z') return static_cast<UCHAR>(c - 'a' + 1);
  return 0;
}

bool CountUpDecimal(Str& s) {
  std::size_t i = s.size();
  while (i > 0) {
    --i;
    char c = s[i];
    if (c < '0' || c > '9') {
      s.set(i, '1');
      return false;
    }
    if (c != '9') {
      s.set(i, static_cast<char>(c + 1));
      return false;
    }
    s.set(i, '0');
  }
  return true;
}

Str ExpandPath(const Str& path) {
  if (path[0] == '/') return path;                      // a host path is already absolute
  if (path[0] == '\\' && path[1] == '\\') return path;  // network name
  Str dir, name, ext;
  SplitPath(path, dir, name, ext);
  ULONG drive = 0;
  if (dir.size() >= 2 && dir[1] == ':') {
    drive = DriveOfPath(dir);
    dir = dir.substr(2);
  }
  if (drive == 0) {
    ULONG logical = 0;
    DosQueryCurrentDisk(&drive, &logical);
  }
  if (drive == 0) {
    // The working directory lies on no mapped drive: a rooted path means the
    // host root, a relative one the working directory (Linux form).
    if (!dir.empty() && IsSep(dir[0])) return path;
    Str q;
    CurrentDirText(0, true, q);
    Str b = dir.empty() ? q : JoinPath(q, dir, "");
    return JoinPath(b, name, ext);
  }
  Str p;
  p += DriveLetter(drive);
  p += ':';
  // A rooted path needs no current directory: the moves expand each of their
  // paths, and asking the drive's current directory for it costs a stat call.
  if (!dir.empty() && IsSep(dir[0])) return JoinPath(p + dir, name, ext);
  Str q;
  CurrentDirText(drive, false, q);
  Str b = p + q;
  if (!dir.empty()) b = JoinPath(b, dir, "");
  return JoinPath(b, name, ext);
}

void InitProgramDir() {
  bool set = false;
  Str home = EnvVar("RUVANE_HOME", &set);
  if (set && !home.empty()) {
    // A relative directory is fixed against the working directory now, so that
    // later changes of directory do not move it.
    g_programDir = StripTrailingBackslash(ExpandPath(home));
    return;
  }
  const Str exeDir = ExtractDir(ExecutablePath());
  // An installed program (in a folder named "bin", as an installation puts it)
  // is shared by every user: each keeps RUVANE.TMP, with its password, and
  // RUVANE.INI in a private folder of his own. A folder that cannot be made
  // shows when RUVANE.TMP cannot be written there.
  if (ExtractFileName(exeDir) == "bin") {
    Str own;
    UserConfigDir("ruvane", own);
    if (!own.empty()) {
      g_programDir = own;
      return;
    }
  }
  g_programDir = exeDir;
}

Str ProgramDir() { return g_programDir; }

APIRET GetCurDir(Str& dir) {
  ULONG drive = 0;
  ULONG logical = 0;
  DosQueryCurrentDisk(&drive, &logical);
  Str q;
  if (drive == 0) {
    APIRET e = CurrentDirText(0, true, q);
    dir = q;
    return e;
  }
  APIRET e = CurrentDirText(0, false, q);
  dir = Str();
  dir += DriveLetter(drive);
  dir += ':';
  dir += q;
  return e;
}

APIRET ChangeDir(const Str& path) {
  APIRET e = DosSetCurrentDir(path);
  UCHAR drive = DriveOfPath(path);
  if (drive != 0) DosSetDefaultDisk(drive);
  return e;
}

APIRET FileExists(const Str& name) {
  HDIR h = HDIR_CREATE;
  FILEFINDBUF3 buf;
  ULONG count = 1;
  // Only the answer counts, so the search need not look at what it finds.
  APIRET e = DosFindFirst(name, &h, 0x27, &buf, sizeof buf, &count, FIL_NAMES);
  DosFindClose(h);
  return e;
}
