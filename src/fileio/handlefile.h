#pragma once
// Line-oriented text files on system handles.
//
// Lines end with CR LF on writing; on reading, CR (optionally followed by one LF),
// a lone LF (a file saved by a Linux editor) and ^Z end a line. A line is at most 255 bytes; the rest of a
// longer line is skipped up to its end. A ^Z ends the file even when bytes follow.
// Reading keeps a small read-ahead per handle; the file position seen by every
// other operation (EndOfFile, WriteLine) is exactly the one behind the last line.
// Writing keeps a write-behind per handle, written out before any read, size
// query, cut, sync and at CloseFile (which reports a failure of it). The line
// operations of a handle start where the system's position of it stands: the
// start of a file just opened, or where a caller put it (DosSetFilePtr) before
// its first line operation; after that, nothing but this layer positions it.

#include "platform/fileinfo.h"
#include "platform/os2types.h"
#include "platform/shortstr.h"

using FileHandle = HFILE;

APIRET OpenFile(FileHandle& h, const Str& name, ULONG openFlags, ULONG openMode, ULONG& action);
// Existing file, read only, others may read but not write.
APIRET OpenRead(FileHandle& h, const Str& name);
// Created or replaced (cut to 0), write only, no sharing.
APIRET CreateWrite(FileHandle& h, const Str& name);
// A new version of `name` for a file that holds a secret: written into a fresh
// owner-only file beside it, which CommitReplacement flushes to disk and renames
// over `name` in one step (a link at that name is replaced, never followed), and
// DiscardReplacement removes. Until the commit, `name` is untouched. Both close
// the handle.
APIRET CreateReplacement(FileHandle& h, const Str& name);
APIRET CommitReplacement(FileHandle h);
// The same without syncing (CommitReplacementFileNoSync): for a file written
// anew before every use.
APIRET CommitReplacementNoSync(FileHandle h);
void DiscardReplacement(FileHandle h);
// Removes the fresh files for new versions of `name` that a killed run left
// beside it; only for a caller that alone writes new versions of `name`.
void RemoveLeftoverReplacements(const Str& name);
// Creates a new file under the upper-cased name, counting the extension up while
// the name is taken; `name` returns the name created (or last tried). Ends with
// 110 when the extension is empty or its count overflows.
APIRET CreateUnique(FileHandle& h, Str& name);
// As OpenFile, but a file that it creates is readable and writable by its
// owner only, so that nobody can open it before its owner has given it the
// permissions it is meant to have; an existing file that it replaces is
// narrowed to that.
APIRET OpenFilePrivate(FileHandle& h, const Str& name, ULONG openFlags, ULONG openMode, ULONG& action);
APIRET CloseFile(FileHandle h);
APIRET ReadLine(FileHandle h, Str& line);
APIRET WriteLine(FileHandle h, const Str& text);
bool EndOfFile(FileHandle h);
// True when reading on this handle ended at a ^Z that has further bytes behind
// it: those bytes were never read. A caller that rewrites the file from what it
// read can refuse to, instead of dropping them.
bool BytesBehindCtrlZ(FileHandle h);
// True when a line read on this handle ended with a lone LF (as a Linux editor
// saves a file) rather than CR LF or CR, which Crosspoint writes and needs.
bool LoneLineFeedsRead(FileHandle h);
// Reads the file `name` through and tells whether a line of it ends with a lone LF.
APIRET QueryLoneLineFeeds(const Str& name, bool& found);

// For writers that must not lose data: the size, a cut back to a length, a flush
// to disk, and the last byte (to see whether a file ends with a line end).
APIRET FileSize(FileHandle h, ULONG& size);
APIRET SetFileLength(FileHandle h, ULONG size);
APIRET SyncFile(FileHandle h);
// The file's last byte, whatever has been read or written so far; the line
// position stays where it is. 38 for an empty file.
APIRET LastByte(FileHandle h, char& c);

// For a writer that makes a new version of a file (platform/fileinfo.h): which
// file an open handle is, with its size, last change, permissions and owner;
// and the permissions and owner of another file given to it, as far as the
// program may.
APIRET FileStampOf(FileHandle h, FileStamp& stamp);
APIRET GiveOwnerAndMode(FileHandle h, const FileStamp& like);
// A file of the program's user that its owner may not write (or read) gets the
// owner's write (and read) bit before it is opened (platform/fileinfo.h).
APIRET KeepWritableByOwner(const Str& name);
