#include "fileio/fileops.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "fileio/paths.h"
#include "fileio/program.h"
#include "fileio/seenops.h"
#include "platform/drives.h"
#include "support/testsupport.h"

namespace {

using testing_support::Exists;
using testing_support::InChild;
using testing_support::ListDir;
using testing_support::MakeDir;
using testing_support::OtherFileSystem;
using testing_support::ReadFile;
using testing_support::SavedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// What the callbacks of ForEachFile saw.
std::vector<std::string> g_seen;
// Target directory for MoveAway, without a final slash; a global because a callback receives
// nothing but the path.
std::string g_moveTo;

// Returning 0 lets the walk go on.
APIRET Collect(const Str& path) {
  g_seen.push_back(path.str());
  return 0;
}
// Counts by the length of g_seen, so the walk must start with an empty list.
APIRET StopAtSecond(const Str& path) {
  g_seen.push_back(path.str());
  return g_seen.size() == 2 ? 3 : 0;
}
// Passes the result of the move on, so a failed move ends the walk with its own code.
APIRET MoveAway(const Str& path) {
  g_seen.push_back(path.str());
  return MoveFile(path, Str(g_moveTo + "/" + ExtractFileName(path).str()));
}

// A directory is listed in no fixed order, so results are sorted before they are compared. Works
// on a copy and leaves g_seen as it was.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Running out of entries is the normal end of a walk and has its own code. A missing directory
// must fail too, but the test leaves the code open.
TEST(ForEachFileTest, EmptyDirectoryNeverCallsBack) {
  TempDir t;
  g_seen.clear();
  EXPECT_EQ(ForEachFile(Str(t / "*.*"), 0x20, Collect), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_NE(ForEachFile(Str(t / "nodir/*.*"), 0x20, Collect), 0u);
  EXPECT_TRUE(g_seen.empty());
}

// The read-only file counts as ordinary; the dot file, the subdirectory, the file inside it and
// the FIFO do not.
TEST(ForEachFileTest, OnlyOrdinaryFilesWithTheirFullNames) {
  TempDir t;
  WriteFile(t / "A.PKT", "a");
  WriteFile(t / "B.ZIP", "b");
  WriteFile(t / "RO.TXT", "r", 0444);
  WriteFile(t / ".hidden", "h");
  MakeDir(t / "SUB");
  WriteFile(t / "SUB/INNER", "i");
  // A FIFO is neither a file nor a directory, so leaving out directories alone would not be
  // enough.
  ASSERT_EQ(mkfifo((t / "FIFO").c_str(), 0644), 0);
  g_seen.clear();
  EXPECT_EQ(ForEachFile(Str(t / "*.*"), 0x20, Collect), ERROR_NO_MORE_FILES);
  EXPECT_EQ(Sorted(g_seen), (std::vector<std::string>{t / "A.PKT", t / "B.ZIP", t / "RO.TXT"}));
}

TEST(ForEachFileTest, CallbackResultStopsTheWalk) {
  TempDir t;
  for (const char* n : {"1", "2", "3", "4"}) WriteFile(t / n, n);
  g_seen.clear();
  // The code 3 of the second call comes back unchanged, and the two other files are not visited,
  // whichever they are.
  EXPECT_EQ(ForEachFile(Str(t / "*.*"), 0x20, StopAtSecond), 3u);
  EXPECT_EQ(g_seen.size(), 2u);
}

// Each callback takes its entry out of the directory being read. No entry may be skipped or seen
// twice because of that: five files give five calls.
TEST(ForEachFileTest, CallbackMayMoveTheEntry) {
  TempDir t;
  MakeDir(t / "IN");
  MakeDir(t / "OUT");
  for (const char* n : {"A", "B", "C", "D", "E"}) WriteFile(t / "IN" + "/" + n, n);
  g_seen.clear();
  g_moveTo = t / "OUT";
  EXPECT_EQ(ForEachFile(Str(t / "IN/*.*"), 0x20, MoveAway), ERROR_NO_MORE_FILES);
  EXPECT_EQ(g_seen.size(), 5u);
  EXPECT_TRUE(ListDir(t / "IN").empty());
  EXPECT_EQ(ListDir(t / "OUT"), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
}

TEST(FindTest, FirstNextCloseOneEntryAtATime) {
  TempDir t;
  WriteFile(t / "00000001.CLO", "xyz");
  WriteFile(t / "OTHER.PKT", "");
  // Matches the pattern by name, but being a directory it must not become a second hit.
  MakeDir(t / "DIR.CLO");
  SearchRec rec;
  ASSERT_EQ(FindFirst(Str(t / "*.CLO"), 0x20, rec), 0u);
  EXPECT_EQ(rec.Name, "00000001.CLO");
  EXPECT_EQ(FindNext(rec), ERROR_NO_MORE_FILES);
  EXPECT_EQ(rec.Name, "00000001.CLO") << "a failed step keeps the last name";
  EXPECT_EQ(FindClose(rec), 0u);

  SearchRec none;
  EXPECT_EQ(FindFirst(Str(t / "*.REQ"), 0x20, none), ERROR_NO_MORE_FILES);
  // The search record is closed after a failed FindFirst as well.
  FindClose(none);
}

// A POSIX rename replaces an existing target without a word. MoveFile must refuse instead and
// leave both files as they were.
TEST(MoveFileTest, RenameNeverReplaces) {
  TempDir t;
  WriteFile(t / "SRC", "source");
  WriteFile(t / "DST", "target");
  EXPECT_EQ(MoveFile(Str(t / "SRC"), Str(t / "DST")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(t / "SRC"), "source");
  EXPECT_EQ(ReadFile(t / "DST"), "target");
  EXPECT_EQ(MoveFile(Str(t / "SRC"), Str(t / "NEW")), 0u);
  EXPECT_FALSE(Exists(t / "SRC"));
  EXPECT_EQ(ReadFile(t / "NEW"), "source");
}

TEST(MoveFileTest, RelativeNamesFromTheWorkingDirectory) {
  TempDir t;
  char buf[PATH_MAX];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  std::string saved = buf;
  MakeDir(t / "SUB");
  WriteFile(t / "F", "f");
  ASSERT_EQ(chdir(t.path.c_str()), 0);
  APIRET rc = MoveFile("F", "SUB/G");
  // Goes back before the results are checked, so that later tests do not run in a directory that
  // has been removed.
  ASSERT_EQ(chdir(saved.c_str()), 0);
  EXPECT_EQ(rc, 0u);
  EXPECT_EQ(ReadFile(t / "SUB/G"), "f");
}

TEST(MoveFileTest, BetweenFileSystemsCopiesAndDeletes) {
  TempDir t;
  std::string other = OtherFileSystem(t.path);
  if (other.empty()) GTEST_SKIP() << "no second file system";
  // The process number keeps two test runs at the same time from using one name.
  std::string target = other + "/ruvane-mv-" + std::to_string(getpid());
  // More than 64 KiB, so a copy through a buffer of that size needs a second pass. The unusual
  // mode shows that permissions travel with the data.
  WriteFile(t / "SRC", std::string(70000, 's'), 0640);
  EXPECT_EQ(MoveFile(Str(t / "SRC"), Str(target)), 0u);
  EXPECT_FALSE(Exists(t / "SRC"));
  EXPECT_EQ(ReadFile(target), std::string(70000, 's'));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Onto a taken name across file systems: nothing changes.
  WriteFile(t / "SRC2", "two");
  EXPECT_EQ(MoveFile(Str(t / "SRC2"), Str(target)), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(t / "SRC2"), "two");
  EXPECT_EQ(ReadFile(target), std::string(70000, 's'));
  // This file lies outside the TempDir and has to be removed by hand.
  unlink(target.c_str());
}

// Drives D and E mapped to two directories: a move between them copies.
class DriveMove : public ::testing::Test {
 protected:
  // The variables are set before InitDrives, so that the new mapping is there for it to take up.
  void SetUp() override {
    MakeDir(t_ / "d");
    MakeDir(t_ / "e");
    setenv("RUVANE_DRIVE_D", (t_ / "d").c_str(), 1);
    setenv("RUVANE_DRIVE_E", (t_ / "e").c_str(), 1);
    InitDrives();
  }
  // The environment comes back first and InitDrives runs again after it; otherwise later tests
  // would keep D and E pointing at removed directories.
  void TearDown() override {
    saved_.Restore();
    InitDrives();
  }
  TempDir t_;
  // Built together with the fixture object, so before SetUp changes the variables.
  SavedEnv saved_{{"RUVANE_DRIVE_D", "RUVANE_DRIVE_E"}};
};

TEST_F(DriveMove, CopiesThenDeletesTheSource) {
  WriteFile(t_ / "d/FILE.ZIP", "zip");
  EXPECT_EQ(MoveFile("D:\\FILE.ZIP", "E:\\FILE.ZIP"), 0u);
  EXPECT_FALSE(Exists(t_ / "d/FILE.ZIP"));
  EXPECT_EQ(ReadFile(t_ / "e/FILE.ZIP"), "zip");

  // The same name again, with the target now taken: the move between drives must refuse as a
  // rename does, and lose neither file.
  WriteFile(t_ / "d/FILE.ZIP", "second");
  EXPECT_EQ(MoveFile("D:\\FILE.ZIP", "E:\\FILE.ZIP"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(t_ / "d/FILE.ZIP"), "second");
  EXPECT_EQ(ReadFile(t_ / "e/FILE.ZIP"), "zip");
}

// Both drive directories lie in one TempDir, so the expected error also proves a real copy: a
// rename writes no data and would not meet the limit. The limit is set in a child because it would
// otherwise hold for all later tests.
TEST_F(DriveMove, CopyFailingHalfWayKeepsTheSourceAndLeavesNoTarget) {
  std::string data(200000, 'q');
  WriteFile(t_ / "d/BIG.ZIP", data);
  int rc = InChild([] {
    // By default this signal kills a process that writes past its limit. Ignored, it lets the
    // write fail with an error that MoveFile can handle.
    signal(SIGXFSZ, SIG_IGN);
    // Allows 8192 of the 200000 bytes, so the copy breaks off after it has begun.
    rlimit rl{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &rl);
    return static_cast<int>(MoveFile("D:\\BIG.ZIP", "E:\\BIG.ZIP"));
  });
  EXPECT_EQ(rc, static_cast<int>(ERROR_DISK_FULL));
  EXPECT_EQ(ReadFile(t_ / "d/BIG.ZIP"), data);
  EXPECT_TRUE(ListDir(t_ / "e").empty());
}

// A source that cannot be deleted after its copy: the copy goes again, so that
// no file is left in two places.
TEST_F(DriveMove, SourceThatCannotBeDeletedLeavesNoCopy) {
  WriteFile(t_ / "d/KEEP.ZIP", "keep", 0644);
  // The unprivileged user must be able to pass through the parent directory to reach d and e.
  chmod(t_.path.c_str(), 0755);
  chmod((t_ / "e").c_str(), 0777);
  // Deleting a file needs write permission on its directory, not on the file. So the copy into e
  // works and only the removal from d fails.
  chmod((t_ / "d").c_str(), 0555);
  // The group is changed before the user, since a process that is no longer root may not change
  // it. Exit code 250 marks a failed switch and cannot be mistaken for the expected result.
  int rc = InChild([] {
    // Permissions mean nothing to root: as the unprivileged user 65534.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 250;
    return static_cast<int>(MoveFile("D:\\KEEP.ZIP", "E:\\KEEP.ZIP"));
  });
  // Write permission comes back so that the directory can be emptied afterwards.
  chmod((t_ / "d").c_str(), 0755);
  EXPECT_EQ(rc, static_cast<int>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadFile(t_ / "d/KEEP.ZIP"), "keep");
  EXPECT_TRUE(ListDir(t_ / "e").empty());
}

TEST(RenameUniqueTest, FirstFreeNumberedName) {
  struct Case {
    const char* file;
    std::vector<const char*> taken;
    const char* result;
  };
  // The number grows from the right end of the extension and carries to the left: ZI9 becomes Z10,
  // and 999 becomes 1000 by taking the place of the dot. A name without extension starts at .001.
  // Taken names count in any letter case, so file.zi3 pushes the result to FILE.ZI4.
  const Case cases[] = {
      {"README", {"README.001"}, "README.002"},
      {"README", {}, "README.001"},
      {"FILE.ZIP", {}, "FILE.ZI1"},
      {"FILE.ZIP", {"FILE.ZI1", "FILE.ZI2", "file.zi3"}, "FILE.ZI4"},
      {"FILE.ZI9", {}, "FILE.Z10"},
      {"FILE.999", {}, "FILE1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir t;
    WriteFile(t / c.file, "content");
    for (const char* n : c.taken) WriteFile(t / n, "taken");
    // Goes in as the old name and comes back as the new one.
    Str name(t / c.file);
    ASSERT_EQ(RenameUnique(name), 0u);
    EXPECT_EQ(name, Str(t / c.result));
    EXPECT_EQ(ReadFile(t / c.result), "content");
    EXPECT_FALSE(Exists(t / c.file));
    for (const char* n : c.taken) EXPECT_EQ(ReadFile(t / n), "taken");
  }
}

// The code must differ from ERROR_ACCESS_DENIED, which a taken name also gives; otherwise the
// count would go on for nothing. The name stays unchanged on failure.
TEST(RenameUniqueTest, MissingDirectoryFailsAtTheFirstTry) {
  TempDir t;
  Str name(t / "nodir/README");
  APIRET rc = RenameUnique(name);
  EXPECT_NE(rc, 0u);
  EXPECT_NE(rc, ERROR_ACCESS_DENIED);
  EXPECT_EQ(name, Str(t / "nodir/README"));
}

// Another program takes the next free name while an older file is renamed
// aside: the rename, also one that starts from what a lookup found, counts on past
// that name in any letter case and never makes a second spelling of it.
TEST(RenameUniqueTest, ANameTakenMeanwhileIsPassedInAnyCase) {
  for (const bool withSeen : {false, true}) {
    testing_support::TempDir t;
    const std::string dir = testing_support::RealPath(t.path) + "/f";
    testing_support::MakeDir(dir);
    testing_support::WriteFile(dir + "/foo.txt", "older");
    testing_support::WriteFile(dir + "/FOO.TX1", "taken");
    usleep(150 * 1000);  // the listing may be kept: no change within a clock tick
    ULONG attr = 0;
    ASSERT_NE(QueryName(Str(dir + "/NOPE.X"), attr), 0u);  // reads the listing
    SeenName seen;
    ASSERT_EQ(QueryName(Str(dir + "/FOO.TXT"), attr, withSeen ? &seen : nullptr), 0u);
    testing_support::WriteFile(dir + "/foo.tx2", "outside");
    Str name(dir + "/FOO.TXT");
    ASSERT_EQ(RenameUnique(name, withSeen ? &seen : nullptr), 0u);
    EXPECT_EQ(name, Str(dir + "/FOO.TX3")) << withSeen;
    EXPECT_EQ(testing_support::ListDir(dir), (std::vector<std::string>{"FOO.TX1", "FOO.TX3", "foo.tx2"})) << withSeen;
  }
}

// A file that another program puts into the file directory between the lookup of
// a target and the move may be taken for the move's own change by the cached
// listing. A later move onto that name then answers 5, and from then on the
// name is seen: the sorting renames the older file aside and moves again.
TEST(MoveFileTest, ANameHiddenByAChangeMeanwhileIsSeenAfterTheMoveOntoItFails) {
  testing_support::TempDir t;
  const std::string root = testing_support::RealPath(t.path);
  const std::string in = root + "/in", dir = root + "/f";
  testing_support::MakeDir(in);
  testing_support::MakeDir(dir);
  testing_support::WriteFile(in + "/new.dat", "received");
  testing_support::WriteFile(in + "/other.txt", "received too");
  testing_support::WriteFile(dir + "/keep.dat", "x");
  usleep(150 * 1000);  // the listing may be kept: no change within a clock tick
  ULONG attr = 0;
  ASSERT_NE(QueryName(Str(dir + "/NOPE.X"), attr), 0u);  // reads the listing
  SeenName seen;
  ASSERT_NE(QueryName(Str(dir + "/new.dat"), attr, &seen), 0u);
  testing_support::WriteFile(dir + "/other.txt", "outside");  // another program
  ASSERT_EQ(MoveFile(Str(in + "/new.dat"), Str(dir + "/new.dat"), &seen), 0u);
  usleep(150 * 1000);

  // Whatever the listing believes, the move never replaces the outside file.
  const Str target(dir + "/other.txt");
  // Both answers are allowed here, since it depends on the cached listing whether the outside file
  // is noticed. Only if it is hidden must the move run into it, and after that the name has to be
  // seen.
  const bool seenTaken = QueryName(target, attr, &seen) == NO_ERROR;
  if (!seenTaken) {
    EXPECT_EQ(MoveFile(Str(in + "/other.txt"), target, &seen), ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(QueryName(target, attr, &seen), NO_ERROR);
  // RenameUnique changes its argument, so it gets a copy; target is still needed for the second
  // move.
  Str older = target;
  ASSERT_EQ(RenameUnique(older, &seen), 0u);
  ASSERT_EQ(MoveFile(Str(in + "/other.txt"), target, &seen), 0u);
  EXPECT_EQ(testing_support::ReadFile(dir + "/other.txt"), "received too");
  EXPECT_EQ(testing_support::ReadFile(dir + "/other.tx1"), "outside");
}

// F.9 counts on to F10 and up to F99, and all of these are taken. The next step has no digit place
// left, so the rename must fail and leave name and file alone.
TEST(RenameUniqueTest, EndsWhenTheCountRunsOut) {
  TempDir t;
  WriteFile(t / "F.9", "f");
  for (int i = 10; i <= 99; ++i) WriteFile(t / ("F" + std::to_string(i)), "");
  Str name(t / "F.9");
  EXPECT_NE(RenameUnique(name), 0u);
  EXPECT_EQ(name, Str(t / "F.9"));
  EXPECT_EQ(ReadFile(t / "F.9"), "f");
}

// A directory without write permission answers every rename with "access
// denied"; that must not be taken for a taken name.
TEST(RenameUniqueTest, DirectoryWithoutWritePermissionEnds) {
  TempDir t;
  chmod(t.path.c_str(), 0755);
  MakeDir(t / "RO");
  WriteFile(t / "RO/README", "r");
  // Makes the first try meet a name that really is taken, while README.002 is free and refused
  // only for lack of permission. Both give the same code, yet the second must end the count.
  WriteFile(t / "RO/README.001", "taken");
  ASSERT_EQ(chmod((t / "RO").c_str(), 0555), 0);
  int rc = InChild([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 250;
    Str name(t / "RO/README");
    APIRET r = RenameUnique(name);
    // Exit code 251 reports a name that was changed although the rename failed.
    if (!(name == Str(t / "RO/README"))) return 251;
    return static_cast<int>(r);
  });
  EXPECT_EQ(rc, static_cast<int>(ERROR_ACCESS_DENIED));
  chmod((t / "RO").c_str(), 0755);
  EXPECT_EQ(ListDir(t / "RO"), (std::vector<std::string>{"README", "README.001"}));
}

// Exec runs in a temporary working directory.
using ExecOpTest = testing_support::WorkDirTest;

TEST_F(ExecOpTest, ResultOfTheProgram) {
  // The script writes each argument with a blank behind it, hence the final blank in the expected
  // text. The program is started by its lower case name.
  WriteFile(t_ / "BT32.EXE", "#!/bin/sh\nprintf '%s ' \"$@\" > ARGS\nexit 3\n", 0755);
  RESULTCODES res;
  ASSERT_EQ(Exec("bt32.exe", "mail config /tmp/RUVANE.TMP", res), 0u);
  EXPECT_EQ(res.codeTerminate, 0u);
  EXPECT_EQ(res.codeResult, 3u);
  EXPECT_EQ(ReadFile(t_ / "ARGS"), "mail config /tmp/RUVANE.TMP ");
  EXPECT_NE(Exec("MISSING.EXE", "", res), 0u);
}

TEST_F(ExecOpTest, ArgumentBlockThatDoesNotFitStartsNothing) {
  // Appends, so every further start would add a line to MARK.
  WriteFile(t_ / "P", "#!/bin/sh\necho started >> MARK\n", 0755);
  RESULTCODES res;
  // "P", NUL, the parameters and NUL: at most 255 characters.
  ASSERT_EQ(Exec("P", Str(std::string(252, 'a')), res), 0u);
  EXPECT_EQ(ReadFile(t_ / "MARK"), "started\n");
  // One character more than above: 1 + 1 + 253 + 1 makes 256, which no longer fits.
  EXPECT_EQ(Exec("P", Str(std::string(253, 'a')), res), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(Exec("P", Str(std::string(400, 'a')), res), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(ReadFile(t_ / "MARK"), "started\n");
}

// A quoted word reaches the program as that one word, whatever it holds.
TEST_F(ExecOpTest, QuotedWordsArriveWhole) {
  // The brackets show where each argument begins and ends, so a split word, or a lost empty one,
  // changes the output.
  WriteFile(t_ / "SHOW", "#!/bin/sh\nprintf '[%s]' \"$@\" > ARGS\n", 0755);
  // Blanks and tabs would split a word, a quote would end it early, and a backslash at the end
  // could swallow the closing quote.
  const std::vector<std::string> words = {"plain",        "with blank", "tab\there", "quote\"inside",
                                          "back\\slash", "ends\\",     "\\\"",     "",
                                          "C:\\my dir\\", "/home/p/my fido/RUVANE.TMP"};
  Str params = "mail";
  std::string expected = "[mail]";
  for (const std::string& w : words) {
    params += " ";
    params += QuoteParam(Str(w));
    expected += "[" + w + "]";
  }
  RESULTCODES res;
  ASSERT_EQ(Exec("SHOW", params, res), 0u);
  EXPECT_EQ(ReadFile(t_ / "ARGS"), expected);
  // A plain word stays as it is; a cut one stays cut, so Exec refuses it.
  EXPECT_EQ(QuoteParam("C:\\NET\\RUVANE.TMP").str(), "C:\\NET\\RUVANE.TMP");
  EXPECT_TRUE(QuoteParam(Str(std::string(300, 'a') + " b")).cut());
}

TEST(DeleteFileTest, RemovesAFile) {
  TempDir t;
  WriteFile(t / "F", "");
  EXPECT_EQ(DeleteFile(Str(t / "F")), 0u);
  EXPECT_FALSE(Exists(t / "F"));
  EXPECT_EQ(DeleteFile(Str(t / "F")), ERROR_FILE_NOT_FOUND);
}

// Checks only the lower bound, since a busy machine may wait longer. The steady clock does not
// jump when the system time is set.
TEST(DelayTest, WaitsAtLeastTheTime) {
  auto start = std::chrono::steady_clock::now();
  Delay(30);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(ms.count(), 30);
}

}  // namespace
