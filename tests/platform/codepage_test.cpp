#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <string>

#include "support/platformsupport.h"

namespace {

// The C library's own CP850 table, as an independent reference.
std::string IconvCp850ToUtf8(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-8", "CP850");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* ip = in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "";
  return std::string(out, static_cast<size_t>(op - out));
}

using testing_support::InitCodePageUnder;

// Switches the locale for one test and back to the locale the process had.
struct LocaleGuard {
  std::string before;
  explicit LocaleGuard(const char* lcAll) {
    const char* cur = std::setlocale(LC_ALL, nullptr);
    before = cur ? cur : "C";
    InitCodePageUnder(lcAll);
  }
  ~LocaleGuard() { InitCodePageUnder(before.c_str()); }
};

TEST(CodePage, EveryByteMatchesTheSystemTable) {
  ASSERT_FALSE(IconvCp850ToUtf8(0x84).empty()) << "no CP850 converter in the C library";
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Cp850ToUtf8(one), IconvCp850ToUtf8(static_cast<unsigned char>(b))) << "byte " << b;
  }
}

TEST(CodePage, KnownCharacters) {
  struct Case {
    const char* cp850;
    const char* utf8;
  } cases[] = {
      {"Bin\x84rdateien", "Bin\xC3\xA4rdateien"},  // ä
      {"\x94\x81\xE1", "\xC3\xB6\xC3\xBC\xC3\x9F"},  // öüß
      {"\x8E\x99\x9A", "\xC3\x84\xC3\x96\xC3\x9C"},  // ÄÖÜ
      {"\xC4\xCD", "\xE2\x94\x80\xE2\x95\x90"},      // box drawing ─═
      {"\xFF", "\xC2\xA0"},                          // no-break space
      {"plain ASCII 0-9", "plain ASCII 0-9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp850ToUtf8(c.cp850), c.utf8);
    EXPECT_EQ(Utf8ToCp850(c.utf8), c.cp850);
  }
}

TEST(CodePage, RoundTripOfAllBytes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp850(Cp850ToUtf8(all)), all);
}

TEST(CodePage, WhatIsNotInCp850StaysAsItIs) {
  const char* cases[] = {
      "\xE2\x82\xAC",          // euro sign: not in CP850
      "\xF0\x9F\x98\x80",      // a character beyond 16 bits
      "\xC3",                  // sequence cut short
      "\xC0\x80",              // overlong form
      "\xED\xA0\x80",          // surrogate
      "\x84",                  // a lone CP850 byte is no UTF-8
      "a\xC3(b",               // broken continuation
  };
  for (const char* c : cases) EXPECT_EQ(Utf8ToCp850(c), c) << c;
  EXPECT_EQ(Utf8ToCp850("x\xE2\x82\xAC\xC3\xA4y"), "x\xE2\x82\xAC\x84y");
}

TEST(CodePage, HostFormFollowsTheLocale) {
  {
    LocaleGuard utf8("C.UTF-8");
    EXPECT_TRUE(HostIsUtf8());
    EXPECT_EQ(Cp850ToHost("\x84"), "\xC3\xA4");
    EXPECT_EQ(HostToCp850("\xC3\xA4"), "\x84");
  }
  {
    LocaleGuard plain("C");
    EXPECT_FALSE(HostIsUtf8());
    EXPECT_EQ(Cp850ToHost("\x84"), "\x84");
    EXPECT_EQ(HostToCp850("\xC3\xA4"), "\xC3\xA4");
  }
}

}  // namespace

namespace {

// An 8-bit locale made with localedef into a temporary LOCPATH: console text
// in its characters, "?" where it has none; names and words pass unchanged.
TEST(CodePage, AnEightBitLocaleGetsItsOwnCharacters) {
  testing_support::TempDir dir;
  testing_support::RunOptions o;
  o.args = {"-c", "-i", "de_DE@euro", "-f", "ISO-8859-15", dir.path + "/de_DE.ISO-8859-15"};
  testing_support::RunProgram("/usr/bin/localedef", o);
  if (!testing_support::Exists(dir.path + "/de_DE.ISO-8859-15")) GTEST_SKIP() << "localedef cannot make the locale";
  testing_support::SavedEnv saved({"LOCPATH"});
  setenv("LOCPATH", dir.path.c_str(), 1);
  {
    LocaleGuard latin("de_DE.ISO-8859-15");
    EXPECT_FALSE(HostIsUtf8());
    EXPECT_FALSE(HostIsAsciiLocale());
    // ä ö ü ß, then ½ and the dotless i and a box corner, which ISO-8859-15 lacks.
    EXPECT_EQ(Cp850ToHost("a\x84\x94\x81\xE1\xAB\xD5\xDA."), "a\xE4\xF6\xFC\xDF???.");
    EXPECT_EQ(HostToCp850("\xE4"), "\xE4");
  }
  {
    LocaleGuard plain("C");
    EXPECT_TRUE(HostIsAsciiLocale());
    EXPECT_EQ(Cp850ToHost("\x84\xAB"), "\x84\xAB");
  }
}

}  // namespace
