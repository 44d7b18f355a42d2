// Path operations and the host-path translation over arbitrary bytes.

#include <string>

#include "fileio/paths.h"
#include "fuzzsupport.h"
#include "platform/hostpath.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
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
  ForgetDirectoryListings();
  return 0;
}
