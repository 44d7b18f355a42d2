#pragma once
// Whole-file operations and directory walks. Running a program: program.h.

#include "platform/fileinfo.h"
#include "platform/helddir.h"
#include "platform/os2types.h"
#include "platform/shortstr.h"

// A directory search hands on names only: no caller needs more, and looking at
// every file for its size would cost one system call per entry.
struct SearchRec {
  Str Name;  // entry found last, without directory
  HDIR Handle = HDIR_CREATE;
};

// Gets a file's full path; 0 lets the walk go on.
using FileCallback = APIRET (*)(const Str& path);

APIRET DeleteFile(const Str& name);
// The same through the directories of a walk (BeginMovesInto).
APIRET DeleteFile(const Str& name, const HeldDirs* held);
APIRET FindFirst(const Str& pattern, ULONG attr, SearchRec& rec);
APIRET FindNext(SearchRec& rec);
APIRET FindClose(SearchRec& rec);
// Calls fn with the full path of every matching entry until it returns nonzero;
// returns that result or the code the search ended with (normally 18).
APIRET ForEachFile(const Str& pattern, ULONG attr, FileCallback fn);
// Moves a file to a target that must not exist: rename within a file system, copy
// and delete across drives or file systems. Never replaces. A move by copy is all
// or nothing: when the source changed while it was copied, or cannot be deleted
// afterwards, the copy is removed, the source stays and the error is returned.
// Once two directories have shown that they lie on different file systems,
// later moves between them copy at once. A move that renames an older file out
// of the way first: moveaside.h.
APIRET MoveFile(const Str& source, const Str& target);
// True when a move from source to target copies: another drive, a network
// name, or directories on different file systems (asked of the system once
// per pair of directories). Groups of such moves: movegroup.h.
bool MoveCopies(const Str& source, const Str& target, const HeldDirs* held = nullptr);
// For a walk that moves many files into `dir`, until EndMovesInto: `from`,
// when given, is the directory the files come from. Both directories are held
// open for the walk, and the moves handed the record this returns name their
// files relative to them; a walk not ended before is ended first, so each
// walk opens its own. A name taken meanwhile is met by the never-replacing
// rename (MoveAside then renames the newcomer aside and moves once more).
HeldDirs BeginMovesInto(const Str& dir, const Str& from = Str());
void EndMovesInto(HeldDirs& held);
// Renames an existing file in its directory to the first free name made by
// counting up its extension; `name` becomes the new path on success. Counts on
// only while the new name is really taken (by anything: a file, a directory, a
// special file, a link); an overflow ends with an error.
APIRET RenameUnique(Str& name);
// The existence test for a name taken as it is ("*" and "?" are plain
// characters): 0 when anything lies under it (a file, a directory, a special file
// or a link, also one that leads nowhere), with its directory, hidden and
// system bits in `attr`; else the system's code (2 or 3 when nothing is there).
APIRET QueryName(const Str& name, ULONG& attr);
// Whether files a and b hold the same bytes (a full comparison); 0 and
// `same`, or the code of the failed open or read.
APIRET SameBytes(const Str& a, const Str& b, bool& same, const HeldDirs* held = nullptr);
// True when `name` still stands for the file that `was` describes (stamped with
// FileStampOf), with the same size and modification time: nobody replaced or
// changed it meanwhile. False too when it cannot be looked at.
bool PathUnchanged(const Str& name, const FileStamp& was);
// Where the data of a named file lives: for a symbolic link the file it leads
// to, as an absolute path in Linux form, and `isLink` true; the name itself for
// anything else (platform/fileinfo.h, QueryLinkTarget).
APIRET LinkTarget(const Str& name, Str& target, bool& isLink);
