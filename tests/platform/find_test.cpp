/*
 * Checks the directory search of the Dos calls: which names a pattern and an attribute select,
 * what each entry reports, and how a search ends or fails. The cases create files in a directory
 * mapped as drive D and search it through All, which walks from DosFindFirst over DosFindNext to
 * DosFindClose and sorts the result. Cases about handles, buffers or changes during a walk make
 * these calls themselves. The listing cache and the drive table are process-wide, so the fixture
 * sets both up before a case and resets them after it.
 */
#include "platform/find.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"
#include "support/platformsupport.h"
#include "support/testsupport.h"

namespace {

using testing_support::InitCodePageUnder;
using testing_support::MakeDir;
using testing_support::RealPath;
using testing_support::ReloadDrives;
using testing_support::SavedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Found {
  std::string name;
  ULONG attr;
  ULONG size;
  // Ordering by name alone is enough, because a directory holds each name once; equality compares
  // all three fields.
  bool operator<(const Found& o) const { return name < o.name; }
  bool operator==(const Found& o) const { return name == o.name && attr == o.attr && size == o.size; }
};

// A directory mapped as drive D; the environment is given back afterwards.
// Every case runs with the directory listing cache on and off.
class Find : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SetListingCacheEnabled(GetParam());
    dir_ = RealPath(tmp_.path) + "/d";
    MakeDir(dir_);
    // Has to be set before the reload, which reads it to map D.
    setenv("RUVANE_DRIVE_D", dir_.c_str(), 1);
    ReloadDrives();
  }
  void TearDown() override {
    saved_.Restore();
    ReloadDrives();
    // The cache is switched on again whatever the parameter was, so that later tests do not
    // inherit the setting.
    SetListingCacheEnabled(true);
  }
  // Every entry of a search, sorted by name; *rc gets the code of DosFindFirst.
  std::vector<Found> All(const Str& pattern, ULONG attr, APIRET* rc = nullptr) {
    std::vector<Found> out;
    // Asks DosFindFirst for a new search handle, which it stores in h.
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 buf;
    ULONG count = 1;
    APIRET r = DosFindFirst(pattern, &h, attr, &buf, sizeof buf, &count, FIL_STANDARD);
    if (rc) *rc = r;
    // The guard ends a search that never finishes. r is then still NO_ERROR, so the check for
    // ERROR_NO_MORE_FILES below fails instead of the test hanging.
    for (int guard = 0; r == NO_ERROR && guard < 100000; ++guard) {
      EXPECT_EQ(count, 1u);
      EXPECT_EQ(buf.cchName, std::string(buf.achName).size());
      out.push_back({buf.achName, buf.attrFile, buf.cbFile});
      r = DosFindNext(h, &buf, sizeof buf, &count);
    }
    // At least one entry means that DosFindFirst opened a search, which must be closed. If it
    // failed, there is no handle to close.
    if (!out.empty()) {
      EXPECT_EQ(r, ERROR_NO_MORE_FILES);
      EXPECT_EQ(DosFindClose(h), NO_ERROR);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> Names(const Str& pattern, ULONG attr) {
    std::vector<std::string> n;
    for (const Found& f : All(pattern, attr)) n.push_back(f.name);
    return n;
  }

  TempDir tmp_;
  std::string dir_;
  SavedEnv saved_{{"RUVANE_DRIVE_D"}};
};

using NameList = std::vector<std::string>;

TEST_P(Find, AttributesAndTheSearchAttribute) {
  WriteFile(dir_ + "/plain.txt", "12345");
  WriteFile(dir_ + "/ro.txt", "x", 0444);
  WriteFile(dir_ + "/.hidden", "");
  MakeDir(dir_ + "/sub");
  MakeDir(dir_ + "/.hdir");
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("plain.txt", (dir_ + "/link").c_str()), 0);

  // 0x37 is read-only 0x01, hidden 0x02, system 0x04, directory 0x10 and archive 0x20 together;
  // 0x27 in other cases is the same without directories.
  std::vector<Found> all = All("D:\\*", 0x37);
  // A leading dot makes a name hidden, missing write permission makes it read-only, and a fifo or
  // link counts as a system file. Bits add up, so .hdir has 0x10 + 0x02 = 0x12. The link reports
  // size 0, not the 5 bytes of its target.
  std::vector<Found> expect = {
      {".hdir", 0x12, 0}, {".hidden", 0x02, 0}, {"fifo", 0x04, 0}, {"link", 0x04, 0},
      {"plain.txt", 0x00, 5}, {"ro.txt", 0x01, 1}, {"sub", 0x10, 0},
  };
  ASSERT_EQ(all.size(), expect.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].name, expect[i].name);
    EXPECT_EQ(all[i].attr, expect[i].attr) << all[i].name;
    EXPECT_EQ(all[i].size, expect[i].size) << all[i].name;
  }

  // Hidden, system and directory entries appear only if the search attribute has all of their
  // bits: .hdir is missing for 0x02 and for 0x10 but found with 0x12. Read-only and archive filter
  // nothing, so ro.txt is found even with 0x00.
  struct Case {
    ULONG attr;
    NameList names;
  } cases[] = {
      {0x00, {"plain.txt", "ro.txt"}},
      {0x01, {"plain.txt", "ro.txt"}},
      {0x20, {"plain.txt", "ro.txt"}},
      {0x02, {".hidden", "plain.txt", "ro.txt"}},
      {0x04, {"fifo", "link", "plain.txt", "ro.txt"}},
      {0x10, {"plain.txt", "ro.txt", "sub"}},
      {0x12, {".hdir", ".hidden", "plain.txt", "ro.txt", "sub"}},
      {0x27, {".hidden", "fifo", "link", "plain.txt", "ro.txt"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Names("D:\\*.*", c.attr), c.names) << "attribute " << c.attr;
}

TEST_P(Find, Wildcards) {
  for (const char* n : {"XPOINT.CFG", "readme", "a.b.c", "noext", "Test1.TXT", "test22.txt", "0001ABCD.PKT"}) {
    WriteFile(dir_ + "/" + n, "");
  }
  // In byte order, as All sorts: digits, then capitals, then small letters.
  NameList every = {"0001ABCD.PKT", "Test1.TXT", "XPOINT.CFG", "a.b.c", "noext", "readme", "test22.txt"};
  struct Case {
    const char* pattern;
    NameList names;
  } cases[] = {
      {"*.*", every},
      {"*", every},
      {"*.cfg", {"XPOINT.CFG"}},
      {"readme.*", {"readme"}},  // ".*" also matches no extension
      {"README", {"readme"}},
      {"TEST?.TXT", {"Test1.TXT"}},
      {"test*.txt", {"Test1.TXT", "test22.txt"}},
      {"*.C", {"a.b.c"}},
      {"a.*", {"a.b.c"}},
      {"*.b", {}},
      {"?", {}},
      {"?????", {"a.b.c", "noext"}},
      {"x*g", {"XPOINT.CFG"}},
      {"*.PKT", {"0001ABCD.PKT"}},
      {"0001????.*", {"0001ABCD.PKT"}},
      {"*1*", {"0001ABCD.PKT", "Test1.TXT"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names(Str("D:\\") + c.pattern, 0x27), c.names) << c.pattern;
  }
}

TEST_P(Find, OneNameIsLookedUpRegardlessOfCase) {
  WriteFile(dir_ + "/xpoint.cfg", "abc");
  std::vector<Found> f = All("D:\\XPOINT.CFG", 0x27);
  ASSERT_EQ(f.size(), 1u);
  // The entry carries the spelling on the disk, not the one that was asked for.
  EXPECT_EQ(f[0].name, "xpoint.cfg");
  EXPECT_EQ(f[0].size, 3u);
  APIRET rc = 0;
  // The beginning of an existing name is no match.
  EXPECT_TRUE(All("D:\\XPOINT.CF", 0x27, &rc).empty());
  EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
  MakeDir(dir_ + "/Sub");
  EXPECT_TRUE(All("D:\\SUB", 0x27, &rc).empty());  // a directory is no file
  EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
  EXPECT_EQ(Names("D:\\SUB", 0x37), NameList{"Sub"});
  // The parent exists on the host, yet ".." is not reported as an entry.
  EXPECT_TRUE(All("D:\\SUB\\..", 0x37, &rc).empty());
  EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
}

TEST_P(Find, NamesWithBackslashOrColonAreNeverReported) {
  // Linux allows both characters in a name, but in a Dos path they separate parts: "D:\a\b" would
  // mean b in directory a.
  WriteFile(dir_ + "/a\\b", "");
  WriteFile(dir_ + "/c:d", "");
  WriteFile(dir_ + "/ok", "");
  EXPECT_EQ(Names("D:\\*", 0x37), NameList{"ok"});
}

TEST_P(Find, NamesAreConvertedToCp850) {
  const char* loc = setlocale(LC_ALL, nullptr);
  // Copied into a string, because a later setlocale call may overwrite the text that loc points
  // to.
  std::string before = loc ? loc : "C";
  InitCodePageUnder("C.UTF-8");
  WriteFile(dir_ + "/Gr\xC3\xBC\xC3\x9F.txt", "");
  // In CP850 the ü is 0x81 and the ß is 0xE1, one byte each where the UTF-8 name on disk has two.
  // Both a wildcard and a full name have to find it.
  std::vector<Found> f = All("D:\\gr\x81*", 0x27);
  std::vector<Found> one = All("D:\\GR\x81\xE1.TXT", 0x27);
  // The locale goes back before the assertions, since a failing ASSERT leaves the test at once.
  InitCodePageUnder(before.c_str());
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].name, "Gr\x81\xE1.txt");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, "Gr\x81\xE1.txt");
}

TEST_P(Find, Errors) {
  WriteFile(dir_ + "/file", "");
  HDIR h = HDIR_CREATE;
  FILEFINDBUF3 buf;
  ULONG count = 1;
  // A directory that is missing or is really a file gives ERROR_PATH_NOT_FOUND. A good directory
  // without a match gives ERROR_NO_MORE_FILES, with or without wildcards.
  EXPECT_EQ(DosFindFirst("D:\\nodir\\*", &h, 0x27, &buf, sizeof buf, &count, FIL_STANDARD), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosFindFirst("D:\\file\\*", &h, 0x27, &buf, sizeof buf, &count, FIL_STANDARD), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosFindFirst("D:\\none*", &h, 0x27, &buf, sizeof buf, &count, FIL_STANDARD), ERROR_NO_MORE_FILES);
  EXPECT_EQ(DosFindFirst("D:\\none", &h, 0x27, &buf, sizeof buf, &count, FIL_STANDARD), ERROR_NO_MORE_FILES);
  EXPECT_EQ(DosFindFirst("Q:\\*", &h, 0x27, &buf, sizeof buf, &count, FIL_STANDARD), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosFindFirst("\\\\srv\\share\\*", &h, 0x27, &buf, sizeof buf, &count, FIL_STANDARD), ERROR_BAD_NETPATH);
  Str cut = Str("D:\\") + Str(std::string(300, 'x'));
  EXPECT_EQ(DosFindFirst(cut, &h, 0x27, &buf, sizeof buf, &count, FIL_STANDARD), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(DosFindFirst("D:\\*", &h, 0x27, &buf, 8, &count, FIL_STANDARD), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(h, HDIR_CREATE);  // no search was opened by any of these
  EXPECT_EQ(DosFindClose(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFindNext(12345, &buf, sizeof buf, &count), ERROR_INVALID_HANDLE);

  ASSERT_EQ(DosFindFirst("D:\\*", &h, 0x27, &buf, sizeof buf, &count, FIL_STANDARD), NO_ERROR);
  EXPECT_NE(h, HDIR_CREATE);
  // The directory holds one file, so the second step already finds the end. The handle stays open
  // after that until it is closed, and closing works once.
  EXPECT_EQ(DosFindNext(h, &buf, sizeof buf, &count), ERROR_NO_MORE_FILES);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosFindClose(h), NO_ERROR);
  EXPECT_EQ(DosFindClose(h), ERROR_INVALID_HANDLE);
}

TEST_P(Find, TheWalkIsASnapshotInTheDirectorysOrder) {
  for (int i = 0; i < 50; ++i) WriteFile(dir_ + "/f" + std::to_string(i), "");
  HDIR h = HDIR_CREATE;
  FILEFINDBUF3 buf;
  ULONG count = 1;
  ASSERT_EQ(DosFindFirst("D:\\*.*", &h, 0x20, &buf, sizeof buf, &count, FIL_STANDARD), NO_ERROR);
  // Two searches at once have their own handles.
  HDIR h2 = HDIR_CREATE;
  FILEFINDBUF3 buf2;
  ASSERT_EQ(DosFindFirst("D:\\f1", &h2, 0x20, &buf2, sizeof buf2, &count, FIL_STANDARD), NO_ERROR);
  EXPECT_NE(h, h2);
  EXPECT_EQ(DosFindClose(h2), NO_ERROR);

  std::vector<std::string> seen;
  APIRET rc = NO_ERROR;
  // buf already holds the entry from DosFindFirst, so the loop records before it asks for the next
  // one. The second search used buf2 and left it alone.
  while (rc == NO_ERROR) {
    seen.push_back(buf.achName);
    unlink((dir_ + "/" + buf.achName).c_str());  // moved away during the walk
    if (seen.size() == 1) {
      // Entries removed before they are reached are still reported.
      for (int i = 0; i < 50; ++i) unlink((dir_ + "/f" + std::to_string(i)).c_str());
      WriteFile(dir_ + "/late", "");
    }
    rc = DosFindNext(h, &buf, sizeof buf, &count);
  }
  // All 50 names must have come although the files were gone after the first, and "late", created
  // during the walk, must not appear.
  EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
  EXPECT_EQ(DosFindClose(h), NO_ERROR);
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(std::find(seen.begin(), seen.end(), "late"), seen.end());
}

// Every entry of a large search keeps its own name, attributes and size; an
// entry that does not fit the caller's buffer is reported again with a larger one.
TEST_P(Find, ManyEntriesKeepTheirNamesAndSizes) {
  constexpr int kFiles = 3000;
  std::vector<Found> expect;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "f" + std::to_string(i) + (i % 3 == 0 ? ".PKT" : ".zip");
    // Extension, size and mode repeat at different intervals, so values taken from a neighbouring
    // entry would show. For i = 20 the file is f20.zip with 3 bytes and read-only, attribute 0x01.
    WriteFile(dir_ + "/" + name, std::string(i % 17, 'x'), i % 5 == 0 ? 0444 : 0644);
    expect.push_back({name, i % 5 == 0 ? 0x01u : 0x00u, static_cast<ULONG>(i % 17)});
  }
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(All("D:\\*.*", 0x27), expect);

  HDIR h = HDIR_CREATE;
  FILEFINDBUF3 buf;
  ULONG count = 1;
  ASSERT_EQ(DosFindFirst("D:\\*", &h, 0x27, &buf, sizeof buf, &count, FIL_STANDARD), NO_ERROR);
  const std::string first = buf.achName;
  ASSERT_EQ(DosFindNext(h, &buf, sizeof buf, &count), NO_ERROR);
  const std::string second = buf.achName;
  EXPECT_NE(first, second);
  // Too small a buffer for the next entry: it is not passed by.
  FILEFINDBUF3 probe;
  // Room for the fixed fields and one byte of name, while even the shortest name, such as f0.PKT,
  // needs seven with its NUL.
  EXPECT_EQ(DosFindNext(h, &probe, offsetof(FILEFINDBUF3, achName) + 1, &count), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(DosFindNext(h, &buf, sizeof buf, &count), NO_ERROR);
  std::vector<std::string> rest = {first, second, buf.achName};
  while (DosFindNext(h, &buf, sizeof buf, &count) == NO_ERROR) rest.push_back(buf.achName);
  EXPECT_EQ(DosFindClose(h), NO_ERROR);
  // The full count and the absence of neighbouring duplicates after sorting show together that the
  // failed call neither lost nor repeated an entry.
  EXPECT_EQ(rest.size(), static_cast<std::size_t>(kFiles));
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(std::adjacent_find(rest.begin(), rest.end()), rest.end());
}

// The cases take a parameter, so they run only once the suite is given its values.
RUVANE_WITH_AND_WITHOUT_CACHE(Find);

}  // namespace
