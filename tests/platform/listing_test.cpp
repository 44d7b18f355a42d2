// Name lookups and searches in large directories: the names-only search level,
// searches served from a cached listing, and the platform's own changes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/cachedlisting.h"
#include "platform/drives.h"
#include "platform/find.h"
#include "platform/handles.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"
#include "platform/namelookup.h"
#include "platform/names.h"
#include "support/platformsupport.h"
#include "support/testsupport.h"

namespace {

using testing_support::MakeDir;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string Real(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? buf : p;
}

struct Found {
  std::string name;
  ULONG attr;
  ULONG size;
  bool operator==(const Found& o) const { return name == o.name && attr == o.attr && size == o.size; }
  bool operator<(const Found& o) const { return name < o.name; }
};

// A directory mapped as drive D, cached listings forgotten before and after.
// Every case runs with the listing cache on and off: the answers are the same.
class Listing : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SetListingCacheEnabled(GetParam());
    const char* v = getenv("RUVANE_DRIVE_D");
    saved_ = v ? std::optional<std::string>(v) : std::nullopt;
    dir_ = Real(tmp_.path) + "/d";
    MakeDir(dir_);
    setenv("RUVANE_DRIVE_D", dir_.c_str(), 1);
    InitDrives();
    ForgetDirectoryListings();
  }
  void TearDown() override {
    if (saved_) {
      setenv("RUVANE_DRIVE_D", saved_->c_str(), 1);
    } else {
      unsetenv("RUVANE_DRIVE_D");
    }
    InitDrives();
    ForgetDirectoryListings();
    SetListingCacheEnabled(true);
  }
  // Every entry of a search at an information level, sorted by name.
  std::vector<Found> All(const Str& pattern, ULONG attr, ULONG level, APIRET* rc = nullptr) {
    std::vector<Found> out;
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 buf;
    ULONG count = 1;
    APIRET r = DosFindFirst(pattern, &h, attr, &buf, sizeof buf, &count, level);
    if (rc) *rc = r;
    for (int guard = 0; r == NO_ERROR && guard < 200000; ++guard) {
      out.push_back({buf.achName, buf.attrFile, buf.cbFile});
      r = DosFindNext(h, &buf, sizeof buf, &count);
    }
    if (!out.empty()) DosFindClose(h);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> Names(const Str& pattern, ULONG attr = 0x27) {
    std::vector<std::string> n;
    for (const Found& f : All(pattern, attr, FIL_NAMES)) n.push_back(f.name);
    return n;
  }
  std::string Host(const Str& path) {
    std::string host;
    EXPECT_EQ(ToHostPath(path, host), NO_ERROR) << path.str();
    return host;
  }
  // A large directory: `n` files with names of few letters.
  std::string Large(const std::string& name, int n) {
    std::string d = dir_ + "/" + name;
    MakeDir(d);
    for (int i = 0; i < n; ++i) {
      char f[32];
      std::snprintf(f, sizeof f, "%08d.P", i);
      WriteFile(d + "/" + f, "");
    }
    return d;
  }

  TempDir tmp_;
  std::string dir_;
  std::optional<std::string> saved_;
};

TEST_P(Listing, NamesLevelReportsWhatTheDirectoryEntryGives) {
  WriteFile(dir_ + "/plain.txt", "12345");
  WriteFile(dir_ + "/ro.txt", "x", 0444);
  WriteFile(dir_ + "/.hidden", "abc");
  MakeDir(dir_ + "/sub");
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("plain.txt", (dir_ + "/link").c_str()), 0);

  // The same entries as the standard level, without read-only bit and sizes.
  for (ULONG attr : {0x00u, 0x02u, 0x04u, 0x10u, 0x20u, 0x27u, 0x37u}) {
    std::vector<Found> standard = All("D:\\*.*", attr, FIL_STANDARD);
    for (Found& f : standard) {
      f.attr &= ~FILE_READONLY;
      f.size = 0;
    }
    EXPECT_EQ(All("D:\\*.*", attr, FIL_NAMES), standard) << "attribute " << attr;
  }
  std::vector<Found> expect = {{".hidden", 0x02, 0}, {"fifo", 0x04, 0}, {"link", 0x04, 0},
                               {"plain.txt", 0x00, 0}, {"ro.txt", 0x00, 0}, {"sub", 0x10, 0}};
  EXPECT_EQ(All("D:\\*", 0x37, FIL_NAMES), expect);

  // One name, exactly and in another case.
  EXPECT_EQ(All("D:\\RO.TXT", 0x27, FIL_NAMES), (std::vector<Found>{{"ro.txt", 0x00, 0}}));
  EXPECT_EQ(All("D:\\RO.TXT", 0x27, FIL_STANDARD), (std::vector<Found>{{"ro.txt", 0x01, 1}}));
  EXPECT_EQ(All("D:\\.hidden", 0x27, FIL_STANDARD), (std::vector<Found>{{".hidden", 0x02, 3}}));
  APIRET rc = 0;
  EXPECT_TRUE(All("D:\\SUB", 0x27, FIL_NAMES, &rc).empty());
  EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
  EXPECT_TRUE(All("D:\\nodir\\x", 0x27, FIL_NAMES, &rc).empty());
  EXPECT_EQ(rc, ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(All("D:\\plain.txt\\x", 0x27, FIL_NAMES, &rc).empty());
  EXPECT_EQ(rc, ERROR_PATH_NOT_FOUND);

  HDIR h = HDIR_CREATE;
  FILEFINDBUF3 buf;
  ULONG count = 1;
  EXPECT_EQ(DosFindFirst("D:\\*", &h, 0x27, &buf, sizeof buf, &count, 7), ERROR_INVALID_PARAMETER);
}

// The same answers whether a large directory is asked name by name or read:
// the exact name first, else the byte-wise smallest other spelling.
TEST_P(Listing, LargeDirectoryGivesTheSameAnswersAskedOrRead) {
  std::string d = Large("big", 3000);
  for (const char* n : {"ab.Z", "AB.z", "Ab.Z", "q", "MiXeD"}) WriteFile(d + "/" + n, "");
  MakeDir(d + "/Sub");
  struct Case {
    const char* ask;
    const char* found;
  } cases[] = {
      {"ab.Z", "ab.Z"},        // exact
      {"AB.Z", "AB.z"},        // smallest of the three others
      {"ab.z", "AB.z"},
      {"Q", "q"},
      {"mixed", "MiXeD"},
      {"SUB", "Sub"},          // a directory is found like a file
      {"00000007.p", "00000007.P"},
      {"nothere", "nothere"},  // keeps its spelling
      {"NO.Z", "NO.Z"},
  };
  // Many rounds: the first one reads the directory, later ones are answered
  // from its listing.
  for (int round = 0; round < 40; ++round) {
    for (const Case& c : cases) {
      ASSERT_EQ(Host(Str("D:\\BIG\\") + c.ask), d + "/" + c.found) << c.ask << " in round " << round;
    }
  }
  ForgetDirectoryListings();
  std::string real;
  EXPECT_TRUE(LookupName(d, "ab.z", real));
  EXPECT_EQ(real, "AB.z");
  EXPECT_FALSE(LookupName(d, "gone", real));
  EXPECT_EQ(real, "gone");
  EXPECT_EQ(Names("D:\\BIG\\AB.Z"), std::vector<std::string>{"AB.z"});
  EXPECT_TRUE(Names("D:\\BIG\\SUB").empty());
  EXPECT_EQ(Names("D:\\BIG\\SUB", 0x37), std::vector<std::string>{"Sub"});
}

TEST_P(Listing, LargeDirectoryNoticesOutsideChanges) {
  std::string d = Large("big", 2000);
  for (int round = 0; round < 30; ++round) {
    ASSERT_EQ(Host("D:\\BIG\\NEW.Z"), d + "/NEW.Z");
    char f[32];
    std::snprintf(f, sizeof f, "NOPE%02d", round);
    ASSERT_EQ(Host(Str("D:\\BIG\\") + f), d + "/" + f);
  }
  WriteFile(d + "/new.z", "");  // another process
  EXPECT_EQ(Host("D:\\BIG\\NEW.Z"), d + "/new.z");
  ASSERT_EQ(unlink((d + "/new.z").c_str()), 0);
  EXPECT_EQ(Host("D:\\BIG\\NEW.Z"), d + "/NEW.Z");
}

// A change by another process, then a change by the platform itself before the
// directory was read again: the platform's change must not make the stale
// listing pass for current.
TEST_P(Listing, OwnChangeDoesNotHideAnEarlierOutsideChange) {
  std::string d = Large("big", 2000);
  // Enough lookups of missing names that the directory is read and its listing cached.
  for (int round = 0; round < 60; ++round) {
    char f[32];
    std::snprintf(f, sizeof f, "NOPE%02d", round);
    ASSERT_EQ(Host(Str("D:\\BIG\\") + f), d + "/" + f);
  }
  WriteFile(d + "/outside", "");  // another process
  // A name without letters has no other spelling: answered without reading.
  EXPECT_EQ(Host("D:\\BIG\\99999"), d + "/99999");
  HFILE hf = 0;
  ULONG action = 0;
  ASSERT_EQ(DosOpen("D:\\BIG\\OWN", &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
            NO_ERROR);
  ASSERT_EQ(DosClose(hf), NO_ERROR);
  EXPECT_EQ(Host("D:\\BIG\\OUTSIDE"), d + "/outside");
  EXPECT_EQ(Host("D:\\BIG\\own"), d + "/OWN");
}

// A listing read within a clock tick of another program's change is not made
// current by a change of the platform's own noted in it: a file that another
// program writes right after (within the same directory time) is found.
TEST_P(Listing, OwnChangeDoesNotConfirmAListingReadTooSoon) {
  WriteFile(dir_ + "/ab12.fr1", "friday");  // another process, just now
  EXPECT_EQ(Host("D:\\AB12.FR1"), dir_ + "/ab12.fr1");
  ASSERT_EQ(DosMove("D:\\ab12.fr1", "D:\\OTHER.FR1"), NO_ERROR);
  WriteFile(dir_ + "/cd34.sa1", "saturday");  // another process again
  EXPECT_EQ(Host("D:\\CD34.SA1"), dir_ + "/cd34.sa1");
}

// A search over a directory whose listing is cached shows the platform's own
// changes: names it created, not those it removed or moved away.
TEST_P(Listing, SearchFollowsThePlatformsOwnChanges) {
  for (const char* n : {"a.pkt", "b.pkt", "c.pkt"}) WriteFile(dir_ + "/" + n, "");
  MakeDir(dir_ + "/other");
  // Let the directory age, so that its listing is cached as current.
  usleep(150 * 1000);
  ASSERT_EQ(Host("D:\\NEW.PKT"), dir_ + "/NEW.PKT");  // reads the listing
  HFILE hf = 0;
  ULONG action = 0;
  ASSERT_EQ(DosOpen("D:\\NEW.PKT", &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
            NO_ERROR);
  ASSERT_EQ(DosClose(hf), NO_ERROR);
  ASSERT_EQ(DosDelete("D:\\A.PKT"), NO_ERROR);
  ASSERT_EQ(DosMove("D:\\B.PKT", "D:\\other\\B.PKT"), NO_ERROR);
  std::vector<std::string> expect = {"NEW.PKT", "c.pkt"};
  EXPECT_EQ(Names("D:\\*.*"), expect);
  EXPECT_EQ(Names("D:\\*.PKT"), expect);
  std::vector<Found> standard = All("D:\\*", 0x20, FIL_STANDARD);
  ASSERT_EQ(standard.size(), 2u);
  EXPECT_EQ(standard[0].name, "NEW.PKT");
  // Another process's change shows at once.
  WriteFile(dir_ + "/d.pkt", "");
  EXPECT_EQ(Names("D:\\*.PKT"), (std::vector<std::string>{"NEW.PKT", "c.pkt", "d.pkt"}));
}

// A move takes the source as it is written when it is there, else the name it
// stands for; the codes of a failed move stay those of the lookup.
TEST_P(Listing, MoveTakesTheSourceAsWrittenThenLooksItUp) {
  MakeDir(dir_ + "/In");
  MakeDir(dir_ + "/out");
  for (const char* n : {"exact.zip", "lower.zip", "Both", "both"}) WriteFile(dir_ + "/In/" + n, n);
  struct Case {
    const char* from;
    const char* to;
    APIRET rc;
    const char* moved;  // the host name that went, "" when none
  } cases[] = {
      {"D:\\In\\exact.zip", "D:\\out\\1", NO_ERROR, "exact.zip"},
      {"D:\\IN\\LOWER.ZIP", "D:\\out\\2", NO_ERROR, "lower.zip"},
      {"D:\\In\\both", "D:\\out\\3", NO_ERROR, "both"},  // the exact one of two
      {"D:\\In\\BOTH", "D:\\out\\4", NO_ERROR, "Both"},  // the smallest other
      {"D:\\In\\none", "D:\\out\\5", ERROR_FILE_NOT_FOUND, ""},
      {"D:\\nodir\\none", "D:\\out\\6", ERROR_PATH_NOT_FOUND, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosMove(c.from, c.to), c.rc) << c.from;
    if (*c.moved != 0) {
      std::string target = Host(c.to);
      EXPECT_EQ(testing_support::ReadFile(target), c.moved) << c.from;
      EXPECT_FALSE(testing_support::Exists(dir_ + "/In/" + c.moved)) << c.from;
    }
  }
  WriteFile(dir_ + "/In/src", "s");
  EXPECT_EQ(DosMove("D:\\In\\SRC", "D:\\nodir\\x"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosMove("D:\\In\\SRC", "D:\\out\\1"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(testing_support::ReadFile(dir_ + "/In/src"), "s");
}

// A large directory: a name in another case is found among thousands, so a
// file moved in under it meets the one there instead of landing beside it.
TEST_P(Listing, LargeDirectoryFindsTheNameInAnotherCase) {
  const std::string d = dir_ + "/big";
  MakeDir(d);
  for (int i = 0; i < 4000; ++i) {
    char f[32];
    std::snprintf(f, sizeof f, "received%05d.zip", i);
    WriteFile(d + "/" + f, "");
  }
  WriteFile(d + "/Newsletter.Zip", "there");
  WriteFile(dir_ + "/NEWSLETTER.ZIP", "arrived");
  EXPECT_EQ(Host("D:\\BIG\\NEWSLETTER.ZIP"), d + "/Newsletter.Zip");
  EXPECT_EQ(Host("D:\\BIG\\RECEIVED03999.ZIP"), d + "/received03999.zip");
  EXPECT_EQ(Host("D:\\BIG\\MISSING.ZIP"), d + "/MISSING.ZIP");
  ULONG attr = 0;
  EXPECT_EQ(QueryPathAttributes("D:\\BIG\\newsletter.ZIP", &attr), NO_ERROR);
  EXPECT_EQ(Names("D:\\BIG\\NEWSLETTER.ZIP"), std::vector<std::string>{"Newsletter.Zip"});
  EXPECT_EQ(DosMove("D:\\NEWSLETTER.ZIP", "D:\\BIG\\NEWSLETTER.ZIP"), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(testing_support::Exists(d + "/NEWSLETTER.ZIP"));
  EXPECT_EQ(testing_support::ReadFile(d + "/Newsletter.Zip"), "there");
}

RUVANE_WITH_AND_WITHOUT_CACHE(Listing);

// The storage of a cached listing, asked directly: what is found by name, in
// any letter case, after names were added and removed in numbers, and the
// order in which a search is given them.
class ListingStore : public ::testing::Test {
 protected:
  void SetUp() override {
    SetListingCacheEnabled(true);
    dir_ = Real(tmp_.path) + "/d";
    MakeDir(dir_);
  }
  void TearDown() override { ForgetDirectoryListings(); }
  // Reads the directory into the cache, once it is old enough that its
  // listing is cached as current (one read within a clock tick of a change
  // is not reused, and the platform's changes noted in it leave it so).
  void Read() {
    usleep(150 * 1000);
    struct stat st;
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    ASSERT_NE(ReadListing(dir_, StampOf(st)), nullptr);
  }
  // What the cached listing finds for `name`: the name found, "" for none.
  std::string Find(const std::string& name) {
    const DirListing* l = ListingOf(dir_);
    if (l == nullptr) return "(no listing)";
    const ListedName n = FindInListing(*l, name);
    return n.found ? std::string(n.real) : "";
  }
  // The names a search is given, in its order, from the cached listing.
  std::vector<std::string> Listed() {
    std::vector<std::string> out;
    EXPECT_EQ(ListDirectory(dir_, [&](const std::string& n, HostNameKind) { out.push_back(n); }), NO_ERROR);
    return out;
  }
  static std::string Numbered(const char* form, int i) {
    char f[64];
    std::snprintf(f, sizeof f, form, i);
    return f;
  }

  TempDir tmp_;
  std::string dir_;
};

TEST_F(ListingStore, ManyNamesReadAndAdded) {
  // Enough names for a table that grows many times.
  constexpr int kRead = 6000, kAdded = 20000;
  for (int i = 0; i < kRead; ++i) WriteFile(dir_ + "/" + Numbered("Read%05d.Zip", i), "");
  Read();
  for (int i = 0; i < kAdded; ++i) NoteNameAdded(dir_, Numbered("added%05d.TXT", i));
  for (int i = 0; i < kRead; ++i) {
    const std::string n = Numbered("Read%05d.Zip", i);
    ASSERT_EQ(Find(n), n);
    ASSERT_EQ(Find(Numbered("READ%05d.ZIP", i)), n);
  }
  for (int i = 0; i < kAdded; ++i) {
    const std::string n = Numbered("added%05d.TXT", i);
    ASSERT_EQ(Find(Numbered("ADDED%05d.txt", i)), n);
  }
  EXPECT_EQ(Find("Read06000.Zip"), "");
  EXPECT_EQ(Find("added"), "");
  // Noting a name that is there already changes nothing.
  NoteNameAdded(dir_, "Read00007.Zip");
  const std::vector<std::string> listed = Listed();
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(kRead + kAdded));
  // The directory's own names first (in its order), then the added ones in theirs.
  std::vector<std::string> read(listed.begin(), listed.begin() + kRead);
  std::sort(read.begin(), read.end());
  for (int i = 0; i < kRead; ++i) ASSERT_EQ(read[i], Numbered("Read%05d.Zip", i));
  for (int i = 0; i < kAdded; ++i) ASSERT_EQ(listed[kRead + i], Numbered("added%05d.TXT", i));
}

TEST_F(ListingStore, RemovedNamesAreGoneAndMayComeBack) {
  constexpr int kNames = 5000;
  Read();
  for (int i = 0; i < kNames; ++i) NoteNameAdded(dir_, Numbered("N%05d.pkt", i));
  // More than half removed: the listing is packed anew on the way.
  for (int i = 0; i < kNames; ++i) {
    if (i % 4 != 0) NoteNameRemoved(dir_, Numbered("N%05d.pkt", i));
  }
  NoteNameRemoved(dir_, "never.there");
  for (int i = 0; i < kNames; ++i) {
    const std::string n = Numbered("N%05d.pkt", i);
    ASSERT_EQ(Find(Numbered("n%05d.PKT", i)), i % 4 == 0 ? n : "") << n;
  }
  NoteNameAdded(dir_, "N00001.pkt");
  EXPECT_EQ(Find("N00001.PKT"), "N00001.pkt");
  std::vector<std::string> expect;
  for (int i = 0; i < kNames; i += 4) expect.push_back(Numbered("N%05d.pkt", i));
  expect.push_back("N00001.pkt");  // added again: at the end
  EXPECT_EQ(Listed(), expect);
  for (const std::string& n : expect) NoteNameRemoved(dir_, n);
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(Find("N00000.pkt"), "");
}

TEST_F(ListingStore, NamesThatDifferOnlyInCase) {
  for (const char* n : {"ab.Z", "AB.z", "Ab.Z", "other"}) WriteFile(dir_ + "/" + n, "");
  Read();
  struct Case {
    const char* ask;
    const char* found;
  } before[] = {{"ab.Z", "ab.Z"}, {"Ab.Z", "Ab.Z"}, {"AB.Z", "AB.z"}, {"ab.z", "AB.z"}, {"aB.z", "AB.z"}};
  for (const Case& c : before) EXPECT_EQ(Find(c.ask), c.found) << c.ask;
  NoteNameRemoved(dir_, "AB.z");
  EXPECT_EQ(Find("AB.Z"), "Ab.Z");
  EXPECT_EQ(Find("AB.z"), "Ab.Z");
  NoteNameRemoved(dir_, "Ab.Z");
  NoteNameRemoved(dir_, "AB.Z");  // not there: nothing changes
  EXPECT_EQ(Find("AB.Z"), "ab.Z");
  NoteNameRemoved(dir_, "ab.Z");
  EXPECT_EQ(Find("AB.Z"), "");
  EXPECT_EQ(Find("OTHER"), "other");
  NoteNameAdded(dir_, "AB.Z");
  EXPECT_EQ(Find("ab.z"), "AB.Z");
}

TEST_F(ListingStore, NamesWithBytesThatAreNotUtf8) {
  // Only ASCII letters have a case; other bytes are compared as they are.
  const std::string latin = "\xe4rger.txt";  // ä in Latin-1
  const std::string upper = "\xc4RGER.TXT";  // Ä in Latin-1: another name
  const std::string broken = "a\xff\xfe\x80.PKT";
  for (const std::string& n : {latin, upper, broken}) WriteFile(dir_ + "/" + n, "");
  Read();
  EXPECT_EQ(Find("\xe4RGER.TXT"), latin);
  EXPECT_EQ(Find("\xc4rger.txt"), upper);
  EXPECT_EQ(Find("A\xff\xfe\x80.pkt"), broken);
  EXPECT_EQ(Find("A\xff\xfe\x81.pkt"), "");
  std::vector<std::string> listed = Listed();
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expect = {latin, upper, broken};
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(listed, expect);
}

TEST_F(ListingStore, LongestNameAndOneTooLongToBeHeld) {
  const std::string longest(255, 'x');
  WriteFile(dir_ + "/" + longest, "");
  Read();
  EXPECT_EQ(Find(std::string(255, 'X')), longest);
  // No directory holds a longer name: a listing told of one is forgotten
  // rather than left without it.
  NoteNameAdded(dir_, std::string(256, 'y'));
  EXPECT_EQ(ListingOf(dir_), nullptr);
}

}  // namespace
