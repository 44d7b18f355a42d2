#include "fileio/moveaside.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fileio/fileops.h"
#include "fileio/movegroup.h"
#include "platform/listingcache.h"
#include "support/testsupport.h"

namespace {

using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Each case with the listing cache on and off: the cached lookup must not
// change what is moved and renamed.
class MoveAsideTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { SetListingCacheEnabled(GetParam()); }
  void TearDown() override { SetListingCacheEnabled(true); }
  TempDir in, files;
};

TEST_P(MoveAsideTest, FreeNameMovesAlone) {
  WriteFile(in / "A.ZIP", "new");
  MovedAside aside;
  ASSERT_EQ(MoveAside(Str(in / "A.ZIP"), Str(files / "A.ZIP"), aside), 0u);
  EXPECT_FALSE(aside.renamed);
  EXPECT_EQ(ReadFile(files / "A.ZIP"), "new");
  EXPECT_TRUE(ListDir(in.path).empty());
}

TEST_P(MoveAsideTest, OlderFileInAnyCaseGoesAside) {
  const struct {
    std::string older, received, renamedTo;
  } cases[] = {
      {"A.ZIP", "A.ZIP", "A.ZI1"},
      {"B.ZIP", "b.zip", "b.zi1"},  // in another case: renamed, not made twice
      {"C", "C", "C.001"},
  };
  for (const auto& c : cases) {
    WriteFile(files / c.older, "old");
    WriteFile(in / c.received, "new");
    MovedAside aside;
    ASSERT_EQ(MoveAside(Str(in / c.received), Str(files / c.received), aside), 0u) << c.received;
    ASSERT_TRUE(aside.renamed) << c.received;
    EXPECT_EQ(aside.older.str(), files / c.renamedTo);
    EXPECT_EQ(ReadFile(files / c.renamedTo), "old");
    EXPECT_EQ(ReadFile(files / c.received), "new");
    EXPECT_EQ(ListDir(files.path).size(), 2u) << c.received;
    for (const std::string& n : ListDir(files.path)) unlink((files / n).c_str());
  }
}

TEST_P(MoveAsideTest, DirectoryIsNoOlderFile) {
  testing_support::MakeDir(files / "D.ZIP");
  WriteFile(in / "D.ZIP", "new");
  MovedAside aside;
  EXPECT_EQ(MoveAside(Str(in / "D.ZIP"), Str(files / "D.ZIP"), aside), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(aside.renamed);
  EXPECT_EQ(ReadFile(in / "D.ZIP"), "new");
}

TEST_P(MoveAsideTest, GroupRenamesAndCopies) {
  WriteFile(files / "E.ZIP", "old");
  WriteFile(in / "E.ZIP", "new");
  GroupSettling how;
  how.settle = [](const Str&) -> APIRET { return NO_ERROR; };
  MovedAside aside;
  bool duplicate = true;
  ASSERT_EQ(GroupMoveAside(Str(in / "E.ZIP"), Str(files / "E.ZIP"), how, aside, duplicate), 0u);
  EXPECT_FALSE(duplicate);
  EXPECT_TRUE(aside.renamed);
  EXPECT_FALSE(aside.stopped);
  std::vector<APIRET> codes;
  SettleMoves(codes);
  EXPECT_EQ(codes, std::vector<APIRET>{0u});
  EXPECT_EQ(ReadFile(files / "E.ZIP"), "new");
  EXPECT_EQ(ReadFile(files / "E.ZI1"), "old");
  EXPECT_TRUE(ListDir(in.path).empty());
}

TEST_P(MoveAsideTest, GroupTakesKilledRunsCopy) {
  WriteFile(in / "F.ZIP", "same");
  WriteFile(files / "F.ZIP", "same");
  const struct timespec t[2] = {{1700000000, 0}, {1700000000, 0}};
  utimensat(AT_FDCWD, (in / "F.ZIP").c_str(), t, 0);
  utimensat(AT_FDCWD, (files / "F.ZIP").c_str(), t, 0);
  GroupSettling how;
  how.settle = [](const Str&) -> APIRET { return NO_ERROR; };
  MovedAside aside;
  bool duplicate = false;
  ASSERT_EQ(GroupMoveAside(Str(in / "F.ZIP"), Str(files / "F.ZIP"), how, aside, duplicate), 0u);
  EXPECT_TRUE(duplicate);
  EXPECT_FALSE(aside.renamed);
  std::vector<APIRET> codes;
  SettleMoves(codes);
  EXPECT_EQ(ListDir(files.path), std::vector<std::string>{"F.ZIP"});
  EXPECT_TRUE(ListDir(in.path).empty());
}

// While a walk moves files into the file directory, whose listing follows the
// moves, another program takes names and drops one: a name taken in the exact spelling is met by the never-replacing rename
// and its newcomer renamed aside, one in another case gets a second spelling or is renamed
// aside, a file gone meanwhile is no obstacle; nothing is lost or replaced.
TEST_P(MoveAsideTest, OutsideChangesWhileListingIsKept) {
  WriteFile(files / "GONE.ZIP", "gone");
  HeldDirs held = BeginMovesInto(Str(files.path));
  for (const char* n : {"K1.ZIP", "K2.ZIP", "K3.ZIP"}) {
    WriteFile(in / n, n);
    MovedAside aside;
    ASSERT_EQ(MoveAside(Str(in / n), Str(files / n), aside, &held), 0u) << n;
  }
  // The other program, between two moves; each case twice, so that the
  // listing read afresh after the first is kept again for the second.
  const struct {
    std::string outside, received;
  } cases[] = {{"X.ZIP", "X.ZIP"}, {"y.zip", "Y.ZIP"}, {"X2.ZIP", "X2.ZIP"}, {"y2.zip", "Y2.ZIP"}};
  std::size_t expected = 4;  // GONE.ZIP is removed below
  unlink((files / "GONE.ZIP").c_str());
  WriteFile(in / "GONE.ZIP", "new gone");
  {
    MovedAside aside;
    ASSERT_EQ(MoveAside(Str(in / "GONE.ZIP"), Str(files / "GONE.ZIP"), aside, &held), 0u);
    EXPECT_EQ(ReadFile(files / "GONE.ZIP"), "new gone");
  }
  for (const auto& c : cases) {
    WriteFile(files / c.outside, "theirs");
    WriteFile(in / c.received, "ours");
    MovedAside aside;
    ASSERT_EQ(MoveAside(Str(in / c.received), Str(files / c.received), aside, &held), 0u) << c.received;
    EXPECT_EQ(ReadFile(files / c.received), "ours") << c.received;
    if (c.outside == c.received) {
      EXPECT_TRUE(aside.renamed) << c.received;
    }
    if (aside.renamed) {
      EXPECT_EQ(ReadFile(aside.older.str()), "theirs") << c.received;
    } else {
      EXPECT_EQ(ReadFile(files / c.outside), "theirs") << c.received;
    }
    expected += 2;
  }
  EndMovesInto(held);
  EXPECT_EQ(ListDir(files.path).size(), expected);
  EXPECT_TRUE(ListDir(in.path).empty());
}

// The file directory renamed away and another put in its place during the
// walk: moves go on into the directory that was opened until its listing is
// read again (after a change there failed), then into the one now at the path.
// Nothing is lost, replaced or doubled.
TEST_P(MoveAsideTest, FileDirectoryReplacedDuringWalk) {
  const std::string old = files.path + ".old";
  HeldDirs held = BeginMovesInto(Str(files.path), Str(in.path));
  WriteFile(in / "K1.ZIP", "k1");
  MovedAside aside;
  ASSERT_EQ(MoveAside(Str(in / "K1.ZIP"), Str(files / "K1.ZIP"), aside, &held), 0u);
  ASSERT_EQ(rename(files.path.c_str(), old.c_str()), 0);
  testing_support::MakeDir(files.path);
  WriteFile(in / "K2.ZIP", "k2");
  ASSERT_EQ(MoveAside(Str(in / "K2.ZIP"), Str(files / "K2.ZIP"), aside, &held), 0u);
  // Another program takes the next name where the moves go: the failed
  // rename has the listing read, and the move lands at the path.
  WriteFile(old + "/K3.ZIP", "theirs");
  WriteFile(files / "K3.ZIP", "theirs too");
  WriteFile(in / "K3.ZIP", "k3");
  ASSERT_EQ(MoveAside(Str(in / "K3.ZIP"), Str(files / "K3.ZIP"), aside, &held), 0u);
  EXPECT_EQ(ReadFile(files / "K3.ZIP"), "k3");
  WriteFile(in / "K4.ZIP", "k4");
  ASSERT_EQ(MoveAside(Str(in / "K4.ZIP"), Str(files / "K4.ZIP"), aside, &held), 0u);
  EndMovesInto(held);
  EXPECT_EQ(ReadFile(files / "K4.ZIP"), "k4");
  EXPECT_EQ(ReadFile(old + "/K3.ZIP"), "theirs");
  EXPECT_TRUE(ListDir(in.path).empty());
  // Every file once, in one directory or the other.
  std::vector<std::string> all;
  for (const std::string& d : {old, files.path}) {
    for (const std::string& n : ListDir(d)) all.push_back(ReadFile(d + "/" + n));
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"k1", "k2", "k3", "k4", "theirs", "theirs too"}));
  for (const std::string& n : ListDir(old)) unlink((old + "/" + n).c_str());
  rmdir(old.c_str());
}

// A walk begun again over the same paths, without the last one ended, and
// both directories removed and made anew meanwhile (as a harness that runs
// sortings one after another does): the new walk moves between the
// directories now at the paths, never through what the last one held.
TEST_P(MoveAsideTest, WalkBegunAgainOpensDirectoriesAnew) {
  HeldDirs held = BeginMovesInto(Str(files.path), Str(in.path));
  WriteFile(in / "K1.ZIP", "k1");
  MovedAside aside;
  ASSERT_EQ(MoveAside(Str(in / "K1.ZIP"), Str(files / "K1.ZIP"), aside, &held), 0u);
  for (const TempDir* d : {&in, &files}) {
    for (const std::string& n : ListDir(d->path)) unlink((d->path + "/" + n).c_str());
    ASSERT_EQ(rmdir(d->path.c_str()), 0);
    testing_support::MakeDir(d->path);
  }
  ForgetDirectoryListings();
  held = BeginMovesInto(Str(files.path), Str(in.path));
  WriteFile(files / "K2.ZIP", "old k2");
  WriteFile(in / "K2.ZIP", "k2");
  ASSERT_EQ(MoveAside(Str(in / "K2.ZIP"), Str(files / "K2.ZIP"), aside, &held), 0u);
  EndMovesInto(held);
  EXPECT_TRUE(aside.renamed);
  EXPECT_EQ(ReadFile(files / "K2.ZIP"), "k2");
  EXPECT_EQ(ReadFile(files / "K2.ZI1"), "old k2");
  EXPECT_TRUE(ListDir(in.path).empty());
}

// The directories a walk holds serve only the operations handed its record.
// With the file directory renamed away and another put in its place, a
// removal handed no record goes by its path: it finds nothing in the
// directory now there and leaves the file in the one the walk opened.
TEST_P(MoveAsideTest, OperationWithoutTheRecordGoesByPath) {
  const std::string old = files.path + ".old";
  WriteFile(files / "X.ZIP", "x");
  HeldDirs held = BeginMovesInto(Str(files.path), Str(in.path));
  ASSERT_EQ(rename(files.path.c_str(), old.c_str()), 0);
  testing_support::MakeDir(files.path);
  EXPECT_EQ(DeleteFile(Str(files / "X.ZIP")), ERROR_FILE_NOT_FOUND);
  EndMovesInto(held);
  EXPECT_EQ(ReadFile(old + "/X.ZIP"), "x");
  unlink((old + "/X.ZIP").c_str());
  rmdir(old.c_str());
}

// Resends, names in another letter case and an older file that cannot take
// its next name, by rename and by copy in a group alike.
TEST_P(MoveAsideTest, ResendsOtherCasesAndNamesThatCannotCount) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> older;  // in the file directory
    std::string received, body;
    APIRET rc;
    bool renamed, duplicate;
    std::vector<std::pair<std::string, std::string>> after;  // the file directory then
  };
  for (const bool group : {false, true}) {
    for (int k = 0; k < 4; ++k) {
      TempDir i, f;
      const std::string longName(253 - f.path.size(), 'N');  // its ".001" would not fit
      const Case cases[] = {
          {"resend", {{"R.ZIP", "same"}}, "R.ZIP", "same", 0, false, true, {{"R.ZIP", "same"}}},
          {"same size", {{"S.ZIP", "samf"}}, "S.ZIP", "same", 0, true, false, {{"S.ZI1", "samf"}, {"S.ZIP", "same"}}},
          {"other cases",
           {{"README.TXT", "upper"}, {"readme.txt", "lower"}},
           "README.TXT",
           "new",
           0,
           true,
           false,
           {{"README.TX1", "upper"}, {"README.TXT", "new"}, {"readme.txt", "lower"}}},
          {"next name too long",
           {{longName, "old"}},
           longName,
           "new",
           ERROR_FILENAME_EXCED_RANGE,
           false,
           false,
           {{longName, "old"}}},
      };
      const Case& c = cases[k];
      SCOPED_TRACE(std::string(c.what) + (group ? " (group)" : ""));
      for (const auto& [n, b] : c.older) WriteFile(f / n, b);
      WriteFile(i / c.received, c.body);
      // A resend is told by its bytes, whatever its time.
      const timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
      for (const auto& [n, b] : c.older) ASSERT_EQ(utimensat(AT_FDCWD, (f / n).c_str(), old, 0), 0);
      const Str source(i / c.received), target(f / c.received);
      MovedAside aside;
      APIRET rc = 0;
      bool duplicate = false;  // what a killed run left (GroupTakesKilledRunsCopy)
      if (group) {
        GroupSettling how;
        how.settle = [](const Str&) -> APIRET { return NO_ERROR; };
        rc = GroupMoveAside(source, target, how, aside, duplicate);
        std::vector<APIRET> codes;
        SettleMoves(codes);
      } else {
        rc = MoveAside(source, target, aside);
      }
      EXPECT_EQ(rc, c.rc);
      EXPECT_EQ(aside.renamed, c.renamed);
      EXPECT_EQ(aside.duplicate || duplicate, c.duplicate);
      std::vector<std::pair<std::string, std::string>> now;
      for (const std::string& n : ListDir(f.path)) now.emplace_back(n, ReadFile(f / n));
      EXPECT_EQ(now, c.after);
      EXPECT_EQ(ListDir(i.path).empty(), c.rc == 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cache, MoveAsideTest, ::testing::Bool());

}  // namespace
