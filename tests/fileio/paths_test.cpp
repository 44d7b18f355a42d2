/*
 * Checks path functions in two groups. The first works on text alone: tables of inputs and
 * expected results for joining, splitting, stripping, drive numbers and counting up, plus the mark
 * that a text too long for Str carries. The second runs on a fixture that maps three drive letters
 * into a temporary tree, so that expansion, directory changes, file lookup and the program
 * directory meet real host directories. Those tests change the environment and the working
 * directory of the whole process, so a changed variable needs its reload call before the next
 * check, and TearDown puts the state back.
 */
#include "fileio/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/curdir.h"
#include "platform/drives.h"
#include "platform/hostpath.h"
#include "support/platformsupport.h"
#include "support/testsupport.h"

namespace {

using testing_support::Cwd;
using testing_support::MakeDir;
using testing_support::RealPath;
using testing_support::ReloadDrives;
using testing_support::SavedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// A separator goes in only when a name or extension follows and the directory is neither empty nor
// ends in a separator or colon; after "C:" it would turn a drive-relative path into one from the
// root. It is "/" only if the directory has slashes and no backslash.
TEST(JoinPath, Cases) {
  struct Case {
    const char *dir, *name, *ext, *result;
  } cases[] = {
      {"C:\\XP\\", "XP", ".EXE", "C:\\XP\\XP.EXE"},
      {"C:\\XP", "XP", ".EXE", "C:\\XP\\XP.EXE"},
      {"C:", "FILE", "", "C:FILE"},
      {"", "REQUEST", ".DAT", "REQUEST.DAT"},
      {"C:\\DIR", "", "", "C:\\DIR"},
      {"C:\\", "BT", ".EXE", "C:\\BT.EXE"},
      {"\\", "A", ".B", "\\A.B"},
      {"C:\\MAIL\\\\", "A", "", "C:\\MAIL\\A"},  // one separator removed, the other kept
      {"DIR", "NAME", "EXT", "DIR\\NAMEEXT"},    // no dot is added
      {"C:\\DIR", "", ".EXT", "C:\\DIR\\.EXT"},
      // Linux form: the directory's own separator.
      {"/home/p/xp", "XP", ".EXE", "/home/p/xp/XP.EXE"},
      {"/home/p/xp/", "XP", ".EXE", "/home/p/xp/XP.EXE"},
      {"/", "BT", ".EXE", "/BT.EXE"},
      {"C:/XP", "A", "", "C:/XP/A"},
      {"C:\\XP/sub", "A", "", "C:\\XP/sub\\A"},  // both kinds: backslash
      {"xp", "A", "", "xp\\A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinPath(c.dir, c.name, c.ext).str(), c.result) << c.dir << " + " << c.name << " + " << c.ext;
  }
}

// At most one separator goes, of either kind, and a root keeps its own: "C:\" cut to "C:" would
// mean the drive's current directory instead.
TEST(StripTrailingBackslash, Cases) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"C:\\", "C:\\"},   {"\\", "\\"},         {"", ""},
      {"C:\\MAIL\\", "C:\\MAIL"}, {"C:\\MAIL", "C:\\MAIL"}, {"C:\\MAIL\\\\", "C:\\MAIL\\"},
      {"A\\", "A"},       {"C:", "C:"},         {"/home/p/xp/", "/home/p/xp"},
      {"/", "/"},         {"C:/", "C:/"},       {"//", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripTrailingBackslash(c.in).str(), c.out) << c.in;
}

// The name starts behind the last separator or colon, and the extension at the last dot after
// that, so the dot in DIR.X does not count. ".PROFILE" is therefore all extension. The directory
// drops its final separator unless it is a root.
TEST(SplitPath, Cases) {
  struct Case {
    const char *path, *dir, *name, *ext;
  } cases[] = {
      {"C:\\XP\\FILES\\BIG.TAR.GZ", "C:\\XP\\FILES", "BIG.TAR", ".GZ"},
      {"C:\\README", "C:\\", "README", ""},
      {"C:NAME.TXT", "C:", "NAME", ".TXT"},
      {"\\NAME", "\\", "NAME", ""},
      {".PROFILE", "", "", ".PROFILE"},
      {"NAME.", "", "NAME", "."},
      {"C:\\DIR\\", "C:\\DIR", "", ""},
      {"NAME", "", "NAME", ""},
      {"", "", "", ""},
      {"C:\\DIR.X\\NAME", "C:\\DIR.X", "NAME", ""},
      {"/home/p/xp/XP.EXE", "/home/p/xp", "XP", ".EXE"},
      {"/XP.EXE", "/", "XP", ".EXE"},
      {"C:/README", "C:/", "README", ""},
      {"dir/sub\\f.x", "dir/sub", "f", ".x"},
  };
  for (const Case& c : cases) {
    // Filled beforehand, so that a part which SplitPath leaves unwritten shows up where "" is
    // expected.
    Str d = "junk", n = "junk", e = "junk";
    SplitPath(c.path, d, n, e);
    EXPECT_EQ(d.str(), c.dir) << c.path;
    EXPECT_EQ(n.str(), c.name) << c.path;
    EXPECT_EQ(e.str(), c.ext) << c.path;
    EXPECT_EQ(ExtractDir(c.path).str(), c.dir);
    EXPECT_EQ(ExtractExt(c.path).str(), c.ext);
    EXPECT_EQ(ExtractFileName(c.path).str(), std::string(c.name) + c.ext);
  }
}

// The result is 1 to 26 for a letter of either case with a colon right behind it at the very
// start, else 0.
TEST(DriveOfPath, Cases) {
  struct Case {
    const char* path;
    int drive;
  } cases[] = {{"d:\\X", 4}, {"D:\\X", 4}, {"\\X", 0}, {"A:", 1}, {"z:x", 26}, {"Z:", 26},
               {"1:\\X", 0}, {"@:", 0},    {"C", 0},   {"", 0},   {"/c:/x", 0}};
  for (const Case& c : cases) EXPECT_EQ(DriveOfPath(c.path), c.drive) << c.path;
}

// Counting runs from the last character to the left: a 9 becomes 0 and carries, another digit goes
// up by one, and anything else is overwritten with 1. So ".TX9" gives ".T10", and ".999" loses its
// dot to become "1000". True means that the carry ran off the front, as it does at once for an
// empty text.
TEST(CountUpDecimal, Cases) {
  struct Case {
    const char *in, *out;
    bool overflow;
  } cases[] = {
      {".000", ".001", false}, {".TXT", ".TX1", false}, {".TX9", ".T10", false}, {".999", "1000", false},
      {"999", "000", true},    {"", "", true},          {"0", "1", false},       {"A19", "A20", false},
      {"9", "0", true},        {"X", "1", false},
  };
  for (const Case& c : cases) {
    Str s = c.in;
    EXPECT_EQ(CountUpDecimal(s), c.overflow) << c.in;
    EXPECT_EQ(s.str(), c.out) << c.in;
  }
}

// 250 + 1 + 4 + 4 makes 259 characters, over the limit of 255, while 240 gives 249 and fits. Parts
// taken from a cut text inherit the mark even when short, since they may not be the real ones.
TEST(PathText, CutTextsStayCut) {
  Str longDir(std::string(250, 'd'));
  Str joined = JoinPath(longDir, "NAME", ".EXT");
  EXPECT_TRUE(joined.cut());
  EXPECT_EQ(joined.size(), 255u);
  Str d, n, e;
  SplitPath(joined, d, n, e);
  EXPECT_TRUE(d.cut());
  EXPECT_TRUE(n.cut());
  EXPECT_TRUE(e.cut());
  EXPECT_TRUE(StripTrailingBackslash(joined).cut());
  EXPECT_TRUE(ExtractFileName(joined).cut());
  EXPECT_FALSE(JoinPath(Str(std::string(240, 'd')), "NAME", ".EXT").cut());
}

// Drives C, D and E mapped into a temporary directory; the environment and the
// working directory are given back after each test.
class PathsOnDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCwd_ = Cwd();
    // Later checks compare Cwd() with root_ plus a suffix, so symbolic links in the temporary path
    // are resolved first.
    root_ = RealPath(tmp_.path);
    // Parents stand before their children, so each directory is made inside one that exists.
    for (const char* d : {"/c", "/c/X", "/d", "/d/WORK", "/d/WORK/SUB", "/d/MAIL", "/e", "/e/in"}) MakeDir(root_ + d);
    setenv("RUVANE_DRIVE_C", (root_ + "/c").c_str(), 1);
    setenv("RUVANE_DRIVE_D", (root_ + "/d").c_str(), 1);
    setenv("RUVANE_DRIVE_E", (root_ + "/e").c_str(), 1);
    ReloadDrives();
  }
  // The variables are restored before the two calls that read them again. The working directory
  // leaves the tree first, because tmp_ is destroyed only after this method.
  void TearDown() override {
    ASSERT_EQ(chdir(savedCwd_.c_str()), 0);
    saved_.Restore();
    ReloadDrives();
    InitProgramDir();
  }
  // A failed assertion returns from this helper only; the calling test goes on in the old
  // directory with the failure recorded.
  void Go(const std::string& rel) { ASSERT_EQ(chdir((root_ + rel).c_str()), 0) << rel; }

  TempDir tmp_;
  std::string root_;
  std::string savedCwd_;
  // Built with the fixture, before SetUp overwrites the variables, so it holds the values from
  // outside.
  SavedEnv saved_{{"RUVANE_DRIVE_C", "RUVANE_DRIVE_D", "RUVANE_DRIVE_E", "RUVANE_HOME"}};
};

// Expansion is done on the text: ".." stays in the result and the files need not exist. A missing
// drive or directory is filled in from the current one, the drive letter comes out in lower case,
// and server paths and host-absolute paths pass unchanged.
TEST_F(PathsOnDrives, ExpandPath) {
  Go("/d/WORK");
  struct Case {
    const char *path, *full;
  } cases[] = {
      {"C:\\X\\Y.Z", "c:\\X\\Y.Z"},
      {"Y.Z", "d:\\WORK\\Y.Z"},
      {"SUB\\Y.Z", "d:\\WORK\\SUB\\Y.Z"},
      {"..\\Y.Z", "d:\\WORK\\..\\Y.Z"},
      {"", "d:\\WORK"},
      {"\\Y.Z", "d:\\Y.Z"},
      {"\\\\SERVER\\SHARE\\Y.Z", "\\\\SERVER\\SHARE\\Y.Z"},
      {"/home/p/xp/XP.EXE", "/home/p/xp/XP.EXE"},
      {"e:y.z", "e:\\y.z"},  // E is still at its root
      {"D:", "d:\\WORK"},
      {"d:\\", "d:\\"},
      {"C:/X/Y.Z", "c:/X/Y.Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandPath(c.path).str(), c.full) << c.path;
  Go("/d");
  EXPECT_EQ(ExpandPath("Y.Z").str(), "d:\\Y.Z");
  // Each drive has a current directory of its own, so a path with only "E:" in front now lands in
  // \in, not in the root as in the table.
  ASSERT_EQ(DosSetCurrentDir("E:\\in"), NO_ERROR);
  EXPECT_EQ(ExpandPath("E:Y.Z").str(), "e:\\in\\Y.Z");
}

// Here no drive holds the working directory, so a relative path becomes a host path with slashes,
// and "\Y.Z" stays as it is for want of a drive.
TEST_F(PathsOnDrives, ExpandPathOffAllDrives) {
  MakeDir(root_ + "/off");
  Go("/off");
  EXPECT_EQ(ExpandPath("Y.Z").str(), root_ + "/off/Y.Z");
  EXPECT_EQ(ExpandPath("SUB\\Y.Z").str(), root_ + "/off/SUB/Y.Z");
  EXPECT_EQ(ExpandPath("\\Y.Z").str(), "\\Y.Z");
  EXPECT_EQ(ExpandPath("D:Y.Z").str(), "d:\\Y.Z");
}

TEST_F(PathsOnDrives, GetCurDirAndChangeDir) {
  Go("/c");
  Str dir;
  EXPECT_EQ(GetCurDir(dir), NO_ERROR);
  EXPECT_EQ(dir.str(), "c:\\");
  Str saved = dir;

  EXPECT_EQ(ChangeDir("D:\\MAIL"), NO_ERROR);
  EXPECT_EQ(Cwd(), root_ + "/d/MAIL");
  EXPECT_EQ(GetCurDir(dir), NO_ERROR);
  EXPECT_EQ(dir.str(), "d:\\MAIL");

  EXPECT_EQ(ChangeDir("WORK"), ERROR_PATH_NOT_FOUND);  // relative to D:\MAIL
  EXPECT_EQ(ChangeDir("..\\work\\sub"), NO_ERROR);     // found regardless of case
  EXPECT_EQ(Cwd(), root_ + "/d/WORK/SUB");
  EXPECT_EQ(GetCurDir(dir), NO_ERROR);
  EXPECT_EQ(dir.str(), "d:\\WORK\\SUB");

  // The saved text carries the drive, so restoring it restores the drive.
  EXPECT_EQ(ChangeDir(saved), NO_ERROR);
  EXPECT_EQ(Cwd(), root_ + "/c");
  EXPECT_EQ(ChangeDir("Q:\\"), ERROR_INVALID_DRIVE);
  EXPECT_EQ(Cwd(), root_ + "/c");
  // A failed change still makes the named drive current.
  EXPECT_EQ(ChangeDir("D:\\NOTHERE"), ERROR_PATH_NOT_FOUND);
  // D still remembers \WORK\SUB from the earlier change, so the process lands there and not in D's
  // root.
  EXPECT_EQ(Cwd(), root_ + "/d/WORK/SUB");
}

// With no drive to name, GetCurDir gives the host path, and ChangeDir must accept that text for
// saving and restoring to work.
TEST_F(PathsOnDrives, CurrentDirectoryOffAllDrivesIsRestored) {
  MakeDir(root_ + "/off");
  Go("/off");
  Str dir;
  EXPECT_EQ(GetCurDir(dir), NO_ERROR);
  EXPECT_EQ(dir.str(), root_ + "/off");
  EXPECT_EQ(ChangeDir("D:\\WORK"), NO_ERROR);
  EXPECT_EQ(Cwd(), root_ + "/d/WORK");
  EXPECT_EQ(ChangeDir(dir), NO_ERROR);
  EXPECT_EQ(Cwd(), root_ + "/off");
}

TEST_F(PathsOnDrives, FileExists) {
  WriteFile(root_ + "/d/WORK/.hidden", "");
  WriteFile(root_ + "/d/WORK/0001abcd.clo", "");
  Go("/d/WORK");
  EXPECT_EQ(FileExists("D:\\WORK\\.hidden"), NO_ERROR);
  EXPECT_EQ(FileExists(".HIDDEN"), NO_ERROR);
  EXPECT_EQ(FileExists("D:\\WORK\\*.CLO"), NO_ERROR);
  EXPECT_EQ(FileExists("0001ABCD.CLO"), NO_ERROR);
  EXPECT_EQ(FileExists(Str(root_ + "/d/WORK/0001abcd.clo")), NO_ERROR);
  EXPECT_NE(FileExists("D:\\WORK\\SUB"), NO_ERROR);  // a directory
  EXPECT_NE(FileExists("D:\\WORK\\MISSING.TXT"), NO_ERROR);
  // The code tells a missing file in an existing directory from a missing directory, which the
  // next check expects as ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(FileExists("D:\\WORK\\MISSING.TXT"), ERROR_NO_MORE_FILES);
  EXPECT_EQ(FileExists("D:\\NODIR\\X"), ERROR_PATH_NOT_FOUND);
}

TEST_F(PathsOnDrives, ProgramDir) {
  unsetenv("RUVANE_HOME");
  InitProgramDir();
  std::string exe = RealPath("/proc/self/exe");
  EXPECT_EQ(ProgramDir().str(), exe.substr(0, exe.rfind('/')));

  struct Case {
    const char *home, *dir;
  } cases[] = {
      {"/home/p/ruvane/", "/home/p/ruvane"},
      {"/", "/"},
      {"D:\\TOOLS\\", "d:\\TOOLS"},
      {"C:\\", "c:\\"},
  };
  for (const Case& c : cases) {
    setenv("RUVANE_HOME", c.home, 1);
    // ProgramDir() returns what the last InitProgramDir() worked out, so each new value needs this
    // call.
    InitProgramDir();
    EXPECT_EQ(ProgramDir().str(), c.dir) << c.home;
  }
  // A relative directory is fixed when the program starts.
  Go("/d/WORK");
  setenv("RUVANE_HOME", "SUB", 1);
  InitProgramDir();
  Go("/c");
  EXPECT_EQ(ProgramDir().str(), "d:\\WORK\\SUB");
}

}  // namespace
