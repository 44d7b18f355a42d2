#pragma once
// What the sorting of received files needs beyond plain moves, so that no
// received file is left where Crosspoint's import deletes it (every plain file
// of the inbound that is not mail in capitals):
// - the holding folder RUVANE.HLD inside the inbound (mode 0700, the user's
//   own, never a link), into which a file that cannot be moved on is renamed,
//   relative to the inbound's descriptor and never replacing;
// - mail's name in capitals, or a free one made the way binkd makes one (the
//   last character of the base name counted through 0-9 and A-Z, the
//   extension kept), working on the host bytes of the name;
// - the comparison of two files byte for byte, which tells a resend from a
//   new file.
// The operations that take `held` (may be null) name the files of the
// directories a walk holds relative to them (helddir.h).

#include <string>
#include <vector>

#include "platform/helddir.h"
#include "platform/os2types.h"
#include "platform/shortstr.h"

// The holding folder's name in the inbound.
inline constexpr char kHoldFolderName[] = "RUVANE.HLD";

// Whether the files `a` and `b` hold the same bytes: a full comparison (files
// of different sizes differ at once). Anything but two regular files differs.
// 0 and `same`; else the code of the open or read that failed.
APIRET CompareFileBytes(const Str& a, const Str& b, bool& same, const HeldDirs* held = nullptr);

enum class HoldFolderState {
  Missing,    // nothing of that name: it is made when first needed
  Folder,     // a directory of the user's own, no link: usable
  PlainFile,  // a regular file of that name (a received one)
  Unusable,   // a link, another user's directory, anything else
};
// What lies under the holding folder's name in the directory `dir`.
HoldFolderState HoldFolderStateOf(const Str& dir);

// Renames the file `path`, which lies in the directory `dir`, into dir's
// holding folder, which is made (0700) when it is missing. The held name is
// the file's own host name (a leading "." as "_" when `undot`); a taken one
// gets the first free name counted as for mail. `heldName` gets its text.
// 0; 5 when the folder is unusable (HoldFolderStateOf) or every name is
// taken; else the code of the call that failed (mkdir, rename).
APIRET HoldReceivedFile(const Str& dir, const Str& path, bool undot, Str& heldName, const HeldDirs* held = nullptr);

// A file of a directory whose name no search reports and no path text can
// name: it holds "\" or ":", or its name or its path in the directory passes
// 255 characters (PrepareInbound).
struct UnnamableFile {
  Str shown;               // its name's text, cut to fit
  APIRET why = NO_ERROR;   // 123 for "\" or ":", 206 for the length
  APIRET held = NO_ERROR;  // the result of holding it
  Str heldName;            // its name's text in the holding folder
};

// The regular files of `dir` (the holding folder) whose names no path text can
// hold (UnnamableFile: `shown` and `why`), which no search reports: they stay
// held, and each run names them.
void UnnamableFilesOf(const Str& dir, std::vector<UnnamableFile>& out);

// A held file of the holding folder `holdDir` whose name's text is `name`, a
// text that a path can hold, while the path through the folder passes 255
// characters: renamed within the folder (never replacing) to a short free
// name, whose text `shortName` gets, so that it can be moved on like any held
// file; `name` names its own host bytes from now on, for the target. 2 when
// no such file is there. RestoreHeldNames gives each file that is still
// there its own name back, after the moves.
APIRET ShortenHeldName(const Str& holdDir, const Str& name, Str& shortName);
void RestoreHeldNames();

// A received file `source` is stored under `name`, made from its own (a
// leading "." as "_"): from now on that text names the source's bytes so
// changed (hostnames.h), so that every lookup of it, the older file's too,
// finds what the move will make.
void NameAfterSource(const Str& source, const Str& name, const HeldDirs* held = nullptr);

// The name that mail got (NameMailInCapitals).
struct MailName {
  Str name;                // its text now, or that of the equal file
  Str capitals;            // the text of its name in capitals
  bool duplicate = false;  // equal to the file under `name`: deleted
};
// Gives the mail file `path` its name in capitals (every ASCII letter, a
// leading "." as "_") in the directory `toDir` (its own when empty), never
// replacing. When that name is taken: a file byte for byte equal to the
// newcomer under it or under one of the 36 counted names makes the newcomer
// a duplicate, which is deleted; else the first free counted name is taken.
// 0; 5 when every name is taken; else the failing call's code.
APIRET NameMailInCapitals(const Str& path, const Str& toDir, MailName& out, const HeldDirs* held = nullptr);

// Mail of the inbound named by PrepareInbound.
struct MailOfDirectory {
  Str name;  // its text before
  MailName naming;
  APIRET rc = NO_ERROR;    // NameMailInCapitals' result
  APIRET held = NO_ERROR;  // when that failed: the result of holding it
  Str heldName;
};
// A received file that shares its name's text with another one of the
// inbound (raw bytes and their UTF-8 form, on a UTF-8 locale): no text can
// name it while the other is there, so PrepareInbound holds it.
struct OtherSpelling {
  Str name;                // the text of both
  APIRET held = NO_ERROR;  // the result of holding it
  Str heldName;
};
// After the walk, when the other spelling has left the inbound: the text of
// each held spelling names its file in the holding folder from now on, and
// `heldNames` gets their texts there, for the move on.
void NameHeldSpellings(std::vector<Str>& heldNames);

// The held files of the holding folder `holdDir` that its text names not, as
// another host name of their text (raw bytes and their UTF-8 form, on a
// UTF-8 locale) is the one it names: their host names, from one read.
// NameHeldSpelling makes the text name the file `host` from now on, for its move
// on, and gives the text.
void UnnamedHeldSpellingsOf(const Str& holdDir, std::vector<std::string>& hosts);
Str NameHeldSpelling(const std::string& host);

// What the sorting does before its walk over the inbound `dir`, from one read
// of it: every regular file whose name no path text can hold is renamed into
// the holding folder (`unnamable`); every other one whose name is not in
// capitals yet and whose text `isMail` takes (it is given the text as it is)
// gets NameMailInCapitals by its host name (`mail`), so that two host names of
// one text (raw bytes and their UTF-8 form) are both named, and mail without
// a free name is held (HoldReceivedFile). Of other files whose names share one
// text, all but the one the text names are held (`others`).
void PrepareInbound(const Str& dir, bool (*isMail)(const Str& name), std::vector<UnnamableFile>& unnamable,
                    std::vector<MailOfDirectory>& mail, std::vector<OtherSpelling>& others,
                    const HeldDirs* held = nullptr);
