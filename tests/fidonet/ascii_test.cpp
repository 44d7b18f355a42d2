// Tables of cases for ASCII letter case.

#include "fidonet/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only A to Z change; code page 850's letters (0x81 u umlaut, 0x9A U umlaut)
// and every other byte stay.
TEST(AsciiCase, OnlyAsciiLettersChange) {
  const struct {
    std::string text, lower, upper;
  } cases[] = {
      {"", "", ""},
      {"ABCxyz", "abcxyz", "ABCXYZ"},
      {"M\x81ller \x9A", "m\x81ller \x9A", "M\x81LLER \x9A"},
      {"@[`{09_-", "@[`{09_-", "@[`{09_-"},
      {std::string("A\0b", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
      {"\xC1\xE1", "\xC1\xE1", "\xC1\xE1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fidonet::LowerAscii(c.text), c.lower) << c.text;
    EXPECT_EQ(fidonet::UpperAscii(c.text), c.upper) << c.text;
  }
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    EXPECT_EQ(fidonet::LowerAscii(c) != fidonet::UpperAscii(c), letter) << b;
  }
}

TEST(AsciiCase, SameIgnoringCaseAndSameAsUpper) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"fidonet", "FidoNet", true}, {"", "", true},         {"a", "", false},
      {"ab", "abc", false},         {"\x81", "\x9A", false}, {"x-y", "X-Y", true},
      {"@", "`", false},            {"[", "{", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fidonet::SameIgnoringCase(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(fidonet::SameIgnoringCase(c.b, c.a), c.same) << c.a << " " << c.b;
  }
  EXPECT_TRUE(fidonet::SameAsUpper(".pKt", ".PKT"));
  EXPECT_TRUE(fidonet::SameAsUpper("CRASH", "CRASH"));
  EXPECT_FALSE(fidonet::SameAsUpper("crash!", "CRASH"));
  EXPECT_FALSE(fidonet::SameAsUpper("crash", "crash"));  // the second is given in capitals
}

}  // namespace
