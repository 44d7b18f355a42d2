#pragma once
// The keys typed while binkd runs: bt-binkd looks only for a lone Escape, the
// user's way to end the call. A cursor or function key also begins with Escape
// (Escape, then "[" or "O" at once and the rest of the sequence); it is one key
// that is no Escape. Every other key is thrown away.

#include <string_view>

namespace btbinkd {

// How long the byte after an Escape may take to count as part of a sequence.
constexpr int kEscapeFollowMs = 40;

struct KeyScan {
  int State = 0;  // 0 between keys; 1 after Escape; 2, 3 inside "ESC [" ...; 4 after "ESC O"
  int Length = 0; // bytes of the sequence so far (a broken one ends after a few)
};

// Feeds typed bytes; true when they complete a lone Escape.
bool FeedKeys(KeyScan& scan, std::string_view bytes);
// No byte came within kEscapeFollowMs: a waiting Escape was the Escape key.
bool KeysPaused(KeyScan& scan);
// Whether an Escape waits for what follows it.
inline bool EscapeWaiting(const KeyScan& scan) { return scan.State == 1; }

}  // namespace btbinkd
