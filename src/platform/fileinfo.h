#pragma once
// What a file is beyond its contents: which file it is, its size and last change
// (so that a program that rewrites a file can see whether another program changed
// or replaced it meanwhile), its permission bits, owner and group (so that a new
// version of a file can be given the same), and where a symbolic link leads.

#include <cstdint>
#include <string>

#include "platform/os2types.h"
#include "platform/shortstr.h"

struct FileStamp {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Size = 0;
  std::int64_t ModifiedSeconds = 0;
  std::int64_t ModifiedNanoseconds = 0;
  ULONG Mode = 0;  // permission bits (rwx for owner, group and others)
  ULONG Owner = 0;
  ULONG Group = 0;
  std::uint64_t BlockSize = 0;  // the file system's preferred size of a write
};

// The stamp of an open file.
APIRET QueryFileStamp(HFILE hf, FileStamp& stamp);
// The stamp of the file a name stands for; a symbolic link is followed.
APIRET QueryPathStamp(const Str& name, FileStamp& stamp);
// The stamp of the file at the host path `host` (a path on the disk as it is,
// not a path text to convert); a symbolic link is followed.
APIRET QueryHostStamp(const std::string& host, FileStamp& stamp);
// Gives the file at the host path `host` the modification time `seconds`
// (whole seconds since 1970, UTC); its access time stays as it is.
APIRET SetHostModifiedTime(const std::string& host, std::int64_t seconds);
// Cuts the file at the host path `host` to its first `size` bytes.
APIRET SetHostFileSize(const std::string& host, std::uint64_t size);
// True when both stamps describe the same file with the same size and the same
// modification time.
bool SameFileUnchanged(const FileStamp& a, const FileStamp& b);

// Where the data of a named file lives. For a symbolic link: the file it leads
// to, every link on the way resolved, as an absolute path in Linux form, and
// `isLink` true. For anything else: the name itself. 206 when the target's path
// does not fit into a text; 2 for a link that leads nowhere.
APIRET QueryLinkTarget(const Str& name, Str& target, bool& isLink);

// Gives an open file the permission bits, owner and group of `like`, as far as
// the program may set them. When the group cannot be given, the file gets no
// permissions for its group either, so that a group the original never had
// cannot read it. Returns the result of setting the permission bits; file
// systems without them (FAT) refuse that, and the file keeps what it has.
APIRET TakeOwnerAndMode(HFILE hf, const FileStamp& like);

// Gives a file that the program's user owns and may not write (or read) the
// owner's write (and read) bit back, so that it can be opened for reading and
// writing: a request file made read-only from a read-only list, say. Nothing
// is done for a missing file, one of another owner, or anything but a plain
// file.
APIRET GrantOwnerReadWrite(const Str& name);
