#pragma once
// Moves by copying (MoveCopies, fileops.h) in groups: each copy is made and
// named at once, a group is made durable with one sync, and only then are its
// sources removed. Every received file is therefore whole in its old place or
// durable in its new one at every moment; a kill before the sources are
// removed leaves a duplicate, which the next run settles (GroupSettledDuplicate)
// without a further copy. The rules of MoveFile hold for each file: never
// replacing, all or nothing (a source changed after its copy, or one that
// cannot be removed, gets its copy removed again and stays).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/helddir.h"
#include "platform/os2types.h"
#include "platform/shortstr.h"

// A group is settled once it holds this many files or bytes, or once its first
// file has waited this long.
constexpr std::size_t kMoveGroupFiles = 256;
constexpr std::uint64_t kMoveGroupBytes = std::uint64_t{64} << 20;
constexpr long kMoveGroupMilliseconds = 500;

// Copies source to target and adds the move to the group; the source stays
// until SettleMoves. A failing copy leaves nothing behind and returns its code
// at once; the group is unchanged then.
// `exact`: the copy takes target's last name exactly as written, also where a
// spelling of it in another letter case is there.
APIRET GroupMove(const Str& source, const Str& target, bool exact = false, const HeldDirs* held = nullptr);
// When target already holds what an earlier, killed run copied there from
// source (platform/copygroup.h, DuplicateIntoGroup: the same name, size,
// modification time and bytes), the move joins the group without a copy, and
// only its source is removed by SettleMoves; true then. False: nothing done.
bool GroupSettledDuplicate(const Str& source, const Str& target, const HeldDirs* held = nullptr);
// The group has reached one of its bounds.
bool MoveGroupDue();
bool MoveGroupEmpty();
// Makes the group durable, then removes its sources; `codes` gets the result of
// each move in the order they joined (platform/copygroup.h, SettleCopyGroup).
void SettleMoves(std::vector<APIRET>& codes);
