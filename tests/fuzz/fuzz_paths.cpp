// Path operations and the host-path translation over arbitrary bytes.

#include <string>

#include "fileio/paths.h"
#include "fuzzsupport.h"
#include "platform/find.h"
#include "platform/hostnames.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  return 0;
}

namespace {

// The input as a host name (no "/", no NUL, at most 255 bytes) is made as a file
// in a directory of its own; every name that a search of that directory reports
// must name the file again, exactly, in the locale the first byte chooses.
void FoundNameNamesItsFile(std::string_view bytes) {
  fuzz::UseLocale(!bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 1) != 0);
  std::string host;
  for (char c : bytes) {
    if (c != '/' && c != '\0' && host.size() < 255) host += c;
  }
  if (host.empty() || host == "." || host == "..") return;
  // A short relative directory (the working directory is the fuzzer's own), so
  // that even a long name makes a path of at most 255 bytes.
  const std::string dir = fuzz::WorkDir() + "/N";
  fuzz::RemoveTree(dir);
  if (mkdir(dir.c_str(), 0755) != 0) abort();
  fuzz::Put(dir + "/" + host, "x");
  HDIR h = HDIR_CREATE;
  FILEFINDBUF3 buf;
  ULONG count = 1;
  APIRET rc = DosFindFirst("N/*", &h, 0x37, &buf, sizeof buf, &count, FIL_NAMES);
  int found = 0;
  const std::string tail = "/N/" + host;
  while (rc == NO_ERROR) {
    ++found;
    const Str path = Str("N/") + Str(std::string_view(buf.achName, buf.cchName));
    std::string back;
    ULONG attr = 0;
    struct stat st;
    fuzz::Check(path.cut() || (ToHostPath(path, back) == NO_ERROR && back.size() >= tail.size() &&
                               back.compare(back.size() - tail.size(), tail.size(), tail) == 0 &&
                               lstat(back.c_str(), &st) == 0),
                "a found name names its file again");
    fuzz::Check(path.cut() || QueryPathAttributes(path, &attr) == NO_ERROR, "a found name is there");
    rc = DosFindNext(h, &buf, sizeof buf, &count);
  }
  DosFindClose(h);
  // Only a name that holds a separator of the OS/2 form is never reported.
  fuzz::Check(found == 1 || host.find_first_of("\\:") != std::string::npos, "a plain name is reported");
  fuzz::RemoveTree(dir);
  ForgetHostNames();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  FoundNameNamesItsFile(in.view());
  size_t half = in.n / 2;
  Str path(in.view());
  Str dir(in.view().substr(0, half));
  Str name(in.view().substr(half));

  Str d, n, e;
  SplitPath(path, d, n, e);
  // The directory is the start of the path, name and extension are its end, and
  // no separator is inside either of the two.
  fuzz::Check(path.view().substr(0, d.size()) == d.view(), "directory is the start of the path");
  std::string tail = n.str() + e.str();
  fuzz::Check(path.size() >= tail.size() && path.view().substr(path.size() - tail.size()) == tail,
              "name and extension are the end of the path");
  fuzz::Check(tail.find_first_of("\\/:") == std::string::npos, "no separator in the name");
  fuzz::Check(e.empty() || (e[0] == '.' && e.find('.', 1) == Str::npos), "extension from the last dot");
  fuzz::Check(ExtractDir(path) == d, "ExtractDir agrees with SplitPath");
  fuzz::Check(ExtractExt(path) == e, "ExtractExt agrees with SplitPath");

  Str joined = JoinPath(dir, name, "");
  fuzz::Check(joined.size() <= Str::kMax, "JoinPath length");
  // One trailing separator of the directory may give way to the one JoinPath puts.
  fuzz::Check(joined.cut() || joined.size() + 1 >= dir.size() + name.size(), "JoinPath loses nothing");
  Str joined3 = JoinPath(d, n, e);
  (void)joined3;

  Str stripped = StripTrailingBackslash(path);
  fuzz::Check(stripped.size() + 1 >= path.size(), "StripTrailingBackslash removes one at most");

  Str counted = n;
  bool overflow = CountUpDecimal(counted);
  (void)overflow;
  fuzz::Check(counted.size() <= n.size() + 1, "CountUpDecimal grows by one at most");

  (void)ExtractFileName(path);
  (void)DriveOfPath(path);
  (void)ExpandPath(path);

  // Host-absolute paths are taken below the work directory, so that the lookup
  // walks small directories of the fuzzer's own rather than the whole machine.
  Str probe = path;
  if (path[0] == '/') probe = Str(fuzz::WorkDir()) + path;
  std::string host;
  APIRET rc = ToHostPath(probe, host);
  if (rc == 0) fuzz::Check(!host.empty(), "ToHostPath gives a path");
  // A cut text never names a file.
  Str cut = path;
  cut.MarkCut();
  fuzz::Check(ToHostPath(cut, host) == ERROR_FILENAME_EXCED_RANGE, "cut path refused with 206");
  // A NUL never reaches the host.
  if (!probe.cut() && probe.find('\0') != Str::npos) {
    fuzz::Check(ToHostPath(probe, host) == ERROR_INVALID_NAME, "a NUL is refused with 123");
  }
  ForgetDirectoryListings();
  return 0;
}
