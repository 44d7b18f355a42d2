// ruvane --drives [<file>...]: the RUVANE_DRIVE_<L> settings for the drives
// that a DOS emulator gives CrossPoint, read from the emulator's files (the
// named ones, else those in its usual places), written so that the output can
// be a shell's or systemd's environment file as it stands: a setting per
// line, everything else a comment. Nothing is written but standard output.

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "driver/drivemap.h"
#include "driver/driver.h"
#include "fileio/fileops.h"
#include "fileio/handlefile.h"
#include "fileio/paths.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/process.h"

namespace {

int IsHostDirectory(const std::string& host) {
  ULONG attr = 0;
  if (QueryName(Str(HostToCp850(host)), attr) != NO_ERROR) return -1;
  return (attr & 0x10) != 0 ? 1 : 0;
}

// A line of any length: the console takes at most 255 bytes a call.
void WriteLong(const std::string& cp850) {
  for (std::size_t at = 0; at < cp850.size(); at += 200) WriteText(Str(cp850.substr(at, 200)));
  EndLine();
}

// The lines of a file; a lone LF ends a line too, as an editor on Linux saves it.
APIRET ReadLines(const Str& path, std::vector<std::string>& lines) {
  FileHandle h = 0;
  const APIRET rc = OpenRead(h, path);
  if (rc != NO_ERROR) return rc;
  Str line;
  while (!EndOfFile(h) && ReadLine(h, line) == NO_ERROR) {
    std::string text = line.str();
    std::size_t lf;
    while ((lf = text.find('\n')) != std::string::npos) {
      lines.push_back(text.substr(0, lf));
      text.erase(0, lf + 1);
    }
    lines.push_back(text);
  }
  CloseFile(h);
  return NO_ERROR;
}

// The files of one emulator, or the files the user named.
struct Source {
  const char* Name;  // "" for the named files
  std::vector<Str> Files;
  bool FirstOnly;  // the emulator reads only the first of its files that exists
};

// The files that a pattern in a folder matches.
void AddMatches(const Str& dir, const char* pattern, std::vector<Str>& files) {
  SearchRec rec;
  if (FindFirst(JoinPath(dir, pattern, ""), 0x21, rec) != NO_ERROR) return;
  do {
    files.push_back(JoinPath(dir, rec.Name, ""));
  } while (FindNext(rec) == NO_ERROR);
  FindClose(rec);
}

// Where dosemu2, DOSBox-X and DOSBox keep the files that name drives. dosemu2
// reads the system's configuration and then the user's, which replaces it;
// DOSBox and DOSBox-X take the first configuration they find.
std::vector<Source> UsualPlaces(const Str& home) {
  Source dosemu{"dosemu2", {}, false}, dosboxX{"DOSBox-X", {"dosbox-x.conf"}, true},
      dosbox{"DOSBox", {"dosbox.conf"}, true};
  if (!home.empty()) {
    for (const char* name : {"/.dosemu/.dosemurc", "/.dosemurc"}) dosemu.Files.push_back(home + name);
  }
  dosemu.Files.push_back("/etc/dosemu/dosemu.conf");
  if (!home.empty()) {
    for (const char* name : {"/.dosemu/drive_c/autoexec.bat", "/.dosemu/drive_c/fdppauto.bat"}) {
      dosemu.Files.push_back(home + name);
    }
    dosboxX.Files.push_back(home + "/.config/dosbox-x/dosbox-x.conf");
    AddMatches(home + "/.config/dosbox-x", "dosbox-x-*.conf", dosboxX.Files);
    AddMatches(home + "/.dosbox", "dosbox-*.conf", dosbox.Files);
  }
  return {dosemu, dosboxX, dosbox};
}

// The drives of one source and the files they came from.
struct Found {
  const char* Name;
  std::vector<DriveEntry> Entries;
  std::string Files;
  int Unreadable = 0;
};

Found ReadSource(const Source& source, const Str& home, bool named) {
  Found f{source.Name, {}, "", 0};
  bool userConfig = false;
  for (const Str& file : source.Files) {
    // The system's dosemu.conf counts only where the user has none of his own.
    if (!named && userConfig && file == "/etc/dosemu/dosemu.conf") continue;
    std::vector<std::string> lines;
    const APIRET rc = ReadLines(file, lines);
    if (rc != NO_ERROR) {
      if (named) {
        WriteLong("# Datei " + file.str() + " nicht lesbar (Fehler " + std::to_string(rc) + ")");
        ++f.Unreadable;
      }
      continue;
    }
    const std::size_t before = f.Entries.size();
    f.Files += (f.Files.empty() ? "" : ", ") + file.str();
    // Paths relative to the file (MOUNT -pr) must come out absolute.
    std::string host = Cp850ToHost(file.view()), cwd;
    if (host.front() != '/' && DriveCurrentHostDir(0, cwd) == NO_ERROR) host = cwd + "/" + host;
    ReadDriveLines(lines, host, Cp850ToHost(home.view()), IsHostDirectory, f.Entries);
    if (f.Entries.size() > before && file.view().find("dosemurc") != std::string_view::npos) userConfig = true;
    if (source.FirstOnly) break;
  }
  return f;
}

// Writes the drives of one source: settings, or only comments (`prefix`
// before each) when they are not to be taken. Returns the number of drives
// that could not be determined; `mapped` counts the settings.
int WriteDrives(const Found& f, const std::string& prefix, int& mapped) {
  int problems = 0;
  if (!f.Files.empty()) WriteLong("# Laufwerke aus " + f.Files);
  for (const DriveEntry& e : MergeDriveEntries(f.Entries)) {
    std::string value, why = e.Why;
    bool clean = true;
    const std::string dir = HostToCp850(e.Dir, clean);
    // The console hands CP850 on as UTF-8, or as bytes in the C locale; in
    // another 8-bit locale it converts, and only ASCII comes out as it was.
    const bool high = std::any_of(dir.begin(), dir.end(), [](char c) { return (c & 0x80) != 0; });
    const bool exact = HostIsUtf8() ? clean : HostIsAsciiLocale() || !high;
    if (!e.Dir.empty() && !exact) {
      why = "Zeichen, die hier nicht genau geschrieben werden: " + e.Dir;
    } else if (!e.Dir.empty() && !SettingValue(dir, value)) {
      why = "Zeichen, die Shell oder systemd anders lesen: " + e.Dir;
    }
    if (why.empty()) {
      WriteLong(prefix + "RUVANE_DRIVE_" + e.Letter + "=" + value);
      ++mapped;
      continue;
    }
    const std::string drive = e.Letter == 0 ? "" : std::string("Laufwerk ") + e.Letter + ": ";
    const std::string where = e.Where.empty() ? "" : " (" + HostToCp850(e.Where) + ")";
    WriteLong("# " + drive + "nicht bestimmt: " + HostToCp850(why) + where);
    ++problems;
  }
  return problems;
}

}  // namespace

void RunDriveListing(int firstWord) {
  const Str home = EnvVar("HOME");
  std::vector<Source> sources;
  Source named{"", {}, false};
  for (int n = firstWord; !CommandWord(n).empty(); ++n) named.Files.push_back(CommandWord(n));
  const bool byName = !named.Files.empty();
  if (byName) {
    sources.push_back(named);
  } else {
    sources = UsualPlaces(home);
  }

  std::vector<Found> found;
  int problems = 0;
  for (const Source& s : sources) {
    Found f = ReadSource(s, home, byName);
    problems += f.Unreadable;
    if (!f.Entries.empty()) found.push_back(f);
  }
  int mapped = 0;
  if (found.size() == 1) {
    problems += WriteDrives(found.front(), "", mapped);
  } else if (found.size() > 1) {
    // Two emulators: which one runs CrossPoint is the user's to say.
    for (const Found& f : found) {
      int none = 0;
      WriteLong(std::string("# ") + f.Name + ":");
      WriteDrives(f, "# ", none);
    }
    WriteLong("# Mehrere Emulatoren gefunden: ruvane --drives <Datei> mit der Datei des benutzten.");
    ++problems;
  }
  if (found.empty() && problems == 0) WriteLong("# Keine Laufwerkszuordnung gefunden.");
  EndOutput();
  ExitProgram(mapped > 0 && problems == 0 ? 0 : 1);
}
