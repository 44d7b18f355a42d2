#include "oracle/oracle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace oracle {

// ---------------------------------------------------------------- numbers

unsigned Source::Below(unsigned n) {
  if (n <= 1) return 0;
  if (fromBytes && pos < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[pos++]);
    if (n > 256 && pos < bytes.size()) v = v << 8 | static_cast<unsigned char>(bytes[pos++]);
    return v % n;
  }
  if (fromBytes) {
    // The bytes are used up: numbers of a seed made from them, so that the
    // end of a short input neither always says yes nor always no.
    fromBytes = false;
    state = 0xCBF29CE484222325ULL;
    for (char c : bytes) state = (state ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  }
  // splitmix64: the same numbers on every machine and compiler.
  state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return static_cast<unsigned>(z % n);
}

Source SeedSource(std::uint64_t seed) {
  Source s;
  s.state = seed * 0x2545F4914F6CDD1DULL + 1;
  return s;
}

Source ByteSource(std::string_view bytes) {
  Source s;
  s.bytes = bytes;
  s.fromBytes = true;
  return s;
}

// ---------------------------------------------------------------- names

bool IsMailName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = UpperAscii(std::string(name.substr(dot)));
  if (ext == ".PKT") return true;
  if (ext.size() != 4 || ext[3] < '0' || ext[3] > '9') return false;
  static const char* const kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  for (const char* d : kDays) {
    if (ext.compare(1, 2, d) == 0) return true;
  }
  return false;
}

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool HasSmallAscii(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string StoredName(const std::string& name) {
  if (!name.empty() && name[0] == '.') return "_" + name.substr(1);
  return name;
}

std::string Escape(std::string_view name) {
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char u = static_cast<unsigned char>(name[i]);
    std::size_t n = 1;
    // A character of UTF-8 stays one token, so that a run of it is seen.
    if (u >= 0xC2 && u < 0xF5) {
      const std::size_t want = u < 0xE0 ? 2 : u < 0xF0 ? 3 : 4;
      std::size_t k = 1;
      while (k < want && i + k < name.size() && (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80) ++k;
      if (k == want) n = want;
    }
    std::string t;
    for (std::size_t k = 0; k < n; ++k) {
      const unsigned char c = static_cast<unsigned char>(name[i + k]);
      if (c >= 0x20 && c < 0x7F && c != '\\' && c != '{') {
        t += static_cast<char>(c);
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        t += buf;
      }
    }
    tokens.push_back(t);
    i += n - 1;
  }
  // Long runs of one token (the padding of long names) are shown counted.
  std::string out;
  for (std::size_t i = 0; i < tokens.size();) {
    std::size_t j = i;
    while (j < tokens.size() && tokens[j] == tokens[i]) ++j;
    if (j - i >= 6) {
      out += "{" + tokens[i] + "*" + std::to_string(j - i) + "}";
    } else {
      for (std::size_t k = i; k < j; ++k) out += tokens[k];
    }
    i = j;
  }
  return out;
}

namespace {

// One character in code page 850 and in UTF-8: under a UTF-8 locale the two
// spellings name the same text.
struct Spelling {
  const char* raw;
  const char* utf8;
};
constexpr Spelling kSpellings[] = {{"\x81", "\xC3\xBC"}, {"\x84", "\xC3\xA4"},     {"\x94", "\xC3\xB6"},
                                   {"\x8E", "\xC3\x84"}, {"\x99", "\xC3\x96"},     {"\x9A", "\xC3\x9C"},
                                   {"\xE1", "\xC3\x9F"}, {"\xDB", "\xE2\x96\x88"}, {"\xB0", "\xE2\x96\x91"}};
// Valid UTF-8 of characters that code page 850 lacks.
constexpr const char* kForeign[] = {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xF0\x9F\x98\x80", "\xCE\xA9"};
// Bytes that are no UTF-8 at all, nor one of the spellings above.
constexpr const char* kRaw[] = {"\x80", "\xFF", "\xC3", "\xA0"};
constexpr const char* kSigns[] = {" ", "-", "_", "~", "!", "#", "+", "(", ")", ",", ";", "=", "'", "&"};
constexpr const char* kOdd[] = {"\x01", "\x7F", "\x1B", "*", "?", "\\", ":", "\t"};

constexpr const char* kExtensions[] = {
    "",     "",  "",   ".TXT",  ".txt",          ".ZIP",    ".zip", ".9", ".99",    ".999",     ".TX9",
    ".Z99", ".", "..", ".\xDB", ".\xE2\x96\x88", ".tar.gz", ".Txt", ".A", ".9\xDB", ".\xC3\xA4"};
constexpr const char* kMailExtensions[] = {".PKT", ".pkt", ".Pkt", ".MO0", ".mo0", ".su0",
                                           ".SU9", ".Fr9", ".th5", ".We1", ".sa0", ".TU3"};
constexpr const char* kNearMail[] = {".FRA", ".pk", ".PKT1", ".mo", ".SUX", ".pkt.zip", ".MOX"};
// What long names are padded with.
constexpr const char* kPads[] = {"A", "a", "\xDB", "\xE2\x96\x88", "x9", "9", "\xC3\xA4"};

template <typename T, std::size_t N>
const char* Pick(Source& r, const T (&list)[N]) {
  return list[r.Below(N)];
}

std::string Word(Source& r, char first, unsigned letters) {
  std::string w;
  const unsigned n = 1 + r.Below(6);
  for (unsigned i = 0; i < n; ++i) w += static_cast<char>(first + r.Below(letters));
  return w;
}

std::string Piece(Source& r) {
  switch (r.Below(20)) {
    case 0:
    case 1:
    case 2:
    case 3: return Word(r, 'a', 26);
    case 4:
    case 5:
    case 6:
    case 7: return Word(r, 'A', 26);
    case 8:
    case 9: return Word(r, '0', 10);
    case 10:
    case 11: return kSpellings[r.Below(std::size(kSpellings))].raw;
    case 12:
    case 13: return kSpellings[r.Below(std::size(kSpellings))].utf8;
    case 14: return Pick(r, kForeign);
    case 15: return Pick(r, kRaw);
    case 16:
    case 17: return Pick(r, kSigns);
    case 18: return r.Chance(50) ? Pick(r, kOdd) : Word(r, 'a', 6);
    default: return Word(r, 'A', 6) + Word(r, 'a', 6);
  }
}

std::string Hex8(Source& r, bool small) {
  const char* digits = small ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 8; ++i) s += digits[r.Below(16)];
  return s;
}

bool HostName(const std::string& n) {
  return !n.empty() && n.size() <= 255 && n != "." && n != ".." && n.find('/') == std::string::npos &&
         n.find('\0') == std::string::npos;
}

std::string RandomName(Source& r, bool mail) {
  std::string base;
  if (mail && r.Chance(50)) {
    base = Hex8(r, r.Chance(60));
  } else {
    const unsigned pieces = 1 + r.Below(3);
    for (unsigned i = 0; i < pieces; ++i) base += Piece(r);
  }
  if (r.Chance(14)) base += r.Chance(50) ? "9" : "99";
  std::string ext;
  if (mail) {
    ext = Pick(r, kMailExtensions);
  } else {
    ext = r.Chance(8) ? Pick(r, kNearMail) : Pick(r, kExtensions);
  }
  std::string name = base + ext;
  if (r.Chance(14)) {
    // Long: padded in front, so that the end (nines, the extension) stays.
    const std::size_t target = 200 + r.Below(56);
    const std::string pad = Pick(r, kPads);
    while (name.size() + pad.size() <= target) name = pad + name;
  }
  if (r.Chance(10)) name = "." + name;
  if (r.Chance(2)) name = ".._.._" + name;
  return name;
}

std::string SwapCase(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return s;
}

// The other spelling of every character that has two.
std::string Respell(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool done = false;
    for (const Spelling& sp : kSpellings) {
      const std::string raw = sp.raw, utf8 = sp.utf8;
      if (s.compare(i, utf8.size(), utf8) == 0) {
        out += raw;
        i += utf8.size();
        done = true;
        break;
      }
      if (s.compare(i, raw.size(), raw) == 0) {
        out += utf8;
        i += raw.size();
        done = true;
        break;
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

// Counts the extension up as the next free name is made: the digits at the
// end as a decimal number, a character that is no digit becomes "1"; an
// empty extension is ".000" first. On the name's bytes.
std::string NextName(const std::string& name) {
  std::size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? ".000" : name.substr(dot);
  for (std::size_t i = ext.size(); i-- > 0;) {
    if (ext[i] >= '0' && ext[i] <= '8') {
      ++ext[i];
      break;
    }
    if (ext[i] != '9') {
      ext[i] = '1';
      break;
    }
    ext[i] = '0';
  }
  return base + ext;
}

// The free capital names of mail, the binkd way: the last character of the
// base name through 0-9 and A-Z, the extension kept. With a last character of
// several bytes, both its last byte and the whole character may be the one
// replaced.
std::vector<std::string> Candidates(const std::string& capital) {
  std::vector<std::string> out = {capital};
  const std::size_t dot = capital.rfind('.');
  if (dot == std::string::npos || dot == 0) return out;
  const std::string ext = capital.substr(dot);
  const std::string base = capital.substr(0, dot);
  // The start of the last character when the name ends in a well-formed
  // UTF-8 sequence of two to four bytes, else its last byte.
  std::size_t charStart = base.size() - 1;
  for (std::size_t length = 2; length <= 4 && length <= base.size(); ++length) {
    const std::size_t at = base.size() - length;
    const unsigned char lead = static_cast<unsigned char>(base[at]);
    const std::size_t want = lead >= 0xF0 && lead < 0xF5   ? 4
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                                                           : 0;
    bool tail = true;
    for (std::size_t k = at + 1; k < base.size(); ++k)
      tail = tail && (static_cast<unsigned char>(base[k]) & 0xC0) == 0x80;
    if (want == length && tail) {
      charStart = at;
      break;
    }
  }
  static const char kCounts[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (const char* c = kCounts; *c; ++c) {
    out.push_back(base.substr(0, base.size() - 1) + *c + ext);
    if (charStart + 1 < base.size()) out.push_back(base.substr(0, charStart) + *c + ext);
  }
  return out;
}

std::string CapitalOf(const std::string& received) { return UpperAscii(StoredName(received)); }

// The umlauts in capitals, in both spellings: capitals may or may not include
// them (the import looks at the extension).
std::string UpperUmlauts(const std::string& s) {
  static const std::pair<std::string, std::string> kPairs[] = {{"\x84", "\x8E"},         {"\x94", "\x99"},
                                                               {"\x81", "\x9A"},         {"\xC3\xA4", "\xC3\x84"},
                                                               {"\xC3\xB6", "\xC3\x96"}, {"\xC3\xBC", "\xC3\x9C"}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool done = false;
    for (const auto& [small, capital] : kPairs) {
      // A raw byte only where it is not the second byte of a UTF-8 pair.
      if (s.compare(i, small.size(), small) == 0 && (small.size() == 2 || i == 0 || s[i - 1] != '\xC3')) {
        out += capital;
        i += small.size();
        done = true;
        break;
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

struct Builder {
  Source& r;
  std::uint64_t tag;
  std::vector<SceneFile>& files;
  unsigned& next;

  std::string Content() {
    char buf[40];
    std::snprintf(buf, sizeof buf, "ORACLE %010llu %05u\n", static_cast<unsigned long long>(tag), next++);
    return buf;
  }
  bool Taken(Role role, const std::string& name) const {
    const bool inbound = role == Role::Received || role == Role::Waiting;
    for (const SceneFile& f : files) {
      const bool fin = f.role == Role::Received || f.role == Role::Waiting;
      if (f.role != Role::Held && fin == inbound && f.name == name) return true;
      // Two received files that would be stored under one name ("_x" and
      // ".x") take each other's place; the model does not follow that.
      if (role == Role::Received && f.role == Role::Received && StoredName(f.name) == StoredName(name)) return true;
    }
    return false;
  }
  // Adds a file when its name is free there; returns whether it was added.
  bool Add(Role role, const std::string& name, const std::string& content) {
    if (!HostName(name) || Taken(role, name)) return false;
    files.push_back({role, name, content});
    return true;
  }
};

void AddReceivedWithRelations(Builder& b, Source& r) {
  const bool mail = r.Chance(30);
  const std::string name = RandomName(r, mail);
  std::string content = b.Content();
  // A resend: the older file or the waiting mail holds the same bytes.
  const bool resend = r.Chance(18);
  if (!IsMailName(name)) {
    if (r.Chance(35)) b.Add(Role::Older, StoredName(name), resend ? content : b.Content());
    if (r.Chance(10)) b.Add(Role::Older, SwapCase(StoredName(name)), b.Content());
    if (r.Chance(6)) b.Add(Role::Older, Respell(StoredName(name)), b.Content());
    if (r.Chance(8)) {
      std::string n = StoredName(name);
      for (unsigned i = 0, k = 1 + r.Below(3); i < k; ++i) {
        n = NextName(n);
        b.Add(Role::Older, n, b.Content());
      }
    }
    if (r.Chance(3)) b.Add(Role::OlderDir, StoredName(name), "");
  } else {
    const std::string capital = CapitalOf(name);
    if (capital != name && r.Chance(45)) {
      const bool same = resend && r.Chance(60);
      b.Add(Role::Waiting, capital, same ? content : b.Content());
      const std::vector<std::string> free = Candidates(capital);
      if (r.Chance(30)) {
        const bool all = r.Chance(8);
        for (std::size_t i = 1; i < free.size(); ++i) {
          if (all || r.Chance(15)) b.Add(Role::Waiting, free[i], b.Content());
        }
      }
      if (resend && !same && free.size() > 1) b.Add(Role::Waiting, free[1 + r.Below(free.size() - 1)], content);
    }
  }
  b.Add(Role::Received, name, content);
  if (r.Chance(10)) b.Add(Role::Received, SwapCase(name), b.Content());
  if (r.Chance(8)) b.Add(Role::Received, Respell(name), b.Content());
}

}  // namespace

Scene MakeScene(Source& r, std::uint64_t tag) {
  Scene s;
  unsigned next = 0;
  Builder b{r, tag, s.files, next};
  const unsigned received = 1 + r.Below(10);
  for (unsigned i = 0; i < received; ++i) AddReceivedWithRelations(b, r);
  for (unsigned i = 0, n = r.Below(3); i < n; ++i) b.Add(Role::Older, RandomName(r, false), b.Content());
  for (unsigned i = 0, n = r.Below(2); i < n; ++i) {
    b.Add(Role::Waiting, CapitalOf(RandomName(r, true)), b.Content());
  }
  if (r.Chance(5)) {
    // The names in the file directory that differ only in letter case, which
    // once stopped the walk.
    b.Add(Role::Older, "README.TXT", b.Content());
    b.Add(Role::Older, "readme.txt", b.Content());
    b.Add(Role::Received, r.Chance(50) ? "README.TXT" : "readme.txt", b.Content());
  }
  if (r.Chance(2)) b.Add(Role::Received, r.Chance(50) ? "RUVANE.HLD" : "ruvane.hld", b.Content());
  if (r.Chance(25)) {
    Builder second{r, tag, s.second, next};
    for (unsigned i = 0, n = r.Below(4); i < n; ++i) AddReceivedWithRelations(second, r);
    // A second run needs a file at least, so that it is made.
    if (s.second.empty()) second.Add(Role::Received, "SECOND.TXT", second.Content());
  }
  // Drawn last, so that the scenes of the other seeds stay as they were.
  if (r.Chance(5)) {
    s.noFileDir = true;
    std::erase_if(s.files, [](const SceneFile& f) { return f.role == Role::Older || f.role == Role::OlderDir; });
  }
  return s;
}

// ---------------------------------------------------------------- files

namespace {

std::string ReadAll(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return "<unreadable>";
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return out;
}

bool WriteAll(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  const bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  // One modification time for every file: size and time never tell two apart.
  const timespec times[2] = {{1767225600, 0}, {1767225600, 0}};
  futimens(fd, times);
  close(fd);
  return ok;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void ReadDir(const std::string& dir, const std::string& place, Snapshot& snap, bool inbound) {
  for (const std::string& n : Names(dir)) {
    const std::string p = dir + "/" + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    Found f;
    f.place = place;
    f.name = n;
    if (S_ISLNK(st.st_mode)) {
      f.link = true;
    } else if (S_ISDIR(st.st_mode)) {
      f.directory = true;
      if (inbound && n == "RUVANE.HLD") {
        snap.holdMode = static_cast<int>(st.st_mode & 07777);
        ReadDir(p, "hold", snap, false);
      } else {
        // What lies in any other folder is out of the import's reach but
        // also out of the user's sight: it counts as elsewhere.
        for (const std::string& inner : Names(p)) {
          Found g;
          g.place = place + "/" + Escape(n);
          g.name = inner;
          g.content = ReadAll(p + "/" + inner);
          snap.entries.push_back(g);
        }
      }
    } else {
      f.content = ReadAll(p);
    }
    snap.entries.push_back(f);
  }
}

void Escaped(const std::string& dir, const std::string& skip1, const std::string& skip2, Snapshot& snap) {
  for (const std::string& n : Names(dir)) {
    const std::string p = dir + "/" + n;
    if (p == skip1 || p == skip2) continue;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Escaped(p, skip1, skip2, snap);
    } else if (S_ISREG(st.st_mode)) {
      const std::string c = ReadAll(p);
      if (c.rfind("ORACLE ", 0) == 0) snap.entries.push_back({Escape(dir), n, c, false, false});
    }
  }
}

}  // namespace

Snapshot TakeSnapshot(const std::string& inbound, const std::string& fileDir, const std::string& siteRoot) {
  Snapshot snap;
  ReadDir(inbound, "in", snap, true);
  ReadDir(fileDir, "files", snap, false);
  if (!siteRoot.empty()) Escaped(siteRoot, inbound, fileDir, snap);
  return snap;
}

std::vector<SceneFile> Lay(const std::vector<SceneFile>& files, const std::string& inbound,
                           const std::string& fileDir) {
  std::vector<SceneFile> laid;
  for (const SceneFile& f : files) {
    bool ok = false;
    switch (f.role) {
      case Role::Received:
      case Role::Waiting: ok = WriteAll(inbound + "/" + f.name, f.content); break;
      case Role::Older: ok = WriteAll(fileDir + "/" + f.name, f.content); break;
      case Role::OlderDir: ok = mkdir((fileDir + "/" + f.name).c_str(), 0755) == 0; break;
      case Role::Held:
        mkdir((inbound + "/RUVANE.HLD").c_str(), 0700);
        ok = WriteAll(inbound + "/RUVANE.HLD/" + f.name, f.content);
        break;
    }
    if (ok) laid.push_back(f);
  }
  return laid;
}

std::vector<SceneFile> Import(const std::string& inbound, const std::string& fileDir, std::set<std::string>& imported) {
  std::vector<SceneFile> left;
  for (const std::string& n : Names(inbound)) {
    const std::string p = inbound + "/" + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (n == "RUVANE.HLD") {
        for (const std::string& h : Names(p)) left.push_back({Role::Held, h, ReadAll(p + "/" + h)});
      }
      continue;
    }
    if (IsMailName(n) && !HasSmallAscii(n)) imported.insert(ReadAll(p));
    unlink(p.c_str());
  }
  for (const std::string& n : Names(fileDir)) {
    const std::string p = fileDir + "/" + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The user has cleared the way: the folders that made moves fail are gone.
      rmdir(p.c_str());
      continue;
    }
    left.push_back({Role::Older, n, ReadAll(p)});
  }
  return left;
}

std::string Describe(const std::vector<SceneFile>& files) {
  static const char* const kRoles[] = {"received", "waiting", "older", "older dir", "held"};
  std::string out;
  for (const SceneFile& f : files) {
    out += std::string("  ") + kRoles[static_cast<int>(f.role)] + " \"" + Escape(f.name) + "\"";
    if (f.role != Role::OlderDir) out += " #" + f.content.substr(18, 5);
    out += "\n";
  }
  return out;
}

// ---------------------------------------------------------------- the model

namespace {

bool FitsPathText(std::size_t dirLength, std::size_t nameLength) { return dirLength + 1 + nameLength <= 255; }

// The length of a name's text: its bytes, except under a UTF-8 locale for a
// name whose every byte over 127 belongs to a character of code page 850 that
// the model knows (each then one byte of text). Never more than the text.
std::size_t TextLength(const std::string& n, bool utf8) {
  if (!utf8) return n.size();
  std::size_t length = 0;
  for (std::size_t i = 0; i < n.size();) {
    if (static_cast<unsigned char>(n[i]) < 0x80) {
      ++length;
      ++i;
      continue;
    }
    bool known = false;
    for (const Spelling& sp : kSpellings) {
      const std::string u = sp.utf8;
      if (n.compare(i, u.size(), u) == 0) {
        i += u.size();
        ++length;
        known = true;
        break;
      }
    }
    if (!known) return n.size();
  }
  return length;
}

bool HasOddSeparators(const std::string& n) { return n.find_first_of("\\:") != std::string::npos; }

// The name without the distinctions a lookup may ignore: the case of ASCII
// letters, and the two spellings of one character.
std::string Folded(const std::string& n) {
  std::string out;
  const std::string upper = UpperAscii(n);
  for (std::size_t i = 0; i < upper.size();) {
    bool done = false;
    for (const Spelling& sp : kSpellings) {
      const std::string utf8 = sp.utf8;
      if (upper.compare(i, utf8.size(), utf8) == 0) {
        out += sp.raw;
        i += utf8.size();
        done = true;
        break;
      }
    }
    if (!done) out += upper[i++];
  }
  return out;
}

// Where the rules let a received file that is not mail be held instead of
// moved: its name cannot be a path text, a directory lies on its name, or
// the older file of its name can get no next name that fits.
bool MayHoldFile(const SceneFile& r, const std::vector<SceneFile>& placed, const SiteFacts& site) {
  const std::string stored = StoredName(r.name);
  if (site.fileDirMissing || HasOddSeparators(r.name)) return true;
  const std::size_t text = TextLength(stored, site.utf8);
  if (!FitsPathText(site.inboundLength, text) || !FitsPathText(site.fileDirLength, text)) return true;
  const bool noExtension = stored.find('.') == std::string::npos;
  for (const SceneFile& p : placed) {
    if (p.role == Role::OlderDir && Folded(p.name) == Folded(stored)) return true;
    // An older file of its name, or a received file of its name moved in before it, that
    // would have to be renamed out of the way.
    const bool inTheWay = p.role == Role::Older || ((p.role == Role::Received || p.role == Role::Held) && &p != &r);
    const std::string theirs = p.role == Role::Older ? p.name : StoredName(p.name);
    if (inTheWay && noExtension && Folded(theirs) == Folded(stored) &&
        (stored.size() + 4 > 255 || !FitsPathText(site.fileDirLength, text + 4))) {
      return true;
    }
  }
  return false;
}

// Whether another received file has the same text as this one, without
// regard to ASCII case or spelling.
bool HasSameText(const SceneFile& r, const std::vector<SceneFile>& placed) {
  return std::any_of(placed.begin(), placed.end(), [&](const SceneFile& p) {
    return &p != &r && (p.role == Role::Received || p.role == Role::Held) &&
           Folded(StoredName(p.name)) == Folded(StoredName(r.name));
  });
}

// Where the rules let mail be held: its name cannot be a path text, or the
// free capital names may all be taken.
bool MayHoldMail(const SceneFile& r, const std::vector<SceneFile>& placed, const SiteFacts& site) {
  if (HasOddSeparators(r.name) || !FitsPathText(site.inboundLength, TextLength(r.name, site.utf8))) return true;
  std::set<std::string> taken;
  for (const std::string& c : Candidates(CapitalOf(r.name))) {
    for (const SceneFile& p : placed) {
      if ((p.role == Role::Waiting || p.role == Role::Received || p.role == Role::Held) && &p != &r &&
          Folded(p.name) == Folded(c)) {
        taken.insert(Folded(c));
      }
    }
  }
  return taken.size() >= 30;
}

// A resend whose received copy may be held (its name is no path text, or
// there is no room for the older file's next name) may be held beside the
// file it repeats: without its name the sorting cannot compare the two.
// A resend of mail whose equal waits only under a name made from the whole
// last character of several bytes (a name Candidates allows): the sorting
// counts the last byte, as binkd does on the host bytes, so that name is none
// of the newcomer's free names, and the newcomer is new mail to it.
bool EqualOnlyUnderACharacterName(const std::string& content, const std::vector<SceneFile>& placed) {
  return std::any_of(placed.begin(), placed.end(), [&](const SceneFile& p) {
    if (p.role != Role::Received || p.content != content || !IsMailName(StoredName(p.name))) return false;
    const std::vector<std::string> all = Candidates(CapitalOf(p.name));
    // Candidates puts the last byte's name first for every count.
    const std::size_t charFirst = all.size() == 1 + 36 * 2 ? 2 : all.size();
    bool underByte = false;
    bool underCharacter = false;
    for (const SceneFile& w : placed) {
      if (w.role != Role::Waiting || w.content != content) continue;
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (w.name != all[i]) continue;
        const bool character = i >= charFirst && (i - charFirst) % 2 == 0;
        (character ? underCharacter : underByte) = true;
      }
    }
    return underCharacter && !underByte;
  });
}

bool ResendMayBeHeld(const std::string& content, const std::vector<SceneFile>& placed, const SiteFacts& site) {
  return std::any_of(placed.begin(), placed.end(), [&](const SceneFile& p) {
    if (p.content != content || p.role == Role::Older || p.role == Role::OlderDir) return false;
    return IsMailName(p.name) ? MayHoldMail(p, placed, site) : MayHoldFile(p, placed, site);
  });
}

// What is wrong with the place of a scene file's bytes after a run; "" when
// the place is right.
std::string PlaceProblem(const SceneFile& p, const Found& f, const std::vector<SceneFile>& placed,
                         const SiteFacts& site) {
  const bool mail = IsMailName(p.name);
  switch (p.role) {
    case Role::Older: return f.place == "files" ? "" : "an older file left the file directory";
    case Role::Waiting:
      if (f.place == "in" && f.name == p.name) return "";
      // A name that cannot be a path text may be held like a received one.
      if (f.place == "hold" && MayHoldMail(p, placed, site)) return "";
      return "mail waiting for the import was moved";
    case Role::Held:
      if (f.place == "files" && mail) return "held mail went to the file directory";
      // The next run moves held files on where nothing stands in the way.
      if (f.place == "hold" && !(mail ? MayHoldMail(p, placed, site) : MayHoldFile(p, placed, site))) {
        return "a held file was not moved on though it could be";
      }
      return "";
    case Role::Received:
      if (mail != IsMailName(StoredName(p.name))) return "";  // a dot name that is mail only with its dot
      if (mail) {
        const std::vector<std::string> names = Candidates(CapitalOf(p.name));
        const bool capital = f.place == "in" && std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                               return UpperUmlauts(n) == UpperUmlauts(f.name);
                             });
        if (capital) return "";
        if (f.place == "hold") return MayHoldMail(p, placed, site) ? "" : "mail held though a capital name was free";
        return "mail is not in the inbound under a capital name";
      }
      if (f.place == "files" && f.name == StoredName(p.name)) return "";
      if (f.place == "files" && Folded(f.name) == Folded(StoredName(p.name))) {
        return "stored under another spelling of its name";
      }
      // A received file of its name (the same text without regard to case or spelling)
      // moved in later may rename it out of its way, as it renames an older
      // file of its name.
      if (f.place == "files" && HasSameText(p, placed)) return "";
      if (f.place == "hold") return MayHoldFile(p, placed, site) ? "" : "held though it could be moved";
      return "not in the file directory under its name";
    case Role::OlderDir: return "";
  }
  return "";
}

std::string Where(const Found& f) { return f.place + "/" + Escape(f.name); }

// The output lines that tell of a held file.
std::vector<std::string> HeldLines(const std::string& output) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < output.size()) {
    std::size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(pos, end - pos);
    // "... Abgelegt in <path>" when a file is held, "... Bleibt abgelegt."
    // when a held file cannot be moved on.
    if (line.find("bgelegt") != std::string::npos) out.push_back(line);
    pos = end + 1;
  }
  return out;
}

// Whether the line names the file: its exact name for a name of printable
// ASCII, else its ASCII letters in order (the console shows the other bytes
// in the locale's own way).
// The printable ASCII of a text, without "?" (what the console shows in
// place of a character the locale lacks).
std::string AsciiOf(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c > 0x20 && c < 0x7F && c != '?') out += c;
  }
  return out;
}

// Whether the line names the held file. The path after RUVANE.HLD shows the
// name, perhaps cut at the length of a path text: its ASCII must be the start
// of the name's. Without that path, the name's ASCII in order anywhere.
bool LineNames(const std::string& line, const std::string& name, bool whole) {
  const std::size_t hold = line.rfind("RUVANE.HLD");
  if (hold != std::string::npos && hold + 11 <= line.size()) {
    std::size_t end = line.find("...", hold);
    // "... Abgelegt in <path>" ends with the path; "<path>... Fehler" cuts it.
    if (end == std::string::npos) end = line.size();
    const std::string shown = AsciiOf(line.substr(hold + 11, end - hold - 11));
    return whole ? AsciiOf(name) == shown : AsciiOf(name).rfind(shown, 0) == 0;
  }
  if (whole) return false;  // lines that show the held path are matched first
  std::size_t pos = 0;
  for (char c : AsciiOf(name)) {
    pos = line.find(c, pos);
    if (pos == std::string::npos) return false;
    ++pos;
  }
  return true;
}

}  // namespace

std::vector<std::string> Check(const std::vector<SceneFile>& placed, const SiteFacts& site, const Snapshot& snap,
                               const std::string& output, const std::set<std::string>& imported) {
  std::vector<std::string> problems;
  std::map<std::string, std::vector<const Found*>> where;
  std::vector<const Found*> held;
  for (const Found& f : snap.entries) {
    if (f.link) {
      problems.push_back("a symbolic link appeared: " + Where(f));
      continue;
    }
    if (f.directory) {
      const bool ours = std::any_of(placed.begin(), placed.end(), [&](const SceneFile& p) {
        return p.role == Role::OlderDir && p.name == f.name && f.place == "files";
      });
      if (!ours && !(f.place == "in" && f.name == "RUVANE.HLD")) problems.push_back("a folder appeared: " + Where(f));
      continue;
    }
    if (f.place == "in" && (!IsMailName(f.name) || HasSmallAscii(f.name))) {
      problems.push_back("left in the inbound, where the import deletes it: " + Where(f));
    }
    if (f.place == "hold") held.push_back(&f);
    where[f.content].push_back(&f);
  }

  std::set<std::string> known;
  for (const SceneFile& p : placed) {
    if (p.role != Role::OlderDir) known.insert(p.content);
  }
  for (const auto& [content, list] : where) {
    if (known.count(content) != 0) continue;
    const std::string what = imported.count(content) != 0 ? "an imported content came back: " : "a file appeared: ";
    for (const Found* f : list) problems.push_back(what + Where(*f));
  }

  for (const std::string& content : known) {
    const std::string id = content.size() > 23 ? "#" + content.substr(18, 5) : content;
    const auto it = where.find(content);
    if (it == where.end()) {
      problems.push_back("lost: " + id);
      continue;
    }
    const std::vector<const Found*>& list = it->second;
    // The copy outside the holding folder, when there is one, is the one
    // whose place is checked.
    const Found* outside = nullptr;
    std::size_t held = 0;
    for (const Found* f : list) {
      if (f->place == "hold") {
        ++held;
      } else if (outside == nullptr) {
        outside = f;
      }
    }
    const bool allMail = std::all_of(list.begin(), list.end(), [](const Found* f) { return f->place == "in"; });
    if (list.size() > 1 && !(held + 1 >= list.size() && ResendMayBeHeld(content, placed, site)) &&
        !(allMail && EqualOnlyUnderACharacterName(content, placed))) {
      std::string places;
      for (const Found* f : list) places += " " + Where(*f);
      problems.push_back("kept " + std::to_string(list.size()) + " times: " + id + " at" + places);
    }
    const Found& f = outside != nullptr ? *outside : *list.front();
    for (const SceneFile& p : placed) {
      if (p.role == Role::OlderDir || p.content != content) continue;
      // Where the bytes lie twice (a fault told above), one right place is
      // enough for each file that held them.
      bool right = false;
      for (const Found* copy : list) right = right || PlaceProblem(p, *copy, placed, site).empty();
      if (!right)
        problems.push_back(PlaceProblem(p, f, placed, site) + ": " + id + " (" + Escape(p.name) + ") at " + Where(f));
    }
  }

  // Every held file with its line: lines that show the whole name first, then
  // those that show its start, then any line left (a long name may be shown
  // cut before the letters that tell it from another).
  std::vector<std::string> lines = HeldLines(output);
  std::vector<bool> used(lines.size(), false);
  std::vector<bool> named(held.size(), false);
  for (int pass = 0; pass < 3; ++pass) {
    for (std::size_t h = 0; h < held.size(); ++h) {
      for (std::size_t i = 0; i < lines.size() && !named[h]; ++i) {
        if (!used[i] && (pass == 2 || LineNames(lines[i], held[h]->name, pass == 0))) used[i] = named[h] = true;
      }
    }
  }
  for (std::size_t h = 0; h < held.size(); ++h) {
    if (!named[h]) problems.push_back("held without a line that names it: " + Where(*held[h]));
  }
  if (snap.holdMode >= 0 && snap.holdMode != 0700) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%o", static_cast<unsigned>(snap.holdMode));
    problems.push_back(std::string("RUVANE.HLD has mode ") + buf + ", not 700");
  }
  return problems;
}

}  // namespace oracle
