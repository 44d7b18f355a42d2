#pragma once
// The program's own calls on file handles, beside OS/2's (handles.h), whose
// sharing modes and errors they keep: an open that gives a new file exactly
// the permission bits asked for, and the size of an open file.

#include "platform/os2types.h"
#include "platform/shortstr.h"

// As DosOpen, but a file that it creates gets exactly the permission bits `mode`
// (for example 0600 for a file that holds a secret); an existing file that it
// replaces is narrowed to them.
APIRET OpenPrivate(const Str& name, HFILE* phf, ULONG* pulAction, ULONG fsOpenFlags, ULONG fsOpenMode, ULONG mode);
// The file's current size in bytes (from the descriptor, the position is left
// alone); 111 for a file too big to be told in 32 bits.
APIRET QueryFileSize(HFILE hf, ULONG* pcbSize);
