// Names from the host that do not convert cleanly, the NUL byte at the
// boundary, and the literal name query.

#include "platform/hostnames.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "platform/curdir.h"
#include "platform/drives.h"
#include "platform/find.h"
#include "platform/handles.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"
#include "platform/names.h"
#include "support/platformsupport.h"
#include "support/testsupport.h"

namespace {

using testing_support::Exists;
using testing_support::InitCodePageUnder;
using testing_support::ListDir;
using testing_support::MakeDir;
using testing_support::ReadFile;
using testing_support::RealPath;
using testing_support::ReloadDrives;
using testing_support::SavedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// Drive D in a temporary directory with the folders IN and OUT; the locale, the
// environment and the remembered names are given back afterwards. Every case
// runs with the directory listing cache on and off.
class HostNames : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SetListingCacheEnabled(GetParam());
    const char* loc = setlocale(LC_ALL, nullptr);
    savedLocale_ = loc ? loc : "C";
    dir_ = RealPath(tmp_.path) + "/d";
    MakeDir(dir_);
    MakeDir(dir_ + "/in");
    MakeDir(dir_ + "/out");
    setenv("RUVANE_DRIVE_D", dir_.c_str(), 1);
    ReloadDrives();
    ForgetHostNames();
  }
  void TearDown() override {
    saved_.Restore();
    ReloadDrives();
    ForgetHostNames();
    InitCodePageUnder(savedLocale_.c_str());
    SetListingCacheEnabled(true);
  }
  // The names a search of D:\IN\*.* reports.
  std::vector<std::string> Found() {
    std::vector<std::string> out;
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 buf;
    ULONG count = 1;
    APIRET r = DosFindFirst("D:\\IN\\*.*", &h, 0x37, &buf, sizeof buf, &count, FIL_NAMES);
    while (r == NO_ERROR) {
      out.emplace_back(buf.achName, buf.cchName);
      r = DosFindNext(h, &buf, sizeof buf, &count);
    }
    DosFindClose(h);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Host(const Str& path) {
    std::string host = "unset";
    EXPECT_EQ(ToHostPath(path, host), NO_ERROR) << path.str();
    return host;
  }

  TempDir tmp_;
  std::string dir_;
  std::string savedLocale_;
  SavedEnv saved_{{"RUVANE_DRIVE_D"}};
};

const std::vector<std::string> kHostile = {
    "euro\xE2\x82\xAC.zip",                     // a character outside CP850
    "raw\x81.zip",                              // a CP437 byte, no UTF-8
    "M\xC3\xBC" "ller.zip",                     // converts cleanly
    "\xD0\xBF\xD1\x83\xD0\xBD\xD0\xBA\xD1\x82",  // Cyrillic, no extension
    "mix\x81\xE2\x82\xAC\xC3\xBC.t\xC3\xBCt",    // all three, also in the extension
    "cut\xC3",                                  // a sequence without its end
    "\xFF\xFE.bin",
    "c1\xC2\x9B" "2J",
    "ctl\x1b\x07\n.zip",
};

// Every name a search reports names its file again: for the query, for a move
// under its own name into another directory (which keeps the exact bytes), and
// in both locales.
TEST_P(HostNames, FoundNamesNameTheirFilesAgain) {
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    InitCodePageUnder(locale);
    ForgetHostNames();
    for (const std::string& n : kHostile) WriteFile(dir_ + "/in/" + n, n);
    ForgetDirectoryListings();
    std::vector<std::string> found = Found();
    ASSERT_EQ(found.size(), kHostile.size());
    for (const std::string& name : found) {
      const Str in = Str("D:\\IN\\") + Str(name);
      ULONG attr = 99;
      EXPECT_EQ(QueryPathAttributes(in, &attr), NO_ERROR) << name;
      EXPECT_EQ(attr, 0u) << name;
      EXPECT_EQ(DosMove(in, Str("D:\\OUT\\") + Str(name)), NO_ERROR) << name;
    }
    std::vector<std::string> expected = kHostile;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListDir(dir_ + "/out"), expected);
    for (const std::string& n : kHostile) EXPECT_EQ(ReadFile(dir_ + "/out/" + n), n);
    for (const std::string& n : kHostile) unlink((dir_ + "/out/" + n).c_str());
    ForgetDirectoryListings();
  }
}

// Only names that do not convert cleanly are remembered, and only on a UTF-8
// locale; their text goes back to their bytes, also with another extension.
TEST_P(HostNames, RememberedNamesAndTheirTexts) {
  InitCodePageUnder("C.UTF-8");
  struct Case {
    std::string host;
    std::string text;
    bool remembered;
  } cases[] = {
      {"plain.txt", "plain.txt", false},
      {"M\xC3\xBCller.zip", "M\x81ller.zip", false},
      {"euro\xE2\x82\xAC.zip", "euro\xE2\x82\xAC.zip", true},
      {"raw\x81.zip", "raw\x81.zip", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameFromHost(c.host), c.text) << c.host;
    bool remembered = !c.remembered;
    EXPECT_EQ(NameToHost(c.text, &remembered), c.host) << c.host;
    EXPECT_EQ(remembered, c.remembered) << c.host;
  }
  // Other texts are converted, also one that differs only in its extension.
  EXPECT_EQ(NameToHost("raw\x81.zi1"), "raw\xC3\xBC.zi1");
  // A host path: each name on its own.
  EXPECT_EQ(PathFromHost("/home/\xD0\xBF/M\xC3\xBC/x"), "/home/\xD0\xBF/M\x81/x");
  bool remembered = false;
  EXPECT_EQ(NameToHost("\xD0\xBF", &remembered), "\xD0\xBF");
  EXPECT_TRUE(remembered);

  ForgetHostNames();
  InitCodePageUnder("C");
  EXPECT_EQ(NameFromHost("raw\x81.zip"), "raw\x81.zip");
  EXPECT_EQ(NameToHost("raw\x81.zip", &remembered), "raw\x81.zip");
  EXPECT_FALSE(remembered);
}

// Which target names keep the bytes of their source.
TEST_P(HostNames, NamesMadeFromASource) {
  InitCodePageUnder("C.UTF-8");
  NameFromHost("taken\xE2\x82\xAC.zip");
  struct Case {
    std::string sourceText, sourceHost, targetText;
    bool made;
    std::string targetHost;
  } cases[] = {
      {"euro\xE2\x82\xAC.zip", "euro\xE2\x82\xAC.zip", "euro\xE2\x82\xAC.zip", true, "euro\xE2\x82\xAC.zip"},
      {"euro\xE2\x82\xAC.zip", "euro\xE2\x82\xAC.zip", "euro\xE2\x82\xAC.zi1", true, "euro\xE2\x82\xAC.zi1"},
      {"raw\x81", "raw\x81", "raw\x81.001", true, "raw\x81.001"},
      {"raw\x81.a.b", "raw\x81.a.b", "raw\x81.a.c", true, "raw\x81.a.c"},
      {"raw\x81.zip", "raw\x81.zip", "raw\x81.z\x81", false, ""},          // the new extension is no ASCII
      {"raw\x81.zip", "raw\x81.zip", "raw\x81x.zip", false, ""},           // another name
      {"M\x81ller.zip", "M\xC3\xBCller.zip", "M\x81ller.zi1", false, ""},  // its text gives it back
      {"M\x81LLER.ZIP", "M\xC3\xBCller.zip", "M\x81LLER.ZI1", false, ""},  // but for the case
      {"PLAIN.ZIP", "plain.zip", "PLAIN.ZI1", false, ""},
      {"taken\xE2\x82\xAC.zip", "other", "taken\xE2\x82\xAC.zip", false, ""},  // remembered already
      // A count that eats the dot or a character of the base keeps the bytes.
      {std::string(85, '\xDB') + "9.9", std::string(85, '\xDB') + "9.9", std::string(85, '\xDB') + "910", true,
       std::string(85, '\xDB') + "910"},
      {"\xE4\xB8\xAD\xE6\x96\x87.99", "\xE4\xB8\xAD\xE6\x96\x87.99",
       "\xE4\xB8\xAD\xE6\x96\x87"
       "100",
       true,
       "\xE4\xB8\xAD\xE6\x96\x87"
       "100"},
      // An extension that keeps a byte over 127.
      {"a.\xDB"
       "9",
       "a.\xDB"
       "9",
       "a.\xDB"
       "10",
       true,
       "a.\xDB"
       "10"},
      {"raw\x81.z\x81"
       "9",
       "raw\x81.z\x81"
       "9",
       "raw\x81.z\x81"
       "10",
       true,
       "raw\x81.z\x81"
       "10"},
      // A leading dot stored as "_".
      {".raw\x81", ".raw\x81", "_raw\x81", true, "_raw\x81"},
  };
  for (const Case& c : cases) {
    std::string host = "unset";
    EXPECT_EQ(HostNameMadeFrom(c.sourceText, c.sourceHost, c.targetText, host), c.made) << c.targetText;
    if (c.made) {
      EXPECT_EQ(host, c.targetHost) << c.targetText;
    }
  }
  InitCodePageUnder("C");
  std::string host;
  EXPECT_FALSE(HostNameMadeFrom("raw\x81", "raw\x81", "raw\x81.001", host));
}

// A file renamed by counting up its extension, or copied or moved under its own
// name, keeps the rest of its bytes, and the new name is found again by its text.
TEST_P(HostNames, ATargetMadeFromItsSourceKeepsItsBytes) {
  InitCodePageUnder("C.UTF-8");
  WriteFile(dir_ + "/in/euro\xE2\x82\xAC.zip", "e");
  ASSERT_EQ(Found(), std::vector<std::string>{"euro\xE2\x82\xAC.zip"});
  EXPECT_EQ(DosMove("D:\\IN\\euro\xE2\x82\xAC.zip", "D:\\IN\\euro\xE2\x82\xAC.zi1"), NO_ERROR);
  EXPECT_EQ(ReadFile(dir_ + "/in/euro\xE2\x82\xAC.zi1"), "e");
  EXPECT_EQ(Host("D:\\IN\\euro\xE2\x82\xAC.zi1"), dir_ + "/in/euro\xE2\x82\xAC.zi1");
  EXPECT_EQ(DosCopy("D:\\IN\\euro\xE2\x82\xAC.zi1", "D:\\OUT\\euro\xE2\x82\xAC.zi1", 0), NO_ERROR);
  EXPECT_EQ(ReadFile(dir_ + "/out/euro\xE2\x82\xAC.zi1"), "e");
  // A taken name made from the source is taken: the move is refused.
  WriteFile(dir_ + "/in/euro\xE2\x82\xAC.zi2", "taken");
  EXPECT_EQ(DosMove("D:\\IN\\euro\xE2\x82\xAC.zi1", "D:\\IN\\euro\xE2\x82\xAC.zi2"), ERROR_ACCESS_DENIED);
  ULONG attr = 0;
  EXPECT_EQ(QueryPathAttributes("D:\\IN\\euro\xE2\x82\xAC.zi2", &attr), NO_ERROR);
  EXPECT_EQ(ReadFile(dir_ + "/in/euro\xE2\x82\xAC.zi2"), "taken");
}

// When the remembered bytes are not there but a file of the plain conversion
// is, the text names that one: of two names with one text, both can be reached.
TEST_P(HostNames, TheCleanNameOfTheSameTextIsReachedToo) {
  InitCodePageUnder("C.UTF-8");
  WriteFile(dir_ + "/in/raw\x81.txt", "raw");
  WriteFile(dir_ + "/in/raw\xC3\xBC.txt", "clean");
  EXPECT_EQ(Found(), (std::vector<std::string>{"raw\x81.txt", "raw\x81.txt"}));
  EXPECT_EQ(DosMove("D:\\IN\\raw\x81.txt", "D:\\OUT\\raw\x81.txt"), NO_ERROR);
  EXPECT_EQ(DosMove("D:\\IN\\raw\x81.txt", "D:\\OUT\\raw\x81.txt"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Host("D:\\IN\\raw\x81.txt"), dir_ + "/in/raw\xC3\xBC.txt");
  EXPECT_EQ(DosMove("D:\\IN\\raw\x81.txt", "D:\\OUT\\RAW\x81.TXT"), NO_ERROR);
  EXPECT_EQ(ReadFile(dir_ + "/out/raw\x81.txt"), "raw");
  EXPECT_EQ(ListDir(dir_ + "/in"), std::vector<std::string>{});
  EXPECT_EQ(ListDir(dir_ + "/out").size(), 2u);
}

// The plain conversion of a remembered name is taken only as it is written,
// whether the directory's listing is cached or not: a file of it in another
// letter case is another name.
TEST_P(HostNames, ThePlainConversionIsTakenOnlyAsWritten) {
  InitCodePageUnder("C.UTF-8");
  WriteFile(dir_ + "/in/raw\x81.txt", "raw");
  WriteFile(dir_ + "/in/RAW\xC3\xBC.TXT", "clean");
  EXPECT_EQ(Found(), (std::vector<std::string>{"RAW\x81.TXT", "raw\x81.txt"}));
  ASSERT_EQ(DosMove("D:\\IN\\raw\x81.txt", "D:\\OUT\\raw\x81.txt"), NO_ERROR);
  // Old enough that a lookup caches its listing as current; the directory
  // written as it is named, so that its listing answers.
  usleep(150 * 1000);
  EXPECT_EQ(Host("D:\\in\\NEW"), dir_ + "/in/NEW");
  EXPECT_EQ(Host("D:\\in\\raw\x81.txt"), dir_ + "/in/raw\x81.txt");
  EXPECT_EQ(DosMove("D:\\in\\raw\x81.txt", "D:\\OUT\\other"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadFile(dir_ + "/in/RAW\xC3\xBC.TXT"), "clean");
}

// A NUL byte never reaches the host: every operation refuses the name with 123
// and touches nothing, also not the file that the text before the NUL names.
TEST_P(HostNames, ANulByteIsAnInvalidName) {
  WriteFile(dir_ + "/in/victim", "victim");
  const Str bad(std::string_view("D:\\IN\\victim\0junk", 17));
  const Str badDir(std::string_view("D:\\IN\0junk\\victim", 17));
  std::string host;
  HFILE hf = 0;
  ULONG action = 0, attr = 0, count = 1;
  HDIR h = HDIR_CREATE;
  FILEFINDBUF3 buf;
  for (const Str& p : {bad, badDir}) {
    EXPECT_EQ(ToHostPath(p, host), ERROR_INVALID_NAME);
    EXPECT_EQ(ToHostPathAsWritten(p, host), ERROR_INVALID_NAME);
    EXPECT_EQ(DosDelete(p), ERROR_INVALID_NAME);
    EXPECT_EQ(DosOpen(p, &hf, &action, 0, 0, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, nullptr),
              ERROR_INVALID_NAME);
    EXPECT_EQ(DosMove(p, "D:\\OUT\\X"), ERROR_INVALID_NAME);
    EXPECT_EQ(DosMove("D:\\IN\\victim", p), ERROR_INVALID_NAME);
    EXPECT_EQ(DosCopy(p, "D:\\OUT\\X", 0), ERROR_INVALID_NAME);
    EXPECT_EQ(DosSetCurrentDir(p), ERROR_INVALID_NAME);
    EXPECT_EQ(QueryPathAttributes(p, &attr), ERROR_INVALID_NAME);
    EXPECT_EQ(DosFindFirst(p, &h, 0x37, &buf, sizeof buf, &count, FIL_NAMES), ERROR_INVALID_NAME);
  }
  EXPECT_EQ(DosFindFirst(Str(std::string_view("D:\\IN\\*\0", 8)), &h, 0x37, &buf, sizeof buf, &count, FIL_NAMES),
            ERROR_INVALID_NAME);
  EXPECT_EQ(ReadFile(dir_ + "/in/victim"), "victim");
  EXPECT_EQ(ListDir(dir_ + "/in"), std::vector<std::string>{"victim"});
  EXPECT_TRUE(ListDir(dir_ + "/out").empty());
}

// The name query takes "*" and "?" as characters and finds whatever lies under
// a name, without following a link.
TEST_P(HostNames, TheNameQueryIsLiteral) {
  WriteFile(dir_ + "/in/AB.ZIP", "");
  WriteFile(dir_ + "/in/Q?.ZIP", "");
  MakeDir(dir_ + "/in/SUB");
  ASSERT_EQ(mkfifo((dir_ + "/in/FIFO").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere", (dir_ + "/in/DANGLING").c_str()), 0);
  ASSERT_EQ(symlink(dir_.c_str(), (dir_ + "/in/TODIR").c_str()), 0);
  struct Case {
    const char* path;
    APIRET rc;
    ULONG attr;
  } cases[] = {
      {"D:\\IN\\AB.ZIP", NO_ERROR, 0},
      {"D:\\IN\\ab.zip", NO_ERROR, 0},
      {"D:\\IN\\A?.ZIP", ERROR_FILE_NOT_FOUND, 0},
      {"D:\\IN\\*.ZIP", ERROR_FILE_NOT_FOUND, 0},
      {"D:\\IN\\Q?.ZIP", NO_ERROR, 0},
      {"D:\\IN\\SUB", NO_ERROR, FILE_DIRECTORY},
      {"D:\\IN\\FIFO", NO_ERROR, FILE_SYSTEM},
      {"D:\\IN\\DANGLING", NO_ERROR, FILE_SYSTEM},
      {"D:\\IN\\TODIR", NO_ERROR, FILE_SYSTEM},
      {"D:\\IN\\TODIR\\.", NO_ERROR, FILE_DIRECTORY | FILE_HIDDEN},
      {"D:\\IN\\.", NO_ERROR, FILE_DIRECTORY | FILE_HIDDEN},
      {"D:\\IN\\MISSING", ERROR_FILE_NOT_FOUND, 0},
      {"D:\\NODIR\\MISSING", ERROR_PATH_NOT_FOUND, 0},
      {"D:\\NODIR\\.", ERROR_PATH_NOT_FOUND, 0},
  };
  for (const Case& c : cases) {
    ULONG attr = 99;
    EXPECT_EQ(QueryPathAttributes(c.path, &attr), c.rc) << c.path;
    EXPECT_EQ(attr, c.attr) << c.path;
  }
}

// How names show on the console.
TEST_P(HostNames, NamesForTheConsole) {
  InitCodePageUnder("C.UTF-8");
  NameFromHost("euro\xE2\x82\xAC.zip");
  NameFromHost("raw\x81\x1b");
  NameFromHost("c1\xC2\x9B");
  struct Case {
    std::string text;
    bool host;
    std::string shown;
  } cases[] = {
      {"plain", false, "plain"},
      {"M\x81ller\x1b[2J", false, "M\x81ller?[2J"},
      {"/f/euro\xE2\x82\xAC.zip", true, "/f/euro\xE2\x82\xAC.zip"},
      {"C:\\F\\euro\xE2\x82\xAC.zip\\M\x81", true, "C:\\F\\euro\xE2\x82\xAC.zip\\M\xC3\xBC"},
      {"/f/euro\xE2\x82\xAC.zi1", false, "/f/euro\xE2\x82\xAC.zi1"},  // not remembered: CP850
      {"/f/raw\x81\x1b", true, "/f/raw\xC3\xBC?"},
      {"c1\xC2\x9B", true, "c1?"},
  };
  for (const Case& c : cases) {
    std::string shown;
    EXPECT_EQ(NameForConsole(c.text, shown), c.host) << c.text;
    EXPECT_EQ(shown, c.shown) << c.text;
  }
  InitCodePageUnder("C");
  std::string shown;
  EXPECT_FALSE(NameForConsole("euro\xE2\x82\xAC.zip\x07", shown));
  EXPECT_EQ(shown, "euro\xE2\x82\xAC.zip?");
}

RUVANE_WITH_AND_WITHOUT_CACHE(HostNames);

}  // namespace
