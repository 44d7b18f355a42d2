// What the terminal shows while the mailer runs: sizes and rates for a person,
// texts without control characters, and the keys looked at.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "keys.h"
#include "progress.h"

namespace btbinkd {
namespace {

TEST(HumanSize, Steps) {
  EXPECT_EQ(HumanSize(0), "0 bytes");
  EXPECT_EQ(HumanSize(1023), "1023 bytes");
  EXPECT_EQ(HumanSize(1024), "1 KB");
  EXPECT_EQ(HumanSize(1024 * 1024 - 1), "1024 KB");
  EXPECT_EQ(HumanSize(1536 * 1024), "1.5 MB");
  EXPECT_EQ(HumanSize(3ull << 30), "3.0 GB");
  EXPECT_EQ(HumanRate(800), "800 bytes/s");
  EXPECT_EQ(HumanRate(375000), "366 KB/s");
  EXPECT_EQ(HumanRate(5u << 20), "5.0 MB/s");
}

TEST(Printable, KeepsUtf8AndReplacesControls) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"M\xC3\xBCller", "M\xC3\xBCller"},       // UTF-8 u with diaeresis
      {"M\x81ller", "M?ller"},                  // a lone code page 850 byte
      {"a\x1b[2Jb", "a?[2Jb"},
      {"a\tb\x7f", "a?b?"},
      {"\xC2\x9B" "31m", "??31m"},              // C1 CSI as UTF-8
      {"\xC0\xAF", "??"},                       // overlong
      {"\xED\xA0\x80", "???"},                  // surrogate
      {"\xE2\x82", "??"},                       // cut short
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.in;
}

TEST(KeyScan, ALoneEscapeAndNotACursorKey) {
  struct Case {
    const char* what;
    std::string bytes;
    bool escapeAtOnce;   // found while feeding
    bool escapeOnPause;  // found when nothing follows
  } cases[] = {
      {"lone Escape", "\x1b", false, true},
      {"cursor up", "\x1b[A", false, false},
      {"SS3 cursor", "\x1bOA", false, false},
      {"F5 with parameters", "\x1b[15~", false, false},
      {"Linux console F1", "\x1b[[A", false, false},
      {"Escape then a blank", "\x1b ", true, false},
      {"Alt-x", "\x1bx", true, false},
      {"two Escapes", "\x1b\x1b", true, true},
      {"cursor key then Escape", "\x1b[B\x1b", false, true},
      {"other keys", "abc\r\n", false, false},
      {"a sequence broken by Escape", "\x1b[1\x1b", false, true},
  };
  for (const Case& c : cases) {
    KeyScan scan;
    EXPECT_EQ(FeedKeys(scan, c.bytes), c.escapeAtOnce) << c.what;
    EXPECT_EQ(KeysPaused(scan), c.escapeOnPause) << c.what;
    EXPECT_FALSE(EscapeWaiting(scan)) << c.what;
  }
}

TEST(KeyScan, BytesOneByOneCountTheSame) {
  KeyScan scan;
  bool found = false;
  for (char c : std::string("\x1b[1;5C")) found = FeedKeys(scan, std::string_view(&c, 1)) || found;
  EXPECT_FALSE(found);
  EXPECT_FALSE(EscapeWaiting(scan));
  EXPECT_FALSE(FeedKeys(scan, "\x1b"));
  EXPECT_TRUE(EscapeWaiting(scan));
  EXPECT_TRUE(KeysPaused(scan));
}

}  // namespace
}  // namespace btbinkd
