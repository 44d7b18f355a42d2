#include "platform/namelookup.h"

#include <unistd.h>

#include <cstddef>
#include <vector>

#include "platform/helddirs.h"
#include "platform/posix.h"

namespace {

// Asking for every spelling of a name is cheaper than reading a large directory
// when the name has few letters; one with more letters is never asked for.
constexpr unsigned kMaxProbeLetters = 6;
// Bytes of a directory's size per question that reading it costs about as much as.
constexpr long long kProbeBytes = 256;

// The directory may be read by this process, as far as its permission bits tell;
// only then may asking stand in for reading.
bool Readable(const struct stat& st) {
  static const uid_t euid = geteuid();
  if (euid == 0 || (st.st_mode & S_IROTH) != 0) return true;
  return st.st_uid == euid && (st.st_mode & S_IRUSR) != 0;
}

// Asks for every other spelling of `r.real` that differs in the case of ASCII
// letters, one by one; the byte-wise smallest that is there is taken (in `r`).
// False when the directory should rather be read.
bool ProbeSpellings(const std::string& dir, const struct stat& dirSt, NameLookup& r) {
  const std::string name = r.real;
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      letters.push_back(i);
      if (letters.size() > kMaxProbeLetters) return false;
    }
  }
  const long long tries = (1LL << letters.size()) - 1;
  if (tries == 0) return true;  // a name without letters has no other spelling
  if (!Readable(dirSt)) return false;
  if (!SpendStatCalls(dir, tries, static_cast<long long>(dirSt.st_size) / kProbeBytes)) return false;
  std::string variant = name;
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  for (unsigned long mask = 0; mask < (1UL << letters.size()); ++mask) {
    for (std::size_t b = 0; b < letters.size(); ++b) {
      char lower = LowerAscii(name[letters[b]]);
      variant[letters[b]] = (mask >> b) & 1 ? fidonet::UpperAscii(lower) : lower;
    }
    if (variant == name) continue;  // asked for already
    if (r.found && !(variant < r.real)) continue;
    struct stat vst;
    if (LstatAt(prefix + variant, &vst) != 0) continue;
    r.found = true;
    r.haveStat = true;
    r.real = variant;
    r.st = vst;
  }
  return true;
}

void TakeListed(const DirListing& l, const std::string& name, NameLookup& r) {
  ListedName n = FindInListing(l, name);
  r.found = n.found;
  r.real.assign(n.real);
  r.kind = n.kind;
}

}  // namespace

NameLookup LookUpName(const std::string& dir, const std::string& name, const struct stat* dirStat, bool exactMissing) {
  NameLookup r;
  r.real = name;
  struct stat dirSt;
  if (dirStat != nullptr && S_ISDIR(dirStat->st_mode)) {
    dirSt = *dirStat;
  } else if (stat(dir.c_str(), &dirSt) != 0 || !S_ISDIR(dirSt.st_mode)) {
    ForgetListing(dir);
    return r;
  }
  r.dirFound = true;
  const DirStamp now = StampOf(dirSt);
  if (const DirListing* l = CachedListing(dir, now)) {
    TakeListed(*l, name, r);
    return r;
  }
  if (!exactMissing && LstatAt(JoinHostPath(dir, name), &r.st) == 0) {
    r.found = true;
    r.haveStat = true;
    return r;
  }
  if (ProbeSpellings(dir, dirSt, r)) return r;
  if (const DirListing* l = ReadListing(dir, now)) {
    TakeListed(*l, name, r);
    return r;
  }
  // More names than a listing holds: the directory is read through for this
  // one. Unreadable: nothing is found in it.
  FindInDirectory(dir, name, r.found, r.real, r.kind);
  return r;
}

bool LookupName(const std::string& dir, const std::string& name, std::string& real) {
  real = name;
  if (name == "." || name == "..") return true;
  NameLookup r = LookUpName(dir, name, nullptr, false);
  real = r.real;
  return r.dirFound && r.found;
}
