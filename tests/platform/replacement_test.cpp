// A file written anew beside its old version and renamed over it: whatever
// stands at the name, nothing is written through it, and until the commit the
// name is untouched.

#include "platform/replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "support/testsupport.h"

namespace {

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::MakeDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The ASSERT macros return from the function they stand in, so this one has to be void, and a
// failed write ends Put but not the test that called it.
void Put(HFILE h, const std::string& text) {
  ULONG done = 0;
  ASSERT_EQ(DosWrite(h, text.data(), static_cast<ULONG>(text.size()), &done), 0u);
}

// What is put at the target name before the replacement is created there.
enum class AtName { Nothing, File, Link, DanglingLink, Directory };

// `commits` tells whether the rename can succeed: a file can take the place of another file or of
// a link, but not of a directory.
struct Case {
  const char* name;
  AtName at;
  bool commits;
};

// Each case goes through the same steps: prepare the name, create and fill the new version, check
// that the name is still as it was, commit, and check the result and that no second file is left.
TEST(Replacement, WhateverStandsAtTheNameNothingIsWrittenThroughIt) {
  const Case cases[] = {
      {"nothing", AtName::Nothing, true},
      {"an older file open to all", AtName::File, true},
      {"a link to someone's file", AtName::Link, true},
      {"a dangling link", AtName::DanglingLink, true},
      {"a directory", AtName::Directory, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    MakeDir(t / "dir");
    const std::string name = t / "dir/RUVANE.TMP";
    // Lies outside "dir", so it never counts in the listings below. Only the Link case creates it;
    // in the DanglingLink case its absence at the end proves that nothing was written through the
    // link.
    const std::string other = t / "other.txt";
    switch (c.at) {
      case AtName::Nothing: break;
      case AtName::File: WriteFile(name, "old content\r\n", 0644); break;
      case AtName::Link:
        WriteFile(other, "someone's\n", 0644);
        ASSERT_EQ(symlink(other.c_str(), name.c_str()), 0);
        break;
      case AtName::DanglingLink: ASSERT_EQ(symlink(other.c_str(), name.c_str()), 0); break;
      case AtName::Directory: MakeDir(name); break;
    }
    HFILE h = 0;
    // The older file has mode 0644; the 0600 found after the commit must therefore come from this
    // argument and not from the file replaced.
    ASSERT_EQ(CreateReplacementFile(Str(name), 0600, &h), 0u);
    Put(h, "BossPwd secret\r\n");
    // Nothing has changed at the name yet.
    if (c.at == AtName::File) {
      EXPECT_EQ(ReadFile(name), "old content\r\n");
    }
    // The new version already stands in the same directory under a name of its own: alone when
    // nothing was at the name, otherwise beside the old entry.
    EXPECT_EQ(ListDir(t / "dir").size(), c.at == AtName::Nothing ? 1u : 2u);

    APIRET rc = CommitReplacementFile(h);
    if (c.commits) {
      EXPECT_EQ(rc, 0u);
      struct stat st;
      // lstat looks at the entry itself. With stat, a link still standing there would pass for the
      // regular file it points to.
      ASSERT_EQ(lstat(name.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_EQ(ReadFile(name), "BossPwd secret\r\n");
    } else {
      EXPECT_NE(rc, 0u);
      struct stat st;
      ASSERT_EQ(lstat(name.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
    // This holds for the directory case as well: a commit that fails also removes the new version
    // it could not put in place.
    EXPECT_EQ(ListDir(t / "dir"), std::vector<std::string>{"RUVANE.TMP"}) << "a new file was left";
    if (c.at == AtName::Link) {
      EXPECT_EQ(ReadFile(other), "someone's\n");
    }
    if (c.at == AtName::DanglingLink) {
      EXPECT_FALSE(Exists(other));
    }
  }
}

// Without the sync the replacement is the same: in one step, 0600, a link at
// the name replaced and never followed.
TEST(Replacement, NotSyncedReplacesInOneStepAlike) {
  TempDir t;
  const std::string name = t / "RUVANE.TMP";
  const std::string other = t / "other.txt";
  WriteFile(other, "someone's\n", 0644);
  ASSERT_EQ(symlink(other.c_str(), name.c_str()), 0);
  // The first pass replaces the link, the second the regular file that the first one left.
  for (const char* text : {"BossPwd first\r\n", "BossPwd second\r\n"}) {
    HFILE h = 0;
    ASSERT_EQ(CreateReplacementFile(Str(name), 0600, &h), 0u);
    Put(h, text);
    ASSERT_EQ(CommitReplacementFileNoSync(h), 0u);
    struct stat st;
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFile(name), text);
    EXPECT_EQ(ReadFile(other), "someone's\n");
    EXPECT_EQ(ListDir(t.path), (std::vector<std::string>{"RUVANE.TMP", "other.txt"}));
  }
}

TEST(Replacement, DiscardedLeavesTheOldFileAsItWas) {
  TempDir t;
  const std::string name = t / "RUVANE.TMP";
  WriteFile(name, "complete old version\r\n", 0600);
  HFILE h = 0;
  ASSERT_EQ(CreateReplacementFile(Str(name), 0600, &h), 0u);
  Put(h, "half of the new");
  DiscardReplacementFile(h);
  EXPECT_EQ(ReadFile(name), "complete old version\r\n");
  EXPECT_EQ(ListDir(t.path), std::vector<std::string>{"RUVANE.TMP"});
  // Discarding ends the handle, so a later commit is refused and cannot bring the half-written
  // text into place.
  EXPECT_EQ(CommitReplacementFile(h), ERROR_INVALID_HANDLE);
}

TEST(Replacement, ExactlyThePermissionBitsWhateverTheUmask) {
  TempDir t;
  // The umask belongs to the whole process, so the old one is kept here and put back before the
  // checks.
  const mode_t old = umask(0);
  HFILE h = 0;
  ASSERT_EQ(CreateReplacementFile(Str(t / "A"), 0600, &h), 0u);
  EXPECT_EQ(CommitReplacementFile(h), 0u);
  // Applied to a plain open, this mask would cut 0640 down to 0600; the check for 0640 on B shows
  // that the mode is set regardless of it.
  umask(0077);
  ASSERT_EQ(CreateReplacementFile(Str(t / "B"), 0640, &h), 0u);
  EXPECT_EQ(CommitReplacementFile(h), 0u);
  umask(old);
  struct stat a, b;
  ASSERT_EQ(stat((t / "A").c_str(), &a), 0);
  ASSERT_EQ(stat((t / "B").c_str(), &b), 0);
  EXPECT_EQ(a.st_mode & 07777, 0600u);
  EXPECT_EQ(b.st_mode & 07777, 0640u);
}

TEST(Replacement, MissingDirectoryAndCutName) {
  TempDir t;
  HFILE h = 0;
  EXPECT_EQ(CreateReplacementFile(Str(t / "gone/RUVANE.TMP"), 0600, &h), ERROR_PATH_NOT_FOUND);
  // The cut name is refused, not used in its shortened form, which would be the name of a
  // different file.
  Str cut(std::string(300, 'x'));
  EXPECT_EQ(CreateReplacementFile(cut, 0600, &h), ERROR_FILENAME_EXCED_RANGE);
}

// What a killed run left: new versions under their fresh names are removed;
// every other name, anything that is no ordinary file, and a new version that
// a living writer holds stay.
TEST(Replacement, LeftoversOfAKilledRunAreRemoved) {
  TempDir t;
  const std::string name = t / "RUVANE.TMP";
  WriteFile(name, "current\r\n", 0600);
  // This and the next file have the form that gets removed: a dot, the target's name, another dot
  // and six characters, each a lower-case letter or a digit.
  WriteFile(t / ".RUVANE.TMP.k1lled", "BossPwd geheim\r\n", 0600);
  WriteFile(t / ".RUVANE.TMP.0a9z8y", "", 0600);
  WriteFile(t / "target", "kept\n");
  const std::vector<std::string> kept = {
      ".RUVANE.TMP.short",    // five characters
      ".RUVANE.TMP.UPPER1",   // upper case is never made
      ".RUVANE.TMP.toolong",  // seven
      ".RUVANE.TMP.a-b_c1",   // other characters
      ".RUVANE.INI.abcdef",   // another file's
      "RUVANE.TMP.abcdef",    // not hidden
  };
  for (const std::string& n : kept) WriteFile(t / n, "x");
  // The directory, the link and the FIFO all have endings of the right form, so only their file
  // type keeps them from being removed.
  MakeDir(t / ".RUVANE.TMP.dir123");
  ASSERT_EQ(symlink((t / "target").c_str(), (t / ".RUVANE.TMP.link12").c_str()), 0);
  ASSERT_EQ(mkfifo((t / ".RUVANE.TMP.fifo12").c_str(), 0600), 0);
  // Stays open during the removal, which must tell this file from a leftover although its name has
  // the same form.
  HFILE live = 0;
  ASSERT_EQ(CreateReplacementFile(Str(name), 0600, &live), 0u);
  Put(live, "being written");

  // The two counted are the files ending in k1lled and 0a9z8y; the second is empty, so size makes
  // no difference.
  EXPECT_EQ(RemoveLeftoverReplacementFiles(Str(name)), 2u);

  std::vector<std::string> expected = kept;
  expected.insert(expected.end(),
                  {".RUVANE.TMP.dir123", ".RUVANE.TMP.fifo12", ".RUVANE.TMP.link12", "RUVANE.TMP", "target"});
  // Besides them only the living writer's file, under its own fresh name.
  std::vector<std::string> left;
  // The live file's ending is not known beforehand, so any unexpected name must at least have the
  // right prefix and is entered as "<live>". A leftover that was not removed would add a second
  // such entry and fail the comparison.
  for (const std::string& n : ListDir(t.path)) {
    if (std::find(expected.begin(), expected.end(), n) == expected.end()) {
      EXPECT_EQ(n.rfind(".RUVANE.TMP.", 0), 0u) << n;
      left.push_back("<live>");
    } else {
      left.push_back(n);
    }
  }
  expected.push_back("<live>");
  std::sort(expected.begin(), expected.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(ReadFile(t / "target"), "kept\n");
  // The living writer's version still goes into place.
  EXPECT_EQ(CommitReplacementFile(live), 0u);
  EXPECT_EQ(ReadFile(name), "being written");
}

}  // namespace
