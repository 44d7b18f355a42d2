#pragma once
// The differential oracle of the sorting: random scenes of received files,
// older files in the file directory and mail waiting for Crosspoint's import,
// and a model of what must hold after a netcall, written from the rules of
// the inbound and the file directory alone (it knows nothing of how the
// program sorts):
//
// - every content lies exactly once: in the file directory, in the inbound as
//   mail under a capital name the import takes, or in the holding folder
//   RUVANE.HLD with a line that names it;
// - nothing but mail in capitals is left as a plain file in the inbound (the
//   import deletes every other one);
// - a byte-for-byte resend is not kept twice;
// - a received file that can be moved lies in the file directory under its
//   exact name, mail that can have a capital name has one.
//
// The scenes, the model and the snapshot of the directories are shared by the
// whole-program test (tests/oracle/oracle_test.cpp) and the fuzz target
// (tests/fuzz/fuzz_oracle.cpp); neither part includes the program's headers.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace oracle {

// Random numbers from a seed, or from the bytes of a fuzz input (then from a
// seed made of them once they are used up), so that one generator serves
// both.
struct Source {
  std::uint64_t state = 0;
  std::string_view bytes;
  std::size_t pos = 0;
  bool fromBytes = false;

  unsigned Below(unsigned n);
  bool Chance(unsigned percent) { return Below(100) < percent; }
};

Source SeedSource(std::uint64_t seed);
Source ByteSource(std::string_view bytes);

enum class Role {
  Received,  // in the inbound when the run starts: what the call brought
  Waiting,   // mail in capitals in the inbound, waiting for the import
  Older,     // a file in the file directory from an earlier call
  OlderDir,  // a directory in the file directory (a move onto it must fail)
  Held,      // in RUVANE.HLD from an earlier run (second runs only)
};

struct SceneFile {
  Role role = Role::Received;
  std::string name;     // host bytes
  std::string content;  // unused for OlderDir
};

struct Scene {
  std::vector<SceneFile> files;
  // Received by a second netcall after the import of the first (empty: one run).
  std::vector<SceneFile> second;
  // The file directory is missing in the first run (so it holds no older
  // files); the user makes it before the second.
  bool noFileDir = false;
};

// A scene from the source; `tag` goes into every content (the seed).
Scene MakeScene(Source& src, std::uint64_t tag);

// What the model is told of the site: the lengths of the two directories'
// path texts (their host paths are ASCII), which bound the names that can be
// path texts.
struct SiteFacts {
  std::size_t inboundLength = 0;
  std::size_t fileDirLength = 0;
  bool utf8 = false;  // the locale's character set is UTF-8
  bool fileDirMissing = false;
};

// One entry found after a run.
struct Found {
  std::string place;  // "in", "hold", "files", or a path of elsewhere
  std::string name;
  std::string content;
  bool directory = false;
  bool link = false;
};

struct Snapshot {
  std::vector<Found> entries;
  int holdMode = -1;  // permission bits of RUVANE.HLD, -1 when there is none
};

// Reads the inbound (and RUVANE.HLD in it), the file directory and, for
// contents that escaped, every other file below `siteRoot` (which may be "").
Snapshot TakeSnapshot(const std::string& inbound, const std::string& fileDir, const std::string& siteRoot);

// What must hold after a run that had `placed` in the inbound and the file
// directory (the scene's files, or for a second run what the first left, the
// import and the new files); `imported` are contents the import took.
std::vector<std::string> Check(const std::vector<SceneFile>& placed, const SiteFacts& site, const Snapshot& snap,
                               const std::string& output, const std::set<std::string>& imported);

// Crosspoint's import after a run: takes the mail in capitals (its contents
// into `imported`), deletes every other plain file of the inbound. Returns
// what is left in the inbound and the file directory, as scene files for the
// next run's check.
std::vector<SceneFile> Import(const std::string& inbound, const std::string& fileDir, std::set<std::string>& imported);

// Writes scene files into the two directories, every file with the same
// modification time (so that only the bytes tell two files apart), never
// replacing. Returns the files laid: a second call's older file whose name
// the first run left taken in the file directory is not there.
std::vector<SceneFile> Lay(const std::vector<SceneFile>& files, const std::string& inbound, const std::string& fileDir);

// The scene for a failure message: one line per file.
std::string Describe(const std::vector<SceneFile>& files);
// A name with every byte outside printable ASCII as \xHH, a run of six or
// more of one character as {c*n}.
std::string Escape(std::string_view name);

// The rules of names the model uses.
bool IsMailName(std::string_view name);
std::string UpperAscii(std::string s);
bool HasSmallAscii(std::string_view s);
// The name a received file is stored under: a leading dot becomes "_".
std::string StoredName(const std::string& name);

}  // namespace oracle
