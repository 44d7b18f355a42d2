// The boss's request file in the outbound, on a real disk: the time each call
// gives it; and the partial files cut back after binkd was ended by a signal.

#include "hostdirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace btbinkd {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

std::int64_t MTime(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime) : -1;
}

TEST(FreshRequestTime, NowAndAlwaysLaterThanItHad) {
  struct Case {
    std::int64_t had, now, want;
  } cases[] = {
      {1000, 5000, 5000},  // written long ago: the clock's time
      {4999, 5000, 5000},  // a second before: the clock's time
      {5000, 5000, 5001},  // written, or sent, in this second: one later
      {5001, 5000, 5002},  // given in the call a moment ago: later still
      {9000, 5000, 9001},  // a clock set back: never earlier than it had
      {0, 5000, 5000},     // no time at all
  };
  for (const Case& c : cases) EXPECT_EQ(FreshRequestTime(c.had, c.now), c.want) << c.had << " " << c.now;
}

TEST(FreshenRequestFile, CallsInOneSecondSendDifferentTimes) {
  TempDir dir;
  const std::string req = dir / "00F00005.REQ";
  WriteFile(req, "R09969.ZIP\r\n");
  // The file of the call before, and a second call at once: each time differs
  // from the one before, and none lies in the past.
  std::int64_t before = MTime(req);
  for (int call = 0; call < 2; ++call) {
    const std::int64_t start = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t given = FreshenRequestFile(req);
    EXPECT_GT(given, before) << call;
    EXPECT_GE(given, start) << call;
    EXPECT_EQ(MTime(req), given) << call;
    WaitPastSecond(given);
    EXPECT_GT(static_cast<std::int64_t>(std::time(nullptr)), given) << call;
    before = given;
    // A request written anew under the name, with the same size.
    WriteFile(req, "R0997" + std::to_string(call) + ".ZIP\r\n");
  }
  EXPECT_EQ(FreshenRequestFile(dir / "none.req"), 0);
}

TEST(SafePartialSize, BackToAMultipleOfTheCutAtLeastOneCutBelow) {
  struct Case {
    std::uint64_t have, block, want;
  } cases[] = {
      {0, 4096, 0},           {4096, 4096, 0},
      {65536, 4096, 0},  // no more than one cut: from the start
      {65537, 4096, 0},       {131072, 4096, 65536},
      {352256, 4096, 262144},  // the soak's file: 344064-352255 held a doubled block
      {458705, 4096, 327680}, {3 * 1048576 + 5, 1048576, 2 * 1048576},  // a file system with large blocks
      {200000, 0, 131072},
  };
  for (const Case& c : cases) {
    const std::uint64_t got = SafePartialSize(c.have, c.block);
    EXPECT_EQ(got, c.want) << c.have << " " << c.block;
    // At least one cut less than it had, or nothing.
    EXPECT_TRUE(got == 0 || got + std::max<std::uint64_t>(c.block, 65536) <= c.have) << c.have;
  }
}

// After a call that bt-binkd ended with a signal: the bytes binkd wrote in this
// call go back to a safe size, their notes stay, a file of an earlier call and
// anything but a plain file stay as they are.
TEST(CutPartialFiles, WhatThisCallWroteGoesBackToASafeSize) {
  TempDir dir;
  const std::string bytes(352256, 'x');
  WriteFile(dir / "0000abcd.hr", "MIDSIZE.ZIP 458705 1700000000 2:240/5@fidonet\n");
  WriteFile(dir / "0000abcd.dt", bytes);
  WriteFile(dir / "0000beef.hr", "OLD.ZIP 500000 1700000000 2:240/5@fidonet\n");
  WriteFile(dir / "0000beef.dt", bytes);
  const struct timeval old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimes((dir / "0000beef.dt").c_str(), old), 0);
  WriteFile(dir / "0000cafe.hr", "LINKED.ZIP 500000 1700000000 2:240/5@fidonet\n");
  WriteFile(dir / "elsewhere", bytes);
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "0000cafe.dt").c_str()), 0);
  WriteFile(dir / "0000f00d.hr", "SMALL.ZIP 500000 1700000000 2:240/5@fidonet\n");
  WriteFile(dir / "0000f00d.dt", "small");
  const std::vector<std::string> said = CutPartialFiles(dir.path, NowSeconds() - 1);
  ASSERT_EQ(said.size(), 2u);
  struct stat st;
  ASSERT_EQ(stat((dir / "0000abcd.dt").c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), SafePartialSize(352256, static_cast<std::uint64_t>(st.st_blksize)));
  EXPECT_LE(st.st_size, 352256 - 65536);
  EXPECT_EQ(testing_support::ReadFile(dir / "0000abcd.dt"), bytes.substr(0, static_cast<std::size_t>(st.st_size)));
  EXPECT_EQ(testing_support::ReadFile(dir / "0000abcd.hr"), "MIDSIZE.ZIP 458705 1700000000 2:240/5@fidonet\n");
  EXPECT_EQ(testing_support::ReadFile(dir / "0000beef.dt"), bytes);
  EXPECT_EQ(testing_support::ReadFile(dir / "elsewhere"), bytes);
  EXPECT_EQ(testing_support::ReadFile(dir / "0000f00d.dt"), "");
  EXPECT_NE(std::find(said.begin(), said.end(),
                      "the partly received MIDSIZE.ZIP goes back from 352256 to " + std::to_string(st.st_size) +
                          " bytes: binkd was ended while it wrote it"),
            said.end());
  EXPECT_TRUE(CutPartialFiles(dir / "none", 0).empty());
}

TEST(LogSaysSignal, OnlyInThePartOfThisCall) {
  TempDir dir;
  const std::string earlier = "! 03 Jan 17:48:18 [8669] got signal #15.\n";
  const std::string call = "+ 03 Jan 17:48:20 [12522] call to 2:240/5@fidonet\n";
  WriteFile(dir / "BINKLEY.LOG", earlier + call);
  EXPECT_TRUE(LogSaysSignal(dir / "BINKLEY.LOG", 0));
  EXPECT_FALSE(LogSaysSignal(dir / "BINKLEY.LOG", static_cast<long long>(earlier.size())));
  WriteFile(dir / "BINKLEY.LOG", earlier + call + "! 03 Jan 17:48:21 [12522] got signal #2.\n");
  EXPECT_TRUE(LogSaysSignal(dir / "BINKLEY.LOG", static_cast<long long>(earlier.size())));
  EXPECT_FALSE(LogSaysSignal(dir / "none.log", 0));
}

}  // namespace
}  // namespace btbinkd
