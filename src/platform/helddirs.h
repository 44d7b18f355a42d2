#pragma once
// Directories held open for a walk that moves many names in them (the sorting:
// the inbound and the file directory), so that each move, stat call and copy
// names its file relative to the directory's descriptor instead of walking the
// directory's whole path again (helddir.h). An operation handed no held
// directory takes the path as it is. The layers above never see a descriptor.
//
// The descriptor is checked against the directory's path whenever the
// platform reads the directory's listing (ReadListing: the walk's first reading
// into it, and again whenever the directory shows a change that was not the
// platform's own). When the path then
// names another directory (another device or inode: the directory was renamed
// away and another put in its place), the descriptor is opened anew at the
// path, so that the listing and the moves agree. Between two reads the moves
// go to the directory that was opened: a file moved there is not lost, it lies
// in that directory under the name the line shows.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/helddir.h"

// Holds the host directory `dir` open until ReleaseDirectory; at most two at
// a time. A directory that cannot be opened, or that is held already, gives
// none: its names are then reached by their paths or through the other record.
HeldDir HoldDirectory(const std::string& dir);
void ReleaseDirectory(HeldDir& held);
void ReleaseDirectories();

// A host path as a directory descriptor and a name relative to it: the
// descriptor of a directory of `held` (may be null) and the last name when
// the path names a file right in that directory, else AT_FDCWD and the path
// itself. `name` points into `host`, which must live as long.
struct AtPath {
  int dir;
  const char* name;
};
AtPath At(const std::string& host, const HeldDirs* held);

// The descriptor of the host directory `dir` itself when `held` (may be null)
// holds it, or -1.
int HeldDescriptor(std::string_view dir, const HeldDirs* held);

// lstat(2) and stat(2) of a host path through At.
int LstatAt(const std::string& host, struct stat* st, const HeldDirs* held = nullptr);
int StatAt(const std::string& host, struct stat* st, const HeldDirs* held = nullptr);

// The listing of the host directory `dir` was read for its stamp with device
// `dev` and inode `ino`: a held descriptor of it that names another directory
// is opened anew at the path (dropped when that fails). The records that name
// it stay valid.
void CheckHeldDirectory(std::string_view dir, dev_t dev, ino_t ino);
