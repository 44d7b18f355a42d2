/*
 * Keeps the byte count and start time of the current copy group, whose members the platform layer
 * holds, and tells from them when settling is due.
 */
#include "fileio/movegroup.h"

#include <chrono>

#include "fileio/seenops.h"
#include "platform/copygroup.h"

namespace {

std::uint64_t g_bytes = 0;
std::chrono::steady_clock::time_point g_since;  // when the first move joined

// Must run after the file has joined: a group size of 1 then marks the first member, which
// restarts clock and count.
void Joined(std::uint64_t bytes) {
  if (CopyGroupSize() == 1) {
    g_since = std::chrono::steady_clock::now();
    g_bytes = 0;
  }
  g_bytes += bytes;
}

}  // namespace

APIRET GroupMove(const Str& source, const Str& target, bool exact, const HeldDirs* held) {
  std::uint64_t size = 0;
  const APIRET rc = CopyIntoGroup(source, target, size, exact, held);
  if (rc == NO_ERROR) Joined(size);
  return rc;
}

bool GroupSettledDuplicate(const Str& source, const Str& target, const HeldDirs* held) {
  if (!DuplicateIntoGroup(source, target, held)) return false;
  // Nothing was copied, so this move counts only towards the file and time bounds.
  Joined(0);
  return true;
}

bool InMoveGroup(const SeenName& seen) { return CopyGroupHolds(seen); }

bool MoveGroupDue() {
  const std::size_t n = CopyGroupSize();
  // Without members, g_since is stale and could make an empty group look due.
  if (n == 0) return false;
  if (n >= kMoveGroupFiles || g_bytes >= kMoveGroupBytes) return true;
  return std::chrono::steady_clock::now() - g_since >= std::chrono::milliseconds(kMoveGroupMilliseconds);
}

bool MoveGroupEmpty() { return CopyGroupSize() == 0; }

void SettleMoves(std::vector<APIRET>& codes) {
  SettleCopyGroup(codes);
  g_bytes = 0;
}
