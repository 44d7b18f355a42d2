// Reading drive letters out of a DOS emulator's files. Each line is tried
// against every form, so a file of any kind (a configuration, a batch file, a
// saved listing) can be given; a line that mentions a drive command but does
// not read plainly is reported, so that nothing is dropped without a word.

#include "driver/drivemap.h"

#include <algorithm>
#include <cstddef>

#include "fidonet/ascii.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The words of a command line: blanks separate them, double quotes group a
// word that holds blanks.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string w;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      if (line[i] == '"') {
        quoted = !quoted;
      } else {
        w += line[i];
      }
      ++i;
    }
    words.push_back(w);
  }
  return words;
}

// "X:" alone: a drive word.
bool DriveWord(std::string_view w, char& letter) {
  if (w.size() != 2 || w[1] != ':') return false;
  letter = fidonet::UpperAscii(w[0]);
  return letter >= 'A' && letter <= 'Z';
}

// A lone letter, as MOUNT takes it ("mount c /dos").
bool DriveLetter(std::string_view w, char& letter) {
  if (w.size() == 2 && w[1] == ':') w.remove_suffix(1);
  if (w.size() != 1) return false;
  letter = fidonet::UpperAscii(w[0]);
  return letter >= 'A' && letter <= 'Z';
}

// The program a batch line runs, without a directory, an extension and the
// "@" that hides the line: "c:\bin\LREDIR.COM" is "LREDIR".
std::string CommandName(std::string_view w) {
  if (!w.empty() && w.front() == '@') w.remove_prefix(1);
  const std::size_t slash = w.find_last_of("\\/");
  if (slash != std::string_view::npos) w.remove_prefix(slash + 1);
  const std::size_t dot = w.find('.');
  if (dot != std::string_view::npos) w = w.substr(0, dot);
  return fidonet::UpperAscii(w);
}

bool IsComment(std::string_view t) {
  const std::string u = fidonet::UpperAscii(t.substr(0, 5));
  return t.empty() || t.front() == '#' || t.front() == ';' || t.substr(0, 2) == "::" || u == "REM" ||
         u.substr(0, 4) == "REM " || u.substr(0, 5) == "@REM ";
}

std::string WithoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string DirOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// dosemu2 hands DOS a Linux directory as LINUX\FS\path (or \\LINUX\FS\path).
bool FromLinuxFs(std::string_view w, std::string& dir) {
  std::string_view rest = w;
  if (rest.substr(0, 2) == "\\\\") rest.remove_prefix(2);
  if (fidonet::UpperAscii(rest.substr(0, 8)) != "LINUX\\FS") return false;
  rest.remove_prefix(8);
  dir.assign(rest);
  std::replace(dir.begin(), dir.end(), '\\', '/');
  if (dir.empty() || dir.front() != '/') dir.insert(dir.begin(), '/');
  return true;
}

struct Reader {
  const std::string& file;
  const std::string& home;
  DirectoryTest isDirectory;
  std::vector<DriveEntry>& entries;
  std::string where;

  void Add(char letter, const std::string& dir) { entries.push_back({letter, WithoutTrailingSlash(dir), "", where}); }
  void Open(char letter, const std::string& why) { entries.push_back({letter, "", why, where}); }

  // A path as a host program reads it: "~" is the home directory; a variable
  // or a batch parameter is not known from outside.
  bool HostPath(const std::string& w, std::string& dir, std::string& why) {
    if (w.find_first_of("$%") != std::string::npos) {
      why = "Variable in " + w;
      return false;
    }
    if (w == "~" || w.substr(0, 2) == "~/") {
      if (home.empty()) {
        why = "HOME nicht gesetzt: " + w;
        return false;
      }
      dir = home + w.substr(1);
      return true;
    }
    if (!w.empty() && w.front() == '~') {
      why = "Pfad eines anderen Benutzers: " + w;
      return false;
    }
    dir = w;
    return true;
  }

  // dosemu2: $_hdimage = "dir dir image ...". Directories get consecutive
  // letters from C:; an image may hold several partitions, so the letters
  // after one (and after anything else that is no directory) are unknown.
  void HdImage(std::string_view value) {
    value = Trim(value);
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front() ||
        value.substr(1, value.size() - 2).find_first_of("\"'") != std::string_view::npos) {
      Open(0, "$_hdimage ist kein einfacher Text: " + std::string(value));
      return;
    }
    char letter = 'C';
    std::string blocked;
    for (const std::string& w : Words(value.substr(1, value.size() - 2))) {
      if (letter > 'Z') break;
      if (!blocked.empty()) {
        Open(letter++, "folgt auf " + blocked);
        continue;
      }
      std::string dir, why;
      if (w.find_first_of("*?[") != std::string::npos) why = "Muster " + w;
      if (why.empty() && HostPath(w, dir, why) && dir.front() != '/') dir = home + "/.dosemu/" + dir;
      if (why.empty()) {
        const int kind = isDirectory(dir);
        if (kind < 0) why = "nicht vorhanden: " + dir;
        if (kind == 0) why = "Plattenabbild " + dir;
      }
      if (why.empty()) {
        Add(letter++, dir);
      } else {
        Open(letter++, why);
        blocked = w;
      }
    }
  }

  // dosemu2's LREDIR X: LINUX\FS\path (or a Linux path) in a batch file.
  void Lredir(const std::vector<std::string>& words, std::string_view line) {
    char letter = 0;
    std::string target;
    bool remove = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
      const std::string& w = words[i];
      char l = 0;
      if (letter == 0 && DriveWord(w, l)) {
        letter = l;
      } else if (w == "-d" || fidonet::UpperAscii(w) == "DEL") {
        remove = true;
      } else if (w.size() > 1 && w.front() == '-') {
        continue;  // an option of the redirection
      } else if (letter != 0 && target.empty()) {
        target = w;
      }
    }
    if (letter == 0 || remove || target.empty()) {
      Open(letter, "LREDIR-Zeile nicht eindeutig: " + std::string(Trim(line)));
      return;
    }
    std::string dir, why;
    if (FromLinuxFs(target, dir) ? !HostPath(dir, dir, why) : !HostPath(target, dir, why)) {
      Open(letter, why);
    } else if (dir.front() != '/') {
      Open(letter, "kein Linux-Pfad: " + target);
    } else {
      Add(letter, dir);
    }
  }

  // DOSBox: MOUNT X dir [-t type] [-pr] [-ro] [-nocachedir] ...; IMGMOUNT
  // mounts an image, MOUNT -u takes a drive away.
  void Mount(const std::vector<std::string>& words, bool image) {
    char letter = 0;
    std::string target;
    bool relative = false, remove = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
      const std::string w = words[i];
      const std::string u = fidonet::UpperAscii(w);
      if (u == "-PR") {
        relative = true;
      } else if (u == "-U") {
        remove = true;
      } else if (u == "-T" || u == "-LABEL" || u == "-FREESIZE" || u == "-SIZE" || u == "-USECD" || u == "-FS" ||
                 u == "-IDE") {
        ++i;  // the option's value
      } else if (w.size() > 1 && w.front() == '-') {
        continue;
      } else if (letter == 0 && DriveLetter(w, letter)) {
        continue;
      } else if (letter != 0 && target.empty()) {
        target = w;
      }
    }
    if (letter == 0) return;  // MOUNT alone, or a listing's words
    if (image) {
      Open(letter, "Plattenabbild " + (target.empty() ? std::string("?") : target));
      return;
    }
    if (remove || target.empty()) {
      Open(letter, remove ? "MOUNT -u nimmt das Laufwerk weg" : "MOUNT ohne Verzeichnis");
      return;
    }
    std::string dir, why;
    if (!HostPath(target, dir, why)) {
      Open(letter, why);
    } else if (dir.front() != '/') {
      if (relative) {
        Add(letter, DirOf(file) + "/" + dir);
      } else {
        Open(letter, "relativer Pfad ohne -pr: " + target);
      }
    } else {
      Add(letter, dir);
    }
  }

  // Saved listings: lredir's "C: = LINUX\FS\home\p\ attrib = READ/WRITE",
  // "C: = /home/p", and MOUNT's "Drive C is mounted as local directory /p/".
  bool Listing(std::string_view t) {
    char letter = 0;
    if (t.size() > 4 && DriveWord(t.substr(0, 2), letter) && Trim(t.substr(2)).substr(0, 1) == "=") {
      std::string_view rest = Trim(Trim(t.substr(2)).substr(1));
      const std::size_t attrib = fidonet::UpperAscii(rest).find(" ATTRIB");
      if (attrib != std::string::npos) rest = Trim(rest.substr(0, attrib));
      std::string dir;
      if (!FromLinuxFs(rest, dir)) dir.assign(rest);
      if (!dir.empty() && dir.front() == '/') {
        Add(letter, dir);
      } else {
        Open(letter, "kein Linux-Pfad: " + std::string(rest));
      }
      return true;
    }
    const std::string u = fidonet::UpperAscii(t);
    constexpr std::string_view kMounted = " IS MOUNTED AS LOCAL DIRECTORY ";
    if (u.substr(0, 6) == "DRIVE " && t.size() > 7 && DriveLetter(t.substr(6, 1), letter)) {
      const std::size_t at = u.find(kMounted);
      if (at == 7) {
        Add(letter, std::string(Trim(t.substr(at + kMounted.size()))));
      } else if (u.find(" IS MOUNTED AS ") == 7 && u.find("INTERNAL") == std::string::npos) {
        Open(letter, std::string(Trim(t)));
      }
      return true;
    }
    return false;
  }

  void Line(std::string_view raw) {
    const std::string_view t = Trim(raw);
    if (IsComment(t) || Listing(t)) return;
    const std::vector<std::string> words = Words(t);
    if (words.empty()) return;
    const std::string cmd = CommandName(words[0]);
    if (cmd == "LREDIR" || cmd == "LREDIR2") return Lredir(words, t);
    if (cmd == "MOUNT") return Mount(words, false);
    if (cmd == "IMGMOUNT") return Mount(words, true);
    const std::size_t hd = t.find("$_hdimage");
    if (hd != std::string_view::npos) {
      std::string_view rest = Trim(t.substr(hd + 9));
      if (hd == 0 && !rest.empty() && rest.front() == '=') return HdImage(rest.substr(1));
      Open(0, "$_hdimage in einem Ausdruck: " + std::string(t));
      return;
    }
    // A redirection inside a condition or a loop ("if exist x lredir ...").
    for (const std::string& w : words) {
      const std::string c = CommandName(w);
      if (c == "LREDIR" || c == "LREDIR2") return Open(0, "LREDIR-Zeile nicht eindeutig: " + std::string(t));
    }
  }
};

}  // namespace

void ReadDriveLines(const std::vector<std::string>& lines, const std::string& file, const std::string& home,
                    DirectoryTest isDirectory, std::vector<DriveEntry>& entries) {
  Reader r{file, home, isDirectory, entries, ""};
  for (std::size_t n = 0; n < lines.size(); ++n) {
    r.where = file + ", Zeile " + std::to_string(n + 1);
    r.Line(lines[n]);
  }
}

std::vector<DriveEntry> MergeDriveEntries(const std::vector<DriveEntry>& entries) {
  std::vector<DriveEntry> merged;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const DriveEntry* first = nullptr;
    DriveEntry result;
    for (const DriveEntry& e : entries) {
      if (e.Letter != letter) continue;
      if (first == nullptr) {
        first = &e;
        result = e;
      } else if (!result.Dir.empty() && e.Dir != result.Dir) {
        result.Why = "zweimal verschieden zugeordnet: " + result.Dir + " (" + result.Where + ") und " +
                     (e.Dir.empty() ? e.Why : e.Dir) + " (" + e.Where + ")";
        result.Dir.clear();
        result.Where.clear();
      }
    }
    if (first != nullptr) merged.push_back(result);
  }
  for (const DriveEntry& e : entries) {
    if (e.Letter == 0) merged.push_back(e);
  }
  return merged;
}

bool SettingValue(std::string_view dir, std::string& value) {
  bool plain = true;
  for (char c : dir) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '"' || c == '\'' || c == '$' || c == '`' || c == '\\' || c == '!') return false;
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("/._+,@%=:-").find(c) != std::string_view::npos;
    if (!word) plain = false;
  }
  if (dir.empty()) return false;
  value = plain ? std::string(dir) : "\"" + std::string(dir) + "\"";
  return true;
}
