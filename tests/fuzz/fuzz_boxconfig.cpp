// The configuration line syntax and the box reader over arbitrary files.
//
// The input is split at its first NUL NUL pair: the part before becomes the box
// file, the part after becomes XPOINT.CFG (the whole input for both when there is
// no such pair). Every line of the input also goes through SplitConfigLine.

#include <string>

#include "config/boxconfig.h"
#include "config/text.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  return 0;
}

namespace {

void CheckLine(const Str& line) {
  Str key, value;
  if (!SplitConfigLine(line, key, value)) return;
  fuzz::Check(!key.empty(), "a kept line has a key");
  fuzz::Check(key[0] != ';', "a comment is skipped");
  fuzz::Check(key[0] != ' ' && key.back() != ' ', "key trimmed");
  fuzz::Check(value.empty() || (value[0] != ' ' && value.back() != ' '), "value trimmed");
  fuzz::Check(UpperStr(key) == key, "key in upper case");
  fuzz::Check(key.find('=') == Str::npos, "key ends at the first =");
  fuzz::Check(key.size() + value.size() <= line.size(), "nothing added");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  std::string_view all = in.view();

  // The line syntax on every piece between line ends.
  size_t start = 0;
  for (size_t i = 0; i <= all.size(); ++i) {
    if (i == all.size() || all[i] == '\r' || all[i] == '\n') {
      CheckLine(Str(all.substr(start, i - start)));
      start = i + 1;
    }
  }

  std::string_view box = all, xp = all;
  size_t split = all.find(std::string_view("\0\0", 2));
  if (split != std::string_view::npos) {
    box = all.substr(0, split);
    xp = all.substr(split + 2);
  }
  const std::string& dir = fuzz::WorkDir();
  fuzz::Put(dir + "/02400001.BFG", box);
  fuzz::Put(dir + "/XPOINT.CFG", xp);

  BoxConfig cfg;
  try {
    ReadBoxConfig(Str(dir + "/02400001.BFG"), Str(dir), cfg);
    // Only a box that names both directories gets through.
    fuzz::Check(!cfg.InboundDir.empty() && !cfg.OutboundDir.empty(), "both directories set");
    fuzz::Check(!cfg.ModemInit.empty() && cfg.ModemInit.back() == '|', "init ends with |");
    fuzz::Check(cfg.Addresses.find(' ') != Str::npos || cfg.Addresses.cut(), "addresses blank");
  } catch (const fuzz::FatalCalled& f) {
    // The reader's own messages are the only way out.
    fuzz::Check(f.message.rfind("Datei ", 0) == 0 || f.message.rfind("Server ist nicht", 0) == 0,
                "a known fatal message");
  }
  return 0;
}
