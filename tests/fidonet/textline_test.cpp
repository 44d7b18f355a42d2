// Tables of cases for the lines of a text.

#include "fidonet/textline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Hands the same pos back on each call until NextTextLine returns false, and copies each view into
// a string of its own.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  std::string_view line;
  while (fidonet::NextTextLine(text, pos, line)) out.emplace_back(line);
  return out;
}

using L = std::vector<std::string>;

TEST(NextTextLine, EveryLineEndAndTheEndOfText) {
  const struct {
    // A std::string, not a C string, so that the case with a NUL keeps all five bytes. The
    // literals with \x1A are split because an a or b right behind it would be read as one more hex
    // digit.
    std::string text;
    L lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\r\n\r\n", {"", ""}},
      {"a\x1A" "b\r\n", {"a"}},
      {"\x1A" "a", {}},
      {"a\r\n\x1A\r\nb", {"a"}},
      {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      {"M\x81ller\r\n", {"M\x81ller"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.text), c.lines) << c.text;
}

// The position stands behind each line's end, so that a caller can go on.
TEST(NextTextLine, PositionBehindTheLineEnd) {
  const std::string_view text = "ab\r\ncd\nef";
  std::size_t pos = 0;
  std::string_view line;
  ASSERT_TRUE(fidonet::NextTextLine(text, pos, line));
  EXPECT_EQ(pos, 4u);
  ASSERT_TRUE(fidonet::NextTextLine(text, pos, line));
  EXPECT_EQ(pos, 7u);
  ASSERT_TRUE(fidonet::NextTextLine(text, pos, line));
  EXPECT_EQ(pos, 9u);
  EXPECT_FALSE(fidonet::NextTextLine(text, pos, line));
  // A position beyond the nine characters must answer false just like the exact end.
  pos = 100;
  EXPECT_FALSE(fidonet::NextTextLine(text, pos, line));
}

}  // namespace
