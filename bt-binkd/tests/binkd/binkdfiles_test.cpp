// What binkd leaves on a real disk: the partial files cut back after binkd was
// ended by a signal, the signal in its log, its poll flag and the outbounds of
// other domains.

#include "binkdfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "hostdirs.h"
#include "support/testsupport.h"

namespace btbinkd {
namespace {

using testing_support::ListDir;
using testing_support::MakeDir;
using testing_support::TempDir;
using testing_support::WriteFile;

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

TEST(TidyOutbound, BinkdsPollFlagBesideRuvanesFlowFile) {
  struct Case {
    const char* what;
    std::vector<std::string> before;                         // flow files before the call
    std::vector<std::pair<std::string, std::string>> after;  // name, content
    std::vector<std::string> left;
  } cases[] = {
      {"a broken session: binkd's flag beside ours",
       {"00F00005.CLO"},
       {{"00F00005.CLO", "^/p/out/A.ZIP\r\n"}, {"00f00005.clo", ""}},
       {"00F00005.CLO"}},
      {"another flavour", {"00F00005.CLO"}, {{"00F00005.CLO", ""}, {"00f00005.flo", ""}}, {"00F00005.CLO"}},
      {"ours went out: binkd's flag makes the next call", {"00F00005.CLO"}, {{"00f00005.clo", ""}}, {"00f00005.clo"}},
      {"binkd's flag there before the call",
       {"00F00005.CLO", "00f00005.clo"},
       {{"00F00005.CLO", ""}, {"00f00005.clo", ""}},
       {"00F00005.CLO", "00f00005.clo"}},
      {"a flow file with lines is no poll flag",
       {"00F00005.CLO"},
       {{"00F00005.CLO", ""}, {"00f00005.clo", "^/p/out/B.ZIP\n"}},
       {"00F00005.CLO", "00f00005.clo"}},
      {"ours in small letters", {"00f00005.clo"}, {{"00f00005.clo", ""}}, {"00f00005.clo"}},
      {"another node's flag",
       {"00F00005.CLO"},
       {{"00F00005.CLO", ""}, {"00f00006.clo", ""}},
       {"00F00005.CLO", "00f00006.clo"}},
  };
  for (const Case& c : cases) {
    TempDir out;
    for (const auto& [name, text] : c.after) WriteFile(out / name, text);
    TidyOutbound(out.path, "00f00005", c.before, {});
    EXPECT_EQ(ListDir(out.path), c.left) << c.what;
  }
  // A link under the flag's name is left alone.
  TempDir out;
  WriteFile(out / "00F00005.CLO", "");
  WriteFile(out / "target", "");
  ASSERT_EQ(symlink((out / "target").c_str(), (out / "00f00005.clo").c_str()), 0);
  TidyOutbound(out.path, "00f00005", {"00F00005.CLO"}, {});
  EXPECT_EQ(ListDir(out.path), (std::vector<std::string>{"00F00005.CLO", "00f00005.clo", "target"}));
}

TEST(TidyOutbound, EmptyOutboundsOfOtherDomains) {
  TempDir out;
  for (const char* d : {"bt-binkd-othernet", "bt-binkd-othernet.003", "bt-binkd-fsxnet", "bt-binkd-othernet.xyz",
                        "bt-binkd-othernetwork", "bt-binkd-unknown", "00f00005.pnt"})
    MakeDir(out / d);
  WriteFile(out / "bt-binkd-fsxnet/00010002.bsy", "1");  // not empty: stays
  WriteFile(out / "target", "");
  MakeDir(out / "elsewhere");
  ASSERT_EQ(symlink((out / "elsewhere").c_str(), (out / "bt-binkd-amiganet").c_str()), 0);
  TidyOutbound(out.path, "00f00005", {}, {"othernet", "fsxnet", "amiganet"});
  EXPECT_EQ(ListDir(out.path),
            (std::vector<std::string>{"00f00005.pnt", "bt-binkd-amiganet", "bt-binkd-fsxnet", "bt-binkd-othernet.xyz",
                                      "bt-binkd-othernetwork", "bt-binkd-unknown", "elsewhere", "target"}));
}

}  // namespace
}  // namespace btbinkd
