#pragma once
// Host files of bt-binkd's call: its own safe writes, and the paths that
// ruvane wrote (mailer configuration, flow files) turned into host paths.

#include <string>
#include <vector>

#include "hostpaths.h"

namespace btbinkd {

// bt-binkd's lines go where binkd's console log goes, to standard error, so
// that they never split a line of the caller's buffered standard output. What
// a line quotes (settings, paths, binkd's words) reaches the terminal with
// every control character as '?'. Writes "<adapter>: <text>" ("bt-binkd: ...",
// kAdapterName).
void Say(const std::string& text);
// The same for many lines at once (the summary of a call with thousands of
// files), written together.
void SayLines(const std::vector<std::string>& lines);

// Whether `path` names a directory, or a plain file (links followed).
bool IsDir(const std::string& path);
bool IsFile(const std::string& path);
// Whether two existing paths lie on one file system.
bool SameFileSystem(const std::string& a, const std::string& b);
// The working directory, "." when it cannot be had.
std::string CurrentDir();
// The size of the file at `path`, 0 when it is missing.
long long FileSize(const std::string& path);
// Removes a file, or an empty directory; nothing when it cannot.
void RemoveFile(const std::string& path);
void RemoveEmptyDir(const std::string& path);

// Reads a whole file from the byte `from` on; false when it cannot be opened or
// read to its end.
bool ReadWhole(const std::string& path, std::string& out, long long from = 0);

// Writes `text` to a new file named by the mkostemp pattern `pattern` (its
// "XXXXXX" filled in), created exclusively, given the permission bits `mode`,
// and written. It is not synced: what is written here serves one call (binkd
// reads it at once, the call removes it at its end), and a crash leaves at
// most a file that the next call tidies away. Returns its name, "" on failure
// (nothing is left then).
std::string WriteNewFile(std::string pattern, const std::string& text, unsigned mode);

// Why the entry at `path` (followed, when it is a link; the link itself too)
// is not the user's alone: it belongs to another user than this one or root,
// or group or others may write it. "" when it is the user's alone, or missing.
std::string NotYoursAlone(const std::string& path);

// The name that BINKLEY.LOG keeps once it is rotated: the same name with the
// extension "OLD" ("BINKLEY.OLD"), in the case of the name's own extension;
// "<name>.OLD" when the name has no extension or its extension is OLD.
std::string OldLogName(const std::string& log);

// The log is rotated before a call once it holds this many bytes.
constexpr long long kLogRotateBytes = 1024 * 1024;

// When the log is a file of at least `limit` bytes, renames it to its
// OldLogName (replacing the old one, so one old file is kept) and returns
// that name; "" when nothing was done or the rename failed.
std::string RotateLog(const std::string& log, long long limit);

// Removes the files `name` + ".XXXXXX" (as WriteNewFile made them for a file
// `name` in `dir`) of this user that a killed run left in `dir`. Returns how
// many it removed.
int RemoveLeftoverFiles(const std::string& dir, const std::string& name);

// Writes a file that only its owner may read (it holds the session password):
// a new file beside it by WriteNewFile with mode 0600, renamed over the old
// one, so that a link or a file of someone else at that name is replaced and
// never written through. When the name cannot be taken over (a file of
// another user in a shared directory), the new file keeps its own name, and
// a line says so. Returns the path written, "" on failure.
std::string WriteSecret(const std::string& path, const std::string& text);

// On a UTF-8 locale, remembers the host bytes of every name in `dir` that has
// no exact CP850 form (as ruvane's own directory search does), so that a path
// text that ruvane made from such a name converts back to its bytes. False
// when the directory cannot be read.
bool RememberHostNamesIn(const std::string& dir);

// The probe of hostpaths.h on this host: an entry exists when lstat finds it
// (a link counts, followed or not); the conversion is the platform's
// (ToHostPath); on a UTF-8 locale it calls RememberHostNamesIn once for each
// directory it converts a path of, and converts again when that read it.
PathProbe HostProbe();

// On a UTF-8 locale, puts every path of the boss's flow files in `outbound`
// (host path; names `base` + ".clo", ".flo", ".hlo", ".dlo", ".ilo" in any case)
// in host form (FlowTextOnHost), so that binkd finds the files that ruvane
// listed. A file is replaced only when a line changed: a new file beside it
// (hidden, with the old one's permission bits), flushed, renamed over it. On
// any other locale names pass as they are and nothing is touched. Returns a
// line for the user about every flow file that could not be rewritten.
std::vector<std::string> FlowFilesOnHost(const std::string& outbound, const std::string& base);

// The names of the boss's flow files in `outbound` (as FlowFilesOnHost finds
// them), taken before binkd runs for TidyOutbound.
std::vector<std::string> FlowFileNames(const std::string& outbound, const std::string& base);

}  // namespace btbinkd
