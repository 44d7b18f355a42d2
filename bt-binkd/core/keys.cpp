// Finding a lone Escape among the keys typed while binkd runs.

#include "keys.h"

namespace btbinkd {

bool FeedKeys(KeyScan& scan, std::string_view bytes) {
  bool escape = false;
  for (char ch : bytes) {
    const unsigned char b = static_cast<unsigned char>(ch);
    switch (scan.State) {
      case 1:  // after Escape
        if (b == '[') {
          scan.State = 2;
          scan.Length = 0;
          continue;
        }
        if (b == 'O') {
          scan.State = 4;
          continue;
        }
        // Anything else (Alt with a key, a second Escape) leaves the first
        // Escape a key of its own.
        escape = true;
        scan.State = b == 27 ? 1 : 0;
        continue;
      case 2:  // right after "ESC [": the Linux console's F1..F5 are "ESC [[" and a letter
        if (b == '[') {
          scan.State = 4;
          continue;
        }
        scan.State = 3;
        [[fallthrough]];
      case 3:  // parameter and intermediate bytes up to the final byte
        if (b >= 0x40 && b <= 0x7E) {
          scan.State = 0;
        } else if (b < 0x20 || b > 0x7E || ++scan.Length > 32) {
          // Not part of a sequence: a key of its own.
          scan.State = b == 27 ? 1 : 0;
        }
        continue;
      case 4:  // the one byte after "ESC O" (or "ESC [[")
        scan.State = 0;
        continue;
      default:
        if (b == 27) scan.State = 1;
        continue;
    }
  }
  return escape;
}

bool KeysPaused(KeyScan& scan) {
  if (scan.State == 1) {
    scan.State = 0;
    return true;
  }
  // A sequence cut short by a pause is over.
  scan.State = 0;
  return false;
}

}  // namespace btbinkd
