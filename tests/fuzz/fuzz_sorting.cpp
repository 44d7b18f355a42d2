// The sorting of received files over arbitrary received names.
//
// The first input byte picks the surroundings: bit 0 a UTF-8 locale, bit 1 an
// older file of every received name already in the file directory, bit 2 a
// directory on the first free name of every received name without extension.
// The rest, split at NUL bytes, are the received names (as host bytes). After
// the walk nothing is lost (every file's content is still there, once), nothing
// left the two directories, nothing but mail in capitals is left as a plain
// file in the inbound, mail stayed (in capitals) or is held, and every other
// file whose name could be handled lies in the file directory under its exact
// bytes (a leading dot as "_"); the rest is held.

#include <dirent.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fileio/fileops.h"
#include "fileio/paths.h"
#include "fuzzsupport.h"
#include "platform/codepage.h"
#include "platform/hostnames.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  return 0;
}

namespace {

constexpr size_t kMaxNames = 8;

// Every file below a directory (relative name -> content; "<dir>" for a
// directory).
void Collect(const std::string& dir, const std::string& rel, std::map<std::string, std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string p = dir + "/" + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out[rel + n] = "<dir>";
      Collect(p, rel + n + "/", out);
    } else {
      out[rel + n] = fuzz::Get(p);
    }
  }
  closedir(d);
}

// The contents of the files (the holding folder, made when needed, is none).
std::multiset<std::string> Contents(const std::map<std::string, std::string>& files) {
  std::multiset<std::string> out;
  for (const auto& [name, content] : files) {
    if (content != "<dir>") out.insert(content);
  }
  return out;
}

// The CP850 text of a host name, as the code page boundary defines it.
std::string Text(const std::string& host) { return HostIsUtf8() ? Utf8ToCp850(host) : host; }

std::string FoldAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool Ascii(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Packets, and bundles: a weekday and a digit.
bool IsMail(const std::string& host) {
  size_t dot = host.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = FoldAscii(host.substr(dot));
  if (ext == ".PKT") return true;
  static const std::set<std::string> kDays = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  return ext.size() == 4 && kDays.count(ext.substr(1, 2)) != 0 && ext[3] >= '0' && ext[3] <= '9';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::Input in(data, size);
  const unsigned flags = static_cast<unsigned char>(in.view()[0]);
  fuzz::UseLocale((flags & 1) != 0);

  const std::string root = fuzz::WorkDir() + "/s";
  const std::string inbound = root + "/in";
  const std::string files = root + "/files";
  fuzz::RemoveTree(root);
  if (mkdir(root.c_str(), 0755) != 0 || mkdir(inbound.c_str(), 0755) != 0 || mkdir(files.c_str(), 0755) != 0) {
    abort();
  }

  // The received names: each made as a file when the host takes it.
  std::vector<std::string> names;
  std::string_view rest = in.view().substr(1);
  while (!rest.empty() && names.size() < kMaxNames) {
    size_t end = rest.find('\0');
    std::string name(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || name.size() > 255) {
      continue;
    }
    struct stat st;
    if (lstat((inbound + "/" + name).c_str(), &st) == 0) continue;  // the same name twice
    // Older files of two names that differ only in the case of ASCII letters
    // (or have one text) would both take the one name of the file directory,
    // which the sorting does not expect: one name there has one file.
    bool sameText = false;
    for (const std::string& other : names) sameText = sameText || FoldAscii(Text(other)) == FoldAscii(Text(name));
    if ((flags & 2) && sameText) continue;
    fuzz::Put(inbound + "/" + name, "new " + std::to_string(names.size()));
    if (flags & 2) fuzz::Put(files + "/" + name, "old " + std::to_string(names.size()));
    names.push_back(name);
  }
  // Names whose text another received name shares (without regard to ASCII
  // case) may stand for either file.
  std::map<std::string, int> texts;
  for (const std::string& n : names) {
    ++texts[FoldAscii(Text(n))];
    // ".x" is stored as "_x": it shares that name with a received "_x".
    if (n[0] == '.') ++texts[FoldAscii(Text("_" + n.substr(1)))];
  }
  if (flags & 4) {
    // Not on a received name: a directory of a received name in the file
    // directory stops the walk, as it should.
    for (const std::string& n : names) {
      if (n.find('.') == std::string::npos && n.size() <= 251 && texts.count(FoldAscii(Text(n + ".001"))) == 0) {
        mkdir((files + "/" + n + ".001").c_str(), 0755);
      }
    }
  }
  ForgetDirectoryListings();

  std::map<std::string, std::string> before;
  Collect(root, "", before);

  Run.Box.InboundDir = Str(PathFromHost(inbound));
  Run.Box.FileDir = Str(PathFromHost(files));
  StartSorting();
  ForEachFile(JoinPath(Run.Box.InboundDir, "*.*", ""), kReceivedFiles, SortReceivedFile);
  FinishSorting();

  std::map<std::string, std::string> after;
  Collect(root, "", after);
  fuzz::Check(Contents(before) == Contents(after), "nothing is lost and nothing doubled");
  for (const auto& [name, content] : after) {
    fuzz::Check(name.rfind("in", 0) == 0 || name.rfind("files", 0) == 0, "nothing outside the two directories");
    // What Crosspoint's import would not delete: nothing but mail in capitals
    // is left as a plain file in the inbound; the rest is in the file
    // directory or held.
    if (name.rfind("in/", 0) == 0 && content != "<dir>" && name.find('/', 3) == std::string::npos) {
      const std::string left = name.substr(3);
      fuzz::Check(IsMail(left) && FoldAscii(left) == left, "only mail in capitals stays in the inbound");
    }
  }
  // Where a received content lies now.
  auto whereIs = [&after](const std::string& content) {
    for (const auto& [name, c] : after) {
      if (c == content) return name;
    }
    return std::string();
  };

  const size_t inLength = Run.Box.InboundDir.size() + 1;
  const size_t filesLength = Run.Box.FileDir.size() + 1;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    const std::string content = "new " + std::to_string(i);
    const std::string text = Text(n);
    const std::string at = whereIs(content);
    if (n.find_first_of("\\:") != std::string::npos) {
      fuzz::Check(at == "in/RUVANE.HLD/" + n, "a name no path can hold is held under its bytes");
      continue;
    }
    // A leading dot is stored as "_".
    const std::string stored = n[0] == '.' ? "_" + n.substr(1) : n;
    if (IsMail(stored)) {
      // In the inbound in capitals (a counted name when that one is taken),
      // or held.
      fuzz::Check(at.rfind("in/", 0) == 0, "mail stays in the inbound or is held");
      continue;
    }
    // The older file's next name, made from the name's host bytes (the host
    // counts bytes): the same length with an extension, four more without; one
    // with an extension of other than ASCII characters may take other bytes on
    // the host.
    const size_t dot = n.rfind('.');
    bool olderFits = true;
    if (flags & 2) {
      if (dot == std::string::npos) {
        olderFits = n.size() + 4 <= 255 && filesLength + text.size() + 4 <= Str::kMax;
      } else if (dot + 1 == n.size()) {
        // "NAME." counts on to "NAME1", made from the name's own bytes: as
        // long on the host as the name.
        olderFits = filesLength + text.size() <= Str::kMax;
      } else {
        olderFits = Ascii(n.substr(dot));
      }
    }
    // Of two names with one text the second renames the first aside, to a
    // counted name that a third received name may have.
    bool nearSame = false;
    for (const auto& [t, count] : texts) {
      nearSame = nearSame || (count > 1 && t.substr(0, t.rfind('.')) == FoldAscii(text).substr(0, text.rfind('.')));
    }
    const bool handled = !nearSame && texts[FoldAscii(Text(stored))] == 1 && texts[FoldAscii(text)] == 1 &&
                         inLength + text.size() <= Str::kMax && filesLength + text.size() <= Str::kMax && olderFits;
    if (handled) {
      fuzz::Check(after.count("in/" + n) == 0, "a file that could be moved left the inbound");
      fuzz::Check(after["files/" + stored] == content, "a moved file keeps its exact name");
    } else {
      fuzz::Check(at.rfind("files/", 0) == 0 || at.rfind("in/RUVANE.HLD/", 0) == 0,
                  "a file that could not be moved is held");
    }
  }

  fuzz::RemoveTree(root);
  ForgetHostNames();
  return 0;
}
