// ReadLine and EndOfFile over a file of arbitrary bytes.

#include <string>

#include "fileio/handlefile.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const std::string path = fuzz::WorkDir() + "/LINES.TXT";
  fuzz::Put(path, in.view());

  FileHandle h = 0;
  fuzz::Check(OpenRead(h, Str(path)) == 0, "OpenRead of an existing file");
  // Every line takes at least one byte of the file, so a reader that goes on
  // longer than that does not move on (a hang).
  size_t lines = 0;
  size_t bytes = 0;
  while (!EndOfFile(h)) {
    fuzz::Check(++lines <= in.n + 1, "ReadLine makes progress");
    Str line;
    APIRET rc = ReadLine(h, line);
    fuzz::Check(rc == 0, "ReadLine of a plain file succeeds");
    fuzz::Check(line.size() <= Str::kMax, "line length");
    fuzz::Check(line.find('\r') == Str::npos && line.find('\n') == Str::npos && line.find('\x1a') == Str::npos,
                "no CR, LF or ^Z inside a line");
    // Every line is a piece of the file.
    fuzz::Check(in.view().find(line.view()) != std::string_view::npos, "line comes from the file");
    bytes += line.size();
  }
  fuzz::Check(bytes <= in.n, "no byte read twice");
  // At the end the position is behind the last byte, ready for appending.
  ULONG sz = 0;
  fuzz::Check(FileSize(h, sz) == 0 && sz == in.n, "FileSize");
  fuzz::Check(CloseFile(h) == 0, "CloseFile");
  return 0;
}
