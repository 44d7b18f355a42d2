// Tables of cases for wildcards in file names.

#include "fidonet/wildcard.h"

#include <gtest/gtest.h>

namespace {

TEST(WildcardMatch, Table) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"FILES", "files", true},
      {"FILES", "FILES.ZIP", false},
      {"*.ZIP", "nodelist.zip", true},
      {"*.ZIP", "nodelist.arj", false},
      {"NODE????.*", "NODE1234.Z01", true},
      {"NODE????.*", "NODE12.Z01", false},
      {"*", "", true},
      {"", "", true},
      {"", "A", false},
      {"?", "", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*1*", "0001ABCD.PKT", true},
      {"x*g", "XPOINT.CFG", true},
      {"readme.*", "readme", false},  // no extension: OS/2's search adds that rule itself
      {"M\x81LLER", "m\x81ller", true},
      {"m\x81ller", "M\x9Aller", false},  // code page 850's letters compare exactly
      // A '*' or '?' in the name is a character like any other.
      {"A*", "A*B", true},
      {"A*B", "A*B", true},
      {"A?", "A*", true},
      {"A*", "B*", false},
      {"*B", "A*B", true},
      {"a**", "A*", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fidonet::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

TEST(HasWildcards, StarOrQuestionMark) {
  EXPECT_TRUE(fidonet::HasWildcards("*.PKT"));
  EXPECT_TRUE(fidonet::HasWildcards("NODE?"));
  EXPECT_FALSE(fidonet::HasWildcards("FILES"));
  EXPECT_FALSE(fidonet::HasWildcards(""));
}

}  // namespace
