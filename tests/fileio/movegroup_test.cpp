// Moves by copying in groups: the copies are named at once, the sources stay
// until the group is settled, and each file of a group stands or falls alone.

#include "fileio/movegroup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fileio/fileops.h"
#include "support/testsupport.h"

namespace {

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::MakeDir;
using testing_support::OtherFsDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Makes a file impossible to delete: immutable for root (whom permissions do
// not stop), else its directory read-only. Undone by the destructor.
struct Undeletable {
  std::string file, dir;
  bool immutable = false, ok = false;
  explicit Undeletable(const std::string& f) : file(f), dir(f.substr(0, f.rfind('/'))) {
    if (geteuid() == 0) {
      int fd = open(file.c_str(), O_RDONLY);
      int flags = 0;
      ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
      if (fd >= 0) close(fd);
      immutable = ok;
    } else {
      ok = chmod(dir.c_str(), 0555) == 0;
    }
  }
  ~Undeletable() {
    if (immutable) {
      int fd = open(file.c_str(), O_RDONLY);
      int flags = 0;
      if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) close(fd);
    } else if (ok) {
      chmod(dir.c_str(), 0755);
    }
  }
};

struct MoveGroupTest : ::testing::Test {
  TempDir in;
  OtherFsDir files{in.path};
  std::vector<APIRET> codes;
  void SetUp() override {
    if (files.path.empty()) GTEST_SKIP() << "no second file system";
  }
  void TearDown() override {
    // Never leave a group behind for the next test.
    if (!MoveGroupEmpty()) SettleMoves(codes);
  }
};

TEST_F(MoveGroupTest, CopiesAreNamedAtOnceSourcesGoOnlyWhenSettled) {
  EXPECT_TRUE(MoveCopies(Str(in / "A.ZIP"), Str(files / "A.ZIP")));
  const std::vector<std::string> names = {"A.ZIP", "B.ARJ", "C"};
  for (const std::string& n : names) {
    WriteFile(in / n, "data of " + n, 0640);
    ASSERT_EQ(GroupMove(Str(in / n), Str(files / n)), 0u) << n;
  }
  EXPECT_FALSE(MoveGroupEmpty());
  for (const std::string& n : names) {
    EXPECT_EQ(ReadFile(in / n), "data of " + n);
    EXPECT_EQ(ReadFile(files / n), "data of " + n);
  }
  SettleMoves(codes);
  EXPECT_EQ(codes, (std::vector<APIRET>{0, 0, 0}));
  EXPECT_TRUE(MoveGroupEmpty());
  EXPECT_TRUE(ListDir(in.path).empty());
  struct stat st;
  ASSERT_EQ(stat((files / "B.ARJ").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(MoveGroupTest, FailingCopyLeavesNothingAndTheGroupAsItWas) {
  WriteFile(in / "A", "a");
  ASSERT_EQ(GroupMove(Str(in / "A"), Str(files / "A")), 0u);
  WriteFile(in / "B", "b");
  WriteFile(files / "B", "older");
  EXPECT_EQ(GroupMove(Str(in / "B"), Str(files / "B")), ERROR_ACCESS_DENIED);  // never replaces
  EXPECT_EQ(GroupMove(Str(in / "GONE"), Str(files / "GONE")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadFile(files / "B"), "older");
  SettleMoves(codes);
  EXPECT_EQ(codes, std::vector<APIRET>{0});
  EXPECT_EQ(ListDir(in.path), std::vector<std::string>{"B"});
  EXPECT_EQ(ListDir(files.path), (std::vector<std::string>{"A", "B"}));
}

// Each file of a group stands alone: one whose source changed after its copy,
// one whose source cannot be deleted, and one whose source someone else took
// away meanwhile, among files that move as they should.
TEST_F(MoveGroupTest, EachFileOfAGroupStandsOrFallsAlone) {
  MakeDir(in / "ro");
  WriteFile(in / "OK1", "one");
  WriteFile(in / "CHANGED", "before");
  WriteFile(in / "ro/STUCK", "stuck");
  WriteFile(in / "TAKEN", "taken");
  WriteFile(in / "OK2", "two");
  for (const char* n : {"OK1", "CHANGED", "ro/STUCK", "TAKEN", "OK2"}) {
    const std::string base = std::string(n).substr(std::string(n).rfind('/') + 1);
    ASSERT_EQ(GroupMove(Str(in / n), Str(files / base)), 0u) << n;
  }
  WriteFile(in / "CHANGED", "after, and longer");
  ASSERT_EQ(unlink((in / "TAKEN").c_str()), 0);
  Undeletable stuck(in / "ro/STUCK");
  if (!stuck.ok) GTEST_SKIP() << "cannot make a file undeletable here";

  SettleMoves(codes);
  ASSERT_EQ(codes.size(), 5u);
  EXPECT_EQ(codes[0], 0u);
  EXPECT_EQ(codes[1], ERROR_SHARING_VIOLATION);
  EXPECT_NE(codes[2], 0u);
  EXPECT_EQ(codes[3], 0u);  // the copy is all there is of it: kept
  EXPECT_EQ(codes[4], 0u);
  EXPECT_EQ(ReadFile(in / "CHANGED"), "after, and longer");
  EXPECT_EQ(ReadFile(in / "ro/STUCK"), "stuck");
  EXPECT_EQ(ListDir(files.path), (std::vector<std::string>{"OK1", "OK2", "TAKEN"}));
  EXPECT_EQ(ReadFile(files / "TAKEN"), "taken");
  EXPECT_FALSE(Exists(in / "OK1"));
  EXPECT_FALSE(Exists(in / "OK2"));
}

// What a killed run left: the copy named, the source still there. Only a file
// that really is that copy is taken for it; anything else is an older file.
TEST_F(MoveGroupTest, ADuplicateIsSettledOnlyWhenItIsTheSameFile) {
  const std::string body(200000, 'q');
  auto place = [&](const std::string& name, const std::string& there, long mtime) {
    WriteFile(in / name, body);
    WriteFile(files / name, there);
    const timespec t[2] = {{mtime, 5}, {mtime, 123456789}};
    utimensat(AT_FDCWD, (in / name).c_str(), t, 0);
    utimensat(AT_FDCWD, (files / name).c_str(), t, 0);
  };
  std::string last = body;
  last.back() = 'r';
  place("SAME.ZIP", body, 1000000000);
  place("LASTBYTE.ZIP", last, 1000000000);        // same size and time, other bytes
  place("TIME.ZIP", body, 1000000000);
  const timespec later[2] = {{0, UTIME_OMIT}, {1000000000, 123456788}};
  utimensat(AT_FDCWD, (files / "TIME.ZIP").c_str(), later, 0);  // a nanosecond apart
  place("SHORT.ZIP", body.substr(1), 1000000000);
  WriteFile(in / "CASE.ZIP", body);
  ASSERT_EQ(rename((files / "SAME.ZIP").c_str(), (files / "same.zip").c_str()), 0);
  ASSERT_EQ(link((files / "same.zip").c_str(), (files / "SAME.ZIP").c_str()), 0);
  // CASE.ZIP: only the same bytes under another spelling.
  ASSERT_EQ(link((files / "same.zip").c_str(), (files / "case.zip").c_str()), 0);
  const timespec t[2] = {{1000000000, 5}, {1000000000, 123456789}};
  utimensat(AT_FDCWD, (in / "CASE.ZIP").c_str(), t, 0);

  for (const char* n : {"LASTBYTE.ZIP", "TIME.ZIP", "SHORT.ZIP", "CASE.ZIP"}) {
    EXPECT_FALSE(GroupSettledDuplicate(Str(in / n), Str(files / n))) << n;
  }
  EXPECT_TRUE(MoveGroupEmpty());
  EXPECT_TRUE(GroupSettledDuplicate(Str(in / "SAME.ZIP"), Str(files / "SAME.ZIP")));
  // A source and target that are one file are never a duplicate.
  TempDir one;
  WriteFile(one / "X", "x");
  EXPECT_FALSE(GroupSettledDuplicate(Str(one / "X"), Str(one / "X")));

  EXPECT_TRUE(Exists(in / "SAME.ZIP"));
  SettleMoves(codes);
  EXPECT_EQ(codes, std::vector<APIRET>{0});
  EXPECT_FALSE(Exists(in / "SAME.ZIP"));
  EXPECT_EQ(ReadFile(files / "SAME.ZIP"), body);
  for (const char* n : {"LASTBYTE.ZIP", "TIME.ZIP", "SHORT.ZIP", "CASE.ZIP"}) EXPECT_TRUE(Exists(in / n)) << n;
}

// A duplicate whose source cannot be removed stays in both places: the file in
// the target directory was not made by this run and is never removed by it.
TEST_F(MoveGroupTest, DuplicateWhoseSourceStaysIsLeftAlone) {
  MakeDir(in / "ro");
  WriteFile(in / "ro/D", "dup");
  WriteFile(files / "D", "dup");
  const timespec t[2] = {{7, 0}, {7, 0}};
  utimensat(AT_FDCWD, (in / "ro/D").c_str(), t, 0);
  utimensat(AT_FDCWD, (files / "D").c_str(), t, 0);
  ASSERT_TRUE(GroupSettledDuplicate(Str(in / "ro/D"), Str(files / "D")));
  Undeletable stuck(in / "ro/D");
  if (!stuck.ok) GTEST_SKIP() << "cannot make a file undeletable here";
  SettleMoves(codes);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_NE(codes[0], 0u);
  EXPECT_EQ(ReadFile(in / "ro/D"), "dup");
  EXPECT_EQ(ReadFile(files / "D"), "dup");
}

TEST_F(MoveGroupTest, BoundInCount) {
  for (std::size_t i = 0; i < kMoveGroupFiles; ++i) {
    const std::string n = "F" + std::to_string(i);
    WriteFile(in / n, n);
    EXPECT_FALSE(MoveGroupDue()) << i;
    ASSERT_EQ(GroupMove(Str(in / n), Str(files / n)), 0u);
  }
  EXPECT_TRUE(MoveGroupDue());
  SettleMoves(codes);
  EXPECT_EQ(codes, std::vector<APIRET>(kMoveGroupFiles, 0));
  EXPECT_FALSE(MoveGroupDue());
  EXPECT_EQ(ListDir(files.path).size(), kMoveGroupFiles);
}

TEST(MoveCopiesTest, SameFileSystemRenames) {
  TempDir a, b;
  WriteFile(a / "F", "f");
  EXPECT_FALSE(MoveCopies(Str(a / "F"), Str(b / "F")));
  EXPECT_FALSE(MoveCopies(Str(a / "F"), Str(a / "G")));
}

}  // namespace
