// The boss's request file in the outbound, on a real disk: the time each call
// gives it.

#include "hostdirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
}  // namespace btbinkd
