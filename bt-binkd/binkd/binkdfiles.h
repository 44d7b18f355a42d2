#pragma once
// What binkd leaves on the host in a call: the files it holds in part in its
// directory for partial files, the signal it logged, its poll flag and the
// outbounds of other domains.

#include <cstdint>
#include <string>
#include <vector>

#include "summary.h"

namespace btbinkd {

// The files that binkd holds in part in its directory for partial files: a
// ".hr" note of name and size beside a ".dt" with the bytes.
std::vector<MovedFile> HeldPartialFiles(const std::string& dir);

// What a partial file keeps after binkd was ended by a signal while it
// received it. binkd writes through a stdio buffer and its handler for SIGTERM
// ends it with exit(), which writes the buffer out once more when the signal
// came while a full buffer was being written: the file then ends with its last
// buffer twice, and the next call would resume after it. So `have` bytes go
// back to a multiple of the cut (64 KiB, or the file system's block size
// `block` when that is larger), at least one cut below `have`: the doubled
// buffer goes, and the next call takes up the rest from there.
std::uint64_t SafePartialSize(std::uint64_t have, std::uint64_t block);

// Cuts every partial file in the directory for partial files `dir` whose bytes
// changed at or after the second `since` back to its SafePartialSize (its
// ".hr" note stays: it names the whole file, and binkd resumes from the size
// of the bytes). Returns a line for each file cut.
std::vector<std::string> CutPartialFiles(const std::string& dir, std::int64_t since);

// True when binkd's log `log`, from the byte `from` on, says that a binkd got
// a signal ("got signal #15."): one ended by SIGTERM from anyone, not only by
// bt-binkd's stop.
bool LogSaysSignal(const std::string& log, long long from);

// What binkd leaves in the outbound after a call and what it is for no more:
// - after a broken session binkd makes a poll flag for the boss, an empty flow
//   file named in small letters ("00f00005.clo"), when no flow file has that
//   exact name. It is removed when it is an empty plain file that was not
//   there before the call (`before`: FlowFileNames then) and a flow file of
//   `before` is still there: that one, ruvane's, makes the next call. Without
//   it, binkd's flag is what tells ruvane to call again, and it stays.
// - binkd makes an outbound for each of `domains` (DomainOutboundName, and with
//   a zone's extension ".003" for another zone there) for the busy flags of a
//   boss with an address in that domain, and leaves it when they are gone.
//   Those that are empty directories are removed.
void TidyOutbound(const std::string& outbound, const std::string& base, const std::vector<std::string>& before,
                  const std::vector<std::string>& domains);

}  // namespace btbinkd
