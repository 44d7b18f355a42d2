/*
 * Checks how ToHostPath turns drive-letter paths, written with either slash, into host paths,
 * matching every name regardless of letter case. The fixture builds a small tree, points the drive
 * variables at it and then calls ReloadDrives so the mapping takes effect. The tests ask through
 * Host, which checks the return code and hands back the path. Several tests change a directory
 * between two lookups of the same name, so an answer kept from the first lookup would show up as a
 * wrong spelling in the second.
 */
#include "platform/hostpath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/curdir.h"
#include "platform/drives.h"
#include "platform/listingcache.h"
#include "platform/namelookup.h"
#include "support/platformsupport.h"
#include "support/testsupport.h"

namespace {

using testing_support::Cwd;
using testing_support::InitCodePageUnder;
using testing_support::MakeDir;
using testing_support::RealPath;
using testing_support::ReloadDrives;
using testing_support::SavedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// C and D mapped into a temporary directory; the environment, the working
// directory and the locale are given back after each test. Every case runs with
// the directory listing cache on and off.
class HostPath : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SetListingCacheEnabled(GetParam());
    // Must be read before the chdir below, or TearDown would leave the process inside this test's
    // temporary tree.
    savedCwd_ = Cwd();
    // A null locale only queries. The returned string may be overwritten by a later setlocale
    // call, so it is copied into savedLocale_.
    const char* loc = setlocale(LC_ALL, nullptr);
    savedLocale_ = loc ? loc : "C";
    // The system reports a working directory with symbolic links resolved, so a root reached
    // through a link might not match the results for relative paths.
    root_ = RealPath(tmp_.path);
    for (const char* d : {"/c", "/c/cur", "/d", "/d/xp"}) MakeDir(root_ + d);
    WriteFile(root_ + "/d/xp/xpoint.cfg", "x");
    setenv("RUVANE_DRIVE_C", (root_ + "/c").c_str(), 1);
    setenv("RUVANE_DRIVE_D", (root_ + "/d").c_str(), 1);
    ReloadDrives();
    // The current directory lies on C, so relative names resolve below /c/cur and a path with a
    // leading backslash starts at /c.
    ASSERT_EQ(chdir((root_ + "/c/cur").c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(savedCwd_.c_str()), 0);
    // The variables must be back before ReloadDrives, or the drives would keep pointing into this
    // test's tree.
    saved_.Restore();
    ReloadDrives();
    InitCodePageUnder(savedLocale_.c_str());
    SetListingCacheEnabled(true);
  }
  // The start value "unset" makes a conversion that reports success without writing a path visible
  // in the comparison. The error cases check only the code and ignore the returned string.
  std::string Host(const Str& path, APIRET expect = NO_ERROR) {
    std::string host = "unset";
    EXPECT_EQ(ToHostPath(path, host), expect) << path.str();
    return host;
  }

  TempDir tmp_;
  std::string root_;
  std::string savedCwd_;
  std::string savedLocale_;
  // Built with the fixture object, thus before SetUp overwrites the two variables.
  SavedEnv saved_{{"RUVANE_DRIVE_C", "RUVANE_DRIVE_D"}};
};

TEST_P(HostPath, BothDialects) {
  ASSERT_EQ(DosSetCurrentDir("D:\\xp"), NO_ERROR);  // D's own current directory
  const std::string d = root_ + "/d";
  struct Case {
    std::string path;
    std::string host;
  } cases[] = {
      {"D:\\XP\\XPOINT.CFG", d + "/xp/xpoint.cfg"},
      {"d:/Xp/XPoint.Cfg", d + "/xp/xpoint.cfg"},
      {"D:\\XP\\NEW.TXT", d + "/xp/NEW.TXT"},  // not there: keeps its spelling
      {"D:\\NODIR\\A\\B", d + "/NODIR/A/B"},
      {"D:XPOINT.CFG", d + "/xp/xpoint.cfg"},  // D's current directory
      {"D:", d + "/xp"},
      {"D:\\", d},
      {"D:\\\\XP\\\\", d + "/xp"},  // empty names are skipped
      {"D:\\xp\\..\\XP\\.\\XPOINT.CFG", d + "/xp/../xp/./xpoint.cfg"},
      {"\\ROOTED", root_ + "/c/ROOTED"},  // root of the current drive
      {"A.TXT", root_ + "/c/cur/A.TXT"},  // the working directory
      {"sub\\A.TXT", root_ + "/c/cur/sub/A.TXT"},
      {"", root_ + "/c/cur"},
      {"/no/such/Path", "/no/such/Path"},
      {root_ + "/D/XP/XPOINT.CFG", d + "/xp/xpoint.cfg"},  // host paths are looked up too
  };
  // In D:\XP\NEW.TXT the first name is found as xp and the second is missing, so the result is
  // xp/NEW.TXT. Below the missing NODIR, A and B keep their spelling as well.
  for (const Case& c : cases) EXPECT_EQ(Host(c.path), c.host) << c.path;
}

TEST_P(HostPath, Errors) {
  Host("\\\\SERVER\\SHARE\\X", ERROR_BAD_NETPATH);
  Host("\\/SERVER/SHARE", ERROR_BAD_NETPATH);
  Host("Q:\\X", ERROR_INVALID_DRIVE);
  Host("1:X", ERROR_INVALID_DRIVE);
  // 300 characters do not fit a Str. It remembers the cut, and the conversion must refuse the path
  // instead of using the shortened name.
  Str cut(std::string(300, 'a'));
  ASSERT_TRUE(cut.cut());
  Host(cut, ERROR_FILENAME_EXCED_RANGE);
  // 255 characters fit whole. The limit applies to the path as given, since the host path is
  // longer by the prefix for /c/cur.
  Str longButWhole(std::string(255, 'a'));
  EXPECT_EQ(Host(longButWhole), root_ + "/c/cur/" + std::string(255, 'a'));
}

TEST_P(HostPath, ExactNameWinsThenTheSmallest) {
  const std::string dir = root_ + "/d/many";
  MakeDir(dir);
  for (const char* n : {"readme", "Readme", "README.txt", "ReadMe.TXT", "readme.TXT"}) WriteFile(dir + "/" + n, "x");
  struct Case {
    const char* ask;
    const char* found;
  } cases[] = {
      {"Readme", "Readme"},          // exact
      {"readme", "readme"},          // exact
      {"README", "Readme"},          // smallest of readme, Readme
      {"readme.TXT", "readme.TXT"},  // exact
      {"README.TXT", "README.txt"},  // smallest of three
      {"rEaDmE.tXt", "README.txt"},
  };
  // Capitals sort before small letters in ASCII. README.TXT matches README.txt, ReadMe.TXT and
  // readme.TXT; at the second byte E (0x45) is below e (0x65), so README.txt wins although the
  // others have the extension as asked.
  for (const Case& c : cases) {
    EXPECT_EQ(Host(Str("D:\\many\\") + c.ask), dir + "/" + c.found) << c.ask;
  }
  std::string real;
  EXPECT_TRUE(LookupName(dir, "README", real));
  EXPECT_EQ(real, "Readme");
  // On a miss the asked name is still written to the result, replacing the Readme left there by
  // the call before.
  EXPECT_FALSE(LookupName(dir, "nothing", real));
  EXPECT_EQ(real, "nothing");
}

TEST_P(HostPath, EveryNameOfThePathIsLookedUp) {
  MakeDir(root_ + "/d/Mail");
  MakeDir(root_ + "/d/Mail/InBound");
  WriteFile(root_ + "/d/Mail/InBound/0001ABCD.PKT", "x");
  EXPECT_EQ(Host("D:\\MAIL\\INBOUND\\0001abcd.pkt"), root_ + "/d/Mail/InBound/0001ABCD.PKT");
  EXPECT_EQ(Host("d:/mail/inbound/NEW"), root_ + "/d/Mail/InBound/NEW");
}

TEST_P(HostPath, ListingFollowsNotedChanges) {
  const std::string dir = root_ + "/d/xp";
  EXPECT_EQ(Host("D:\\XP\\NEW.TXT"), dir + "/NEW.TXT");  // reads the listing
  WriteFile(dir + "/New.Txt", "x");
  NoteNameAdded(dir, "New.Txt");
  EXPECT_EQ(Host("D:\\XP\\NEW.TXT"), dir + "/New.Txt");

  WriteFile(dir + "/new.txt", "x");
  // The trailing slash must lead to the same listing as the plain directory path.
  NoteNameAdded(dir + "/", "new.txt");
  EXPECT_EQ(Host("D:\\XP\\NEW.TXT"), dir + "/New.Txt");  // still the smallest
  ASSERT_EQ(unlink((dir + "/New.Txt").c_str()), 0);
  NoteNameRemoved(dir, "New.Txt");
  // Both spellings have to be held side by side, so that removing New.Txt uncovers new.txt.
  EXPECT_EQ(Host("D:\\XP\\NEW.TXT"), dir + "/new.txt");
  ASSERT_EQ(unlink((dir + "/new.txt").c_str()), 0);
  NoteNameRemoved(dir, "new.txt");
  EXPECT_EQ(Host("D:\\XP\\NEW.TXT"), dir + "/NEW.TXT");
}

TEST_P(HostPath, ListingFollowsOutsideChanges) {
  const std::string dir = root_ + "/d/xp";
  // A listing is reused only for a directory whose last change lies a few clock
  // ticks back; let this one age so that its listing is cached as current.
  usleep(150 * 1000);
  EXPECT_EQ(Host("D:\\XP\\OTHER"), dir + "/OTHER");
  WriteFile(dir + "/other", "x");  // another process, unnoticed by the platform
  EXPECT_EQ(Host("D:\\XP\\OTHER"), dir + "/other");
  // A change right after the listing was read, within the same clock tick.
  EXPECT_EQ(Host("D:\\XP\\THIRD"), dir + "/THIRD");
  WriteFile(dir + "/third", "x");
  EXPECT_EQ(Host("D:\\XP\\THIRD"), dir + "/third");
  // One rename takes a name away and brings another: THIRD falls back to its asked spelling while
  // FOURTH is found.
  ASSERT_EQ(std::rename((dir + "/third").c_str(), (dir + "/Fourth").c_str()), 0);
  EXPECT_EQ(Host("D:\\XP\\THIRD"), dir + "/THIRD");
  EXPECT_EQ(Host("D:\\XP\\FOURTH"), dir + "/Fourth");
  ForgetDirectoryListings();
  EXPECT_EQ(Host("D:\\XP\\FOURTH"), dir + "/Fourth");
}

TEST_P(HostPath, ADirectoryReplacedByAnother) {
  // Same path, new directory (another inode) with the same times: never the
  // old listing.
  MakeDir(root_ + "/d/box");
  MakeDir(root_ + "/d/new");
  WriteFile(root_ + "/d/box/a", "x");
  WriteFile(root_ + "/d/new/B", "x");
  timespec old[2] = {{946684800, 0}, {946684800, 0}};
  // Set after the files are written, because creating an entry updates the directory's
  // modification time. The call itself renews the change time, which the wait below lets age.
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/d/box").c_str(), old, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/d/new").c_str(), old, 0), 0);
  usleep(150 * 1000);
  EXPECT_EQ(Host("D:\\BOX\\A"), root_ + "/d/box/a");
  ASSERT_EQ(std::rename((root_ + "/d/box").c_str(), (root_ + "/d/old").c_str()), 0);
  ASSERT_EQ(std::rename((root_ + "/d/new").c_str(), (root_ + "/d/box").c_str()), 0);
  // The new box holds only B, so A is missing and keeps its capital; a stale listing would still
  // answer a.
  EXPECT_EQ(Host("D:\\BOX\\A"), root_ + "/d/box/A");
  EXPECT_EQ(Host("D:\\BOX\\b"), root_ + "/d/box/B");
}

TEST_P(HostPath, ManyNamesInOneDirectory) {
  const std::string dir = root_ + "/d/big";
  MakeDir(dir);
  for (int i = 0; i < 3000; ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "file%04d.pkt", i);
    WriteFile(dir + "/" + n, "");
  }
  // Every seventh name is asked, 429 lookups spread over the whole directory.
  for (int i = 0; i < 3000; i += 7) {
    char ask[32], real[32];
    std::snprintf(ask, sizeof ask, "FILE%04d.PKT", i);
    std::snprintf(real, sizeof real, "file%04d.pkt", i);
    ASSERT_EQ(Host(Str("D:\\BIG\\") + ask), dir + "/" + real);
  }
}

TEST_P(HostPath, NamesAreConvertedOnAUtf8Locale) {
  InitCodePageUnder("C.UTF-8");
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F.txt";  // Grüß.txt
  WriteFile(root_ + "/d/xp/" + utf8, "x");
  // The bytes 0x81 and 0xE1 are converted to the UTF-8 forms of ü and ß before the name is
  // matched, and only then can the file be found.
  EXPECT_EQ(Host("D:\\XP\\GR\x81\xE1.TXT"), root_ + "/d/xp/" + utf8);
  EXPECT_EQ(Host("D:\\XP\\\x84NEW"), root_ + "/d/xp/\xC3\xA4NEW");
  InitCodePageUnder("C");
  // Under the C locale the byte 0x84 passes through unchanged, where the UTF-8 locale gave the two
  // bytes of ä.
  EXPECT_EQ(Host("D:\\XP\\\x84NEW"), root_ + "/d/xp/\x84NEW");
}

RUVANE_WITH_AND_WITHOUT_CACHE(HostPath);

}  // namespace
