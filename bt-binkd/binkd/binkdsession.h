#pragma once
// binkd's console as the reader of the call's session: its percent lines feed
// the progress line, its important log lines are shown above it.

#include <vector>

#include "console.h"
#include "session.h"

namespace btbinkd {

// What the reader keeps between the reads of binkd's console.
struct BinkdConsole {
  ConsoleSplitter Split;
  std::vector<ConsoleItem> Items;  // the pieces of the read under way
};

// The session's reader for binkd's console, on `console`, which must outlive
// the session.
OutputReader BinkdConsoleReader(BinkdConsole& console);

}  // namespace btbinkd
