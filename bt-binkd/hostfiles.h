#pragma once
// Host files of bt-binkd's call: its own safe writes, and the paths that
// ruvane wrote (mailer configuration, flow files) turned into host paths.

#include <string>
#include <vector>

#include "hostpaths.h"

namespace btbinkd {

// Reads a whole file from the byte `from` on; false when it cannot be opened or
// read to its end.
bool ReadWhole(const std::string& path, std::string& out, long long from = 0);

// Writes `text` to a new file named by the mkostemp pattern `pattern` (its
// "XXXXXX" filled in), created exclusively, given the permission bits `mode`,
// written and flushed. Returns its name, "" on failure (nothing is left then).
std::string WriteNewFile(std::string pattern, const std::string& text, unsigned mode);

// The probe of hostpaths.h on this host: an entry exists when lstat finds it
// (a link counts, followed or not); the conversion is the platform's
// (ToHostPath), which on a UTF-8 locale first learns the names of the path's
// directory as ruvane's own directory search does, so that a name read there
// that has no exact CP850 form gets its host bytes back.
PathProbe HostProbe();

// On a UTF-8 locale, puts every path of the boss's flow files in `outbound`
// (host path; names `base` + ".clo", ".flo", ".hlo", ".dlo", ".ilo" in any case)
// in host form (FlowTextOnHost), so that binkd finds the files that ruvane
// listed. A file is replaced only when a line changed: a new file beside it
// (hidden, with the old one's permission bits), flushed, renamed over it. On
// any other locale names pass as they are and nothing is touched. Returns a
// line for the user about every flow file that could not be rewritten.
std::vector<std::string> FlowFilesOnHost(const std::string& outbound, const std::string& base);

}  // namespace btbinkd
