// What binkd leaves on the host in a call.

#include "binkdfiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "binkdconfig.h"
#include "hostfiles.h"
#include "mailerconfig.h"
#include "platform/fileinfo.h"
#include "progress.h"

namespace btbinkd {

// Looks after what a binkd run leaves on disk, by scanning directories and judging each entry by
// its name and its lstat data. Partial files are found through their ".hr" notes. After a signal,
// which LogSaysSignal detects in the log, CutPartialFiles shortens the ".dt" beside each note to
// the length SafePartialSize computes. TidyOutbound needs the list of flow files taken before the
// call, since it tells new poll flags from old files by comparing against it. A directory that
// cannot be opened counts as empty.
std::vector<MovedFile> HeldPartialFiles(const std::string& dir) {
  std::vector<MovedFile> held;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return held;
  while (struct dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() < 4 || LowerAscii(name.substr(name.size() - 3)) != ".hr") continue;
    const std::string base = dir + "/" + name.substr(0, name.size() - 3);
    std::string note;
    MovedFile f;
    struct stat st;
    if (!ReadWhole(dir + "/" + name, note) || note.size() > 4096 || !ParsePartialNote(note, f.Name, f.Size)) continue;
    if (lstat((base + ".dt").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    f.Have = static_cast<unsigned long long>(st.st_size);
    held.push_back(f);
  }
  closedir(d);
  return held;
}

std::uint64_t SafePartialSize(std::uint64_t have, std::uint64_t block) {
  const std::uint64_t cut = block > 65536 ? block : 65536;
  // With `have` 200000 and `block` 4096 the cut is 65536: 134464 / 65536 gives 2, so 131072 bytes
  // stay. The comparison must come first, because the unsigned subtraction would wrap for a file
  // shorter than the cut; such a file goes to 0.
  return have > cut ? (have - cut) / cut * cut : 0;
}

std::vector<std::string> CutPartialFiles(const std::string& dir, std::int64_t since) {
  std::vector<std::string> said, notes;
  // Names are gathered first and the directory closed, so no file is changed while readdir is
  // still walking it.
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) notes.emplace_back(e->d_name);
    closedir(d);
  }
  for (const std::string& note : notes) {
    if (note.size() < 4 || LowerAscii(note.substr(note.size() - 3)) != ".hr") continue;
    const std::string data = dir + "/" + note.substr(0, note.size() - 3) + ".dt";
    FileStamp stamp;
    struct stat st;
    // Only a plain file, never what a link leads to.
    if (lstat(data.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || QueryHostStamp(data, stamp) != NO_ERROR ||
        stamp.ModifiedSeconds < since || stamp.Size == 0)
      continue;
    const std::uint64_t keep = SafePartialSize(stamp.Size, stamp.BlockSize);
    // The note's own file name stands in for the message when the note is unreadable or over 4096
    // bytes; the cut happens either way.
    std::string text, name = note;
    unsigned long long size = 0;
    if (ReadWhole(dir + "/" + note, text) && text.size() <= 4096) ParsePartialNote(text, name, size);
    if (SetHostFileSize(data, keep) == NO_ERROR)
      said.push_back("the partly received " + Printable(name) + " goes back from " + std::to_string(stamp.Size) +
                     " to " + std::to_string(keep) + " bytes: binkd was ended while it wrote it");
  }
  return said;
}

bool LogSaysSignal(const std::string& log, long long from) {
  std::string text;
  // The bracket closing the pid must stand right before the words. A log that cannot be read gives
  // false.
  return ReadWhole(log, text, from) && text.find("] got signal #") != std::string::npos;
}

void TidyOutbound(const std::string& outbound, const std::string& base, const std::vector<std::string>& before,
                  const std::vector<std::string>& domains) {
  auto was = [&before](const std::string& name) {
    return std::find(before.begin(), before.end(), name) != before.end();
  };
  bool oursThere = false;
  std::vector<std::string> polls;
  for (const std::string& name : FlowFileNames(outbound, base)) {
    // Only new names without capitals become candidates; a new name with a capital is left alone.
    if (was(name)) oursThere = true;
    else if (name == LowerAscii(name)) polls.push_back(name);
  }
  if (oursThere) {
    for (const std::string& name : polls) {
      const std::string path = outbound + "/" + name;
      struct stat st;
      // The size test keeps a flow file that has entries in it.
      if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(path.c_str());
    }
  }
  if (domains.empty()) return;
  std::vector<std::string> dirs;
  if (DIR* d = opendir(outbound.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string_view name(e->d_name);
      for (const std::string& domain : domains) {
        const std::string own = DomainOutboundName(domain);
        if (name.substr(0, own.size()) != own) continue;
        const std::string_view zone = name.substr(own.size());
        // For an `own` of "othernet", "othernet" and "othernet.00a" match, but "othernet.out" and
        // "othernet2" do not: the rest must be empty or a dot and three hex digits.
        bool zoneExt = zone.size() == 4 && zone[0] == '.';
        for (std::size_t i = 1; zoneExt && i < 4; ++i)
          zoneExt = std::isxdigit(static_cast<unsigned char>(zone[i])) != 0;
        if (zone.empty() || zoneExt) dirs.emplace_back(name);
      }
    }
    closedir(d);
  }
  // rmdir removes an empty directory only, and no link.
  for (const std::string& name : dirs) rmdir((outbound + "/" + name).c_str());
}

}  // namespace btbinkd
