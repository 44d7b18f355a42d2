#pragma once
// The directories a walk holds open while it moves many files between them
// (the sorting: the inbound and the file directory). The walk gets a record
// from each hold and hands the pair to every operation on the names in them,
// which then names its file relative to the directory's descriptor instead of
// walking the directory's whole path again, and is safe against a directory
// renamed under the walk's feet. The record is opaque here: what it holds is
// the platform's (helddirs.h). An operation handed no record, or a name that
// lies in neither directory, reaches its names by their paths.

// One held directory; the default stands for none.
struct HeldDir {
  int slot = -1;
};

// The directories of one walk: the one its files go into and the one they
// come from (either may be none).
struct HeldDirs {
  HeldDir into;
  HeldDir from;
};
