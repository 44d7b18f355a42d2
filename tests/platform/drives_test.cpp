/*
 * Checks how drive letters map onto host directories, and how the current drive and the directory
 * kept for each drive follow the working directory of the process. A test begins with an emptied
 * set of drive variables, adds drives with Map, then moves about with chdir or with the Dos calls
 * and compares what Cwd, Disk and Dir report. Drive table, environment and working directory
 * belong to the whole process, so each test has to hand them back before the next one starts.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/curdir.h"
#include "platform/hostpath.h"
#include "support/platformsupport.h"
#include "support/testsupport.h"

namespace {

using testing_support::Cwd;
using testing_support::DriveVariables;
using testing_support::MakeDir;
using testing_support::RealPath;
using testing_support::ReloadDrives;
using testing_support::SavedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// A clean drive table (only C at "/") and the working directory given back
// after each test.
class Drives : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCwd_ = Cwd();
    for (const std::string& name : DriveVariables()) unsetenv(name.c_str());
    // Links are resolved here, because paths built from root_ are compared with the working
    // directory, which the system reports without symbolic links.
    root_ = RealPath(tmp_.path);
    ReloadDrives();
  }
  void TearDown() override {
    // TearDown runs before the members are destroyed, so the process has left the temporary
    // directory by the time tmp_ goes.
    ASSERT_EQ(chdir(savedCwd_.c_str()), 0);
    // The variables come back first, since the reload builds the table from them.
    saved_.Restore();
    ReloadDrives();
  }
  // Variables set by earlier calls stay set, so mapping D and then E leaves both drives in the
  // table.
  void Map(char letter, const std::string& dir) {
    setenv((std::string("RUVANE_DRIVE_") + letter).c_str(), dir.c_str(), 1);
    InitDrives();
  }
  // Disk 1 is A, and 0 means the current drive. The text has no drive letter and no leading
  // backslash, so a root gives "". On success cb must come back as the length without the NUL.
  std::string Dir(ULONG disk, APIRET* rc = nullptr) {
    char buf[256] = {};
    ULONG cb = sizeof buf;
    APIRET r = DosQueryCurrentDir(disk, buf, &cb);
    if (rc) *rc = r;
    EXPECT_EQ(cb, std::string(buf).size());
    return buf;
  }
  ULONG Disk() {
    // 99 is no drive number, so a call that leaves d untouched cannot pass for a real answer.
    ULONG d = 99, logical = 0;
    EXPECT_EQ(DosQueryCurrentDisk(&d, &logical), NO_ERROR);
    return d;
  }

  TempDir tmp_;
  std::string root_;
  std::string savedCwd_;
  SavedEnv saved_{DriveVariables()};
};

TEST_F(Drives, MappingComesFromTheEnvironment) {
  EXPECT_EQ(DriveHostRoot(3), "/");
  EXPECT_EQ(DriveHostRoot(4), "");
  MakeDir(root_ + "/d");
  MakeDir(root_ + "/c");
  setenv("RUVANE_DRIVE_D", (root_ + "/d/").c_str(), 1);  // trailing "/" is dropped
  setenv("RUVANE_DRIVE_E", "", 1);                       // empty: not mapped
  setenv("RUVANE_DRIVE_C", (root_ + "/c").c_str(), 1);
  InitDrives();
  EXPECT_EQ(DriveHostRoot(4), root_ + "/d");
  EXPECT_EQ(DriveHostRoot(5), "");
  EXPECT_EQ(DriveHostRoot(3), root_ + "/c");
  ULONG d = 0, logical = 0;
  DosQueryCurrentDisk(&d, &logical);
  // Bit 0 stands for A, so C and D give 4 + 8 = 12. E has an empty variable and sets no bit.
  EXPECT_EQ(logical, (1u << 2) | (1u << 3));
}

TEST_F(Drives, UnmappedDriveIsInvalid) {
  char buf[256];
  ULONG cb = sizeof buf;
  EXPECT_EQ(DosQueryCurrentDir(5, buf, &cb), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosSetDefaultDisk(5), ERROR_INVALID_DRIVE);
  // Setting the default drive takes 1 to 26 only. 0 is refused here, although DosQueryCurrentDir
  // accepts it as the current drive.
  EXPECT_EQ(DosSetDefaultDisk(0), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosSetDefaultDisk(27), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosSetCurrentDir("E:\\X"), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosSetCurrentDir("1:\\X"), ERROR_INVALID_DRIVE);
}

TEST_F(Drives, CurrentDriveIsTheLongestMatch) {
  MakeDir(root_ + "/d");
  MakeDir(root_ + "/d/work");
  MakeDir(root_ + "/d/work/sub");
  MakeDir(root_ + "/dd");
  // C at "/" also contains these directories, so D wins only by its longer root.
  Map('D', root_ + "/d");
  ASSERT_EQ(chdir((root_ + "/d/work/sub").c_str()), 0);
  EXPECT_EQ(Disk(), 4u);
  EXPECT_EQ(Dir(0), "work\\sub");
  EXPECT_EQ(Dir(4), "work\\sub");
  ASSERT_EQ(chdir((root_ + "/d").c_str()), 0);
  EXPECT_EQ(Dir(0), "");
  // A sibling whose name merely begins with the drive's directory is not on it.
  ASSERT_EQ(chdir((root_ + "/dd").c_str()), 0);
  EXPECT_EQ(Disk(), 3u);
  // The root of C is "/", so its directory is the host path without the first slash and with
  // backslashes: "/tmp/x/dd" becomes "tmp\x\dd".
  std::string expect = (root_ + "/dd").substr(1);
  for (char& c : expect) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(Dir(0), expect);
}

TEST_F(Drives, EachDriveKeepsItsOwnCurrentDirectory) {
  for (const char* d : {"/d", "/d/work", "/e", "/e/mail"}) MakeDir(root_ + d);
  Map('D', root_ + "/d");
  Map('E', root_ + "/e");
  ASSERT_EQ(chdir((root_ + "/d").c_str()), 0);
  EXPECT_EQ(DosSetCurrentDir("work"), NO_ERROR);  // relative, current drive
  EXPECT_EQ(Cwd(), root_ + "/d/work");
  EXPECT_EQ(Dir(5), "");                          // starts at the root
  EXPECT_EQ(DosSetCurrentDir("E:\\MAIL"), NO_ERROR);  // found regardless of case
  EXPECT_EQ(Cwd(), root_ + "/d/work");            // another drive: only remembered
  EXPECT_EQ(Dir(5), "mail");
  EXPECT_EQ(Disk(), 4u);

  EXPECT_EQ(DosSetDefaultDisk(5), NO_ERROR);
  EXPECT_EQ(Cwd(), root_ + "/e/mail");
  EXPECT_EQ(Disk(), 5u);
  EXPECT_EQ(Dir(4), "work");  // D remembers where it was left
  EXPECT_EQ(DosSetDefaultDisk(4), NO_ERROR);
  EXPECT_EQ(Cwd(), root_ + "/d/work");
  EXPECT_EQ(Dir(5), "mail");
}

TEST_F(Drives, SettingAMissingDirectoryFails) {
  MakeDir(root_ + "/d");
  WriteFile(root_ + "/d/file", "x");
  Map('D', root_ + "/d");
  ASSERT_EQ(chdir((root_ + "/d").c_str()), 0);
  EXPECT_EQ(DosSetCurrentDir("D:\\nothere"), ERROR_PATH_NOT_FOUND);
  // A regular file gets the same code as a missing directory.
  EXPECT_EQ(DosSetCurrentDir("D:\\file"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosSetCurrentDir("\\\\server\\share"), ERROR_BAD_NETPATH);
  EXPECT_EQ(Cwd(), root_ + "/d");
}

TEST_F(Drives, AnotherDrivesDirectoryMustLieOnIt) {
  for (const char* d : {"/d", "/e"}) MakeDir(root_ + d);
  Map('D', root_ + "/d");
  Map('E', root_ + "/e");
  ASSERT_EQ(chdir((root_ + "/d").c_str()), 0);
  // This leads to root_/d, which exists, so the failure comes from leaving E and not from a
  // missing directory.
  EXPECT_EQ(DosSetCurrentDir("E:\\..\\d"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(Dir(5), "");
}

TEST_F(Drives, TooSmallABufferIsReported) {
  MakeDir(root_ + "/d");
  MakeDir(root_ + "/d/work");
  Map('D', root_ + "/d");
  ASSERT_EQ(chdir((root_ + "/d/work").c_str()), 0);
  // One byte short: "work" has four characters and the NUL makes five.
  char buf[4];
  ULONG cb = sizeof buf;
  EXPECT_EQ(DosQueryCurrentDir(0, buf, &cb), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(cb, 5u);  // what it would need, with the NUL
  char big[5];
  cb = sizeof big;
  EXPECT_EQ(DosQueryCurrentDir(0, big, &cb), NO_ERROR);
  EXPECT_STREQ(big, "work");
}

TEST_F(Drives, WorkingDirectoryOnNoDrive) {
  for (const char* d : {"/c", "/other"}) MakeDir(root_ + d);
  // This moves C away from "/", so no drive contains root_/other and the current disk is 0.
  Map('C', root_ + "/c");
  ASSERT_EQ(chdir((root_ + "/other").c_str()), 0);
  EXPECT_EQ(Disk(), 0u);
  // The working directory in Linux form, which names it again.
  EXPECT_EQ(Dir(0), root_ + "/other");
  EXPECT_EQ(DosSetCurrentDir("C:\\"), NO_ERROR);  // only remembered
  EXPECT_EQ(Cwd(), root_ + "/other");
  EXPECT_EQ(DosSetDefaultDisk(3), NO_ERROR);
  EXPECT_EQ(Cwd(), root_ + "/c");
  // A Linux path always sets the working directory.
  EXPECT_EQ(DosSetCurrentDir(Str(root_ + "/other")), NO_ERROR);
  EXPECT_EQ(Cwd(), root_ + "/other");
}

}  // namespace
