// Tables of cases for the text, number and address helpers.

#include "config/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks text helpers against fixed inputs, Str results being turned into std::string first so
// that gtest compares and prints their bytes. The table tests loop over local cases with EXPECT
// checks, which let the remaining cases run after a failure and name the input that failed. No
// test shares state with another, so their order does not matter.
std::string S(const Str& s) { return s.str(); }

struct TokenCase {
  std::string text;
  char delim;
  std::string token;
  std::string rest;
};

// The split is at the first delimiter and takes away just that one: "a==b" gives "a" and leaves
// "=b". "abc" and "abc=" end alike, so the result does not tell whether a delimiter was there.
TEST(ExtractToken, Table) {
  const std::string long255(255, 'k');
  const TokenCase cases[] = {
      {"BOXNAME=2:240/1", '=', "BOXNAME", "2:240/1"},
      {"a==b", '=', "a", "=b"},
      {"=x", '=', "", "x"},
      {"abc", '=', "abc", ""},
      {"abc=", '=', "abc", ""},
      {"", '=', "", ""},
      {long255, '=', long255, ""},
      {"2:240/1.5 2:240/1.6", ' ', "2:240/1.5", "2:240/1.6"},
      {"  a", ' ', "", " a"},
      {"A||B", '|', "A", "|B"},
  };
  for (const auto& c : cases) {
    // ExtractToken shortens its argument to the rest, so each case works on its own Str and c.text
    // stays whole for the message.
    Str text(c.text);
    Str token = ExtractToken(text, c.delim);
    EXPECT_EQ(S(token), c.token) << "text '" << c.text << "'";
    EXPECT_EQ(S(text), c.rest) << "text '" << c.text << "'";
  }
}

// The double blank yields an empty token, so a caller must test the list and not the token for the
// end. The last blank goes with "c" and leaves nothing, hence no fifth token.
TEST(ExtractToken, WalkingAListEnds) {
  Str list("a b  c ");
  std::string seen;
  int steps = 0;
  // The bound of 100 makes a list that stops shrinking fail the comparison instead of hanging the
  // test.
  while (!list.empty() && steps < 100) {
    seen += "[" + S(ExtractToken(list, ' ')) + "]";
    ++steps;
  }
  EXPECT_EQ(seen, "[a][b][][c]");
}

// Only blanks at the ends go; a tab stops the trimming, so " \tx " becomes "\tx". The case with a
// zero byte gives its length, as the literal would otherwise end at that byte.
TEST(TrimBlanks, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b  ", "a b"},
      {"", ""},
      {" ", ""},
      {std::string(255, ' '), ""},
      {"\tx\t", "\tx\t"},
      {" \tx ", "\tx"},
      {"x", "x"},
      {std::string("\0 a", 3), std::string("\0 a", 3)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(S(TrimBlanks(Str(in))), out) << "'" << in << "'";
}

// The characters @ [ ` { are the direct neighbours of the ASCII letter ranges and catch a range
// check that is off by one. Literals are split after \xE1 because a following "e" would be read as
// another hex digit.
TEST(UpperStr, Table) {
  const std::pair<std::string, std::string> cases[] = {
      // Gr\x81\xE1e is "Grüße" in code page 850; the sharp s stays.
      {"Gr\x81\xE1" "e", "GR\x9A\xE1" "E"},
      {"xp", "XP"},
      {"\x84\x94\x81", "\x8E\x99\x9A"},
      {"\x8E\x99\x9A", "\x8E\x99\x9A"},
      {"com2-init", "COM2-INIT"},
      {"az@[`{09", "AZ@[`{09"},
      {"\x82\x85\xA4", "\x82\x85\xA4"},  // other accented letters stay
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(S(UpperStr(Str(in))), out) << "'" << in << "'";
}

// Inserted text is not searched again: "aaa" with "a" to "aa" gives six letters and ends. An empty
// pattern changes nothing.
TEST(ReplaceAll, Table) {
  const struct {
    std::string text, pattern, replacement, result;
  } cases[] = {
      {"ATZ\\\\ATM0\\\\ATX4", "\\\\", "|", "ATZ|ATM0|ATX4"},
      {"a/b/c", "/", " !", "a !b !c"},
      {"a", "a", "aa", "aa"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"\\\\\\", "\\\\", "|", "|\\"},  // three backslashes: one pair, one left
      {"abc", "", "x", "abc"},
      {"", "a", "b", ""},
      {"abab", "ab", "", ""},
      {"xyz", "q", "r", "xyz"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(S(ReplaceAll(Str(c.text), Str(c.pattern), Str(c.replacement))), c.result) << c.text;
}

// 200 letters doubled would make 400; the first 255 stay and cut() reports the loss.
TEST(ReplaceAll, ResultIsCutAt255) {
  Str r = ReplaceAll(Str(std::string(200, 'a')), "a", "bb");
  EXPECT_EQ(S(r), std::string(255, 'b'));
  EXPECT_TRUE(r.cut());
}

// Malformed or too large input gives 0, the same as a real "0". A minus wraps modulo 65536 after
// the range check: "-2" gives 65534, while "-70000" gives 0.
TEST(StrToWord, Table) {
  const std::pair<std::string, unsigned> cases[] = {
      {"42", 42},       {" 42 ", 42},      {"$1F", 31},         {"$1f", 31},     {"1F", 0},
      {"4 2", 0},       {"", 0},           {"   ", 0},          {"$", 0},        {"-", 0},
      {"65535", 65535}, {"-1", 65535},     {"0", 0},            {"12a", 0},      {"$FFFF", 65535},
      {"$10000", 0},    {"65536", 0},      {"70000", 0},        {"-65535", 1},   {"-0", 0},
      {"-70000", 0},    {"+5", 0},         {"--1", 0},          {"$-1", 0},      {"\t42", 0},
      {"42\t", 0},      {"00000000000000000042", 42},           {"99999999999999999999999", 0},
      {"$g", 0},        {"-$1", 0},        {" -2 ", 65534},     {"$ 1F", 0},     {"1.5", 0},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StrToWord(Str(in)), out) << "'" << in << "'";
}

// The same rules at 32 bits: "-4294967295" wraps to 1, and "4294967296" is one too large and gives
// 0.
TEST(StrToDWord, Table) {
  const std::pair<std::string, std::uint32_t> cases[] = {
      {"115200", 115200u},          {" 38400 ", 38400u},         {"65536", 65536u},
      {"4294967295", 4294967295u},  {"4294967296", 0u},          {"99999999999", 0u},
      {"-1", 4294967295u},          {"$1C200", 115200u},         {"$FFFFFFFF", 4294967295u},
      {"$100000000", 0u},           {"115200bps", 0u},           {"", 0u},
      {"-", 0u},                    {"$", 0u},                   {"-4294967295", 1u},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StrToDWord(Str(in)), out) << "'" << in << "'";
}

// Four digits are a minimum, not a limit. Values from 32768 up would turn negative if handled as
// signed 16-bit numbers.
TEST(Dec4, Table) {
  const std::pair<unsigned, std::string> cases[] = {
      {0, "0000"},      {7, "0007"},      {240, "0240"},    {9999, "9999"},
      {10000, "10000"}, {32767, "32767"}, {32768, "32768"}, {40000, "40000"},
      {65535, "65535"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(S(Dec4(static_cast<std::uint16_t>(in))), out) << in;
}

TEST(Hex4, Table) {
  const std::pair<unsigned, std::string> cases[] = {
      {0, "0000"}, {240, "00F0"}, {4660, "1234"}, {32768, "8000"}, {65535, "FFFF"},
      {5, "0005"}, {0xABCD, "ABCD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(S(Hex4(static_cast<std::uint16_t>(in))), out) << in;
}

TEST(DecStr, Table) {
  EXPECT_EQ(S(DecStr(0)), "0");
  EXPECT_EQ(S(DecStr(42)), "42");
  EXPECT_EQ(S(DecStr(115200)), "115200");
  EXPECT_EQ(S(DecStr(-7)), "-7");
  EXPECT_EQ(S(DecStr(4294967295LL)), "4294967295");
}

// Absent parts become 0, and a lone number is the node. A bad part spoils only itself: "2:70000/1"
// loses its net but keeps zone and node.
TEST(ParseAddress, Table) {
  const struct {
    std::string text;
    unsigned zone, net, node, point;
  } cases[] = {
      {"2:240/1.5", 2, 240, 1, 5},
      {"2:240/1", 2, 240, 1, 0},
      {"240/1", 0, 240, 1, 0},
      {"1.5", 0, 0, 1, 5},
      {"", 0, 0, 0, 0},
      {"5", 0, 0, 5, 0},
      {" 2 : 240 / 1 . 5 ", 2, 240, 1, 5},
      {"2:240/1@fidonet", 2, 240, 1, 0},  // the domain is left aside
      {"2:240/1.5@fidonet", 2, 240, 1, 5},
      {"2:240/1.5@", 2, 240, 1, 5},
      {"2:240/1@a@b", 2, 240, 1, 0},
      {"@fidonet", 0, 0, 0, 0},
      {"x:240/1", 0, 240, 1, 0},
      {"2:65535/65535.65535", 2, 65535, 65535, 65535},
      {"2:70000/1", 2, 0, 1, 0},
      {"2:240/1.5.6", 2, 240, 1, 0},
  };
  for (const auto& c : cases) {
    fidonet::FtnAddress a;
    a.Zone = a.Net = a.Node = a.Point = 99;  // every field must be set
    ParseAddress(Str(c.text), a);
    EXPECT_EQ(a.Zone, c.zone) << c.text;
    EXPECT_EQ(a.Net, c.net) << c.text;
    EXPECT_EQ(a.Node, c.node) << c.text;
    EXPECT_EQ(a.Point, c.point) << c.text;
  }
}

TEST(PointAddress, PointGoesBeforeTheDomain) {
  EXPECT_EQ(S(PointAddress(Str("2:240/5"), Str("7"))), "2:240/5.7");
  EXPECT_EQ(S(PointAddress(Str("2:240/5@fidonet"), Str("7"))), "2:240/5.7@fidonet");
  // Empty parts are not rejected: the dot is written regardless.
  EXPECT_EQ(S(PointAddress(Str(""), Str(""))), ".");
}

}  // namespace
