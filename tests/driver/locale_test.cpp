// The whole program under the locales a Linux user may have: an 8-bit locale
// whose character set is not code page 850 (ISO-8859-1, ISO-8859-15, built
// with localedef into a folder of the test's own), the C locale with and
// without a terminal, and UTF-8 on a terminal.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "driver/netcall_site.h"
#include "driver/pty_session.h"

namespace driver_tests {
namespace {

const std::string kLocaleHint =
    "ruvane: set a UTF-8 locale (for example LANG=C.UTF-8) to see the German letters; in the C locale they are "
    "written in code page 850\n";

// A locale made with localedef into `dir`: the environment that selects it, or
// an empty map when the locale's sources are missing (package locales).
std::map<std::string, std::string> MadeLocale(const std::string& dir, const std::string& input,
                                              const std::string& charmap) {
  const std::string name = "de_DE." + charmap;
  MakeDir(dir);
  RunOptions o;
  o.args = {"-c", "-i", input, "-f", charmap, dir + "/" + name};
  RunResult r = testing_support::RunProgram("/usr/bin/localedef", o);
  if (!Exists(dir + "/" + name)) return {};
  return {{"LOCPATH", dir}, {"LC_ALL", name}};
}

// The CP850 bytes of the letters the program's texts and the test's names use,
// and what they are in ISO-8859-1 and ISO-8859-15 (the same code points there).
std::string Cp850ToLatin(const std::string& cp850) {
  static const std::map<unsigned char, char> kLatin = {
      {0x84, '\xE4'}, {0x94, '\xF6'}, {0x81, '\xFC'}, {0xE1, '\xDF'},
      {0x8E, '\xC4'}, {0x99, '\xD6'}, {0x9A, '\xDC'}};
  std::string out;
  for (char c : cp850) {
    auto it = kLatin.find(static_cast<unsigned char>(c));
    out += it == kLatin.end() ? c : it->second;
  }
  return out;
}

// A netcall of one attempt that receives a file with a German name.
struct LocaleSite : Site {
  LocaleSite() {
    box["REDIALMAX"] = "1";
    env["STANDIN_REMOVE_FLOW"] = "1";
    WriteFile(in + "/M\x81LLER.ZIP", "z");
  }
};

TEST(Locale, Iso88591ShowsTheTextsInItsCharacters) {
  LocaleSite c;
  RunResult inC = c.Start();
  ASSERT_EQ(inC.exitCode, 0) << inC.out;
  ASSERT_NE(inC.out.find("W\x84hlversuche"), std::string::npos) << inC.out;

  LocaleSite s;
  s.env.merge(MadeLocale(s.tmp / "locales", "de_DE", "ISO-8859-1"));
  if (!s.env.count("LOCPATH")) GTEST_SKIP() << "localedef cannot make de_DE.ISO-8859-1 (package locales)";
  RunResult r = s.Start();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.err, "");
  // Every line as in the C locale, the German letters in ISO-8859-1 (the
  // temporary folders of the two sites differ).
  std::string expected = Cp850ToLatin(inC.out);
  const std::string from = c.tmp.path, to = s.tmp.path;
  for (std::size_t p = expected.find(from); p != std::string::npos; p = expected.find(from, p + to.size())) {
    expected.replace(p, from.size(), to);
  }
  EXPECT_EQ(r.out, expected);
  EXPECT_NE(r.out.find("Bewege Bin\xE4rdateien nach "), std::string::npos);
  EXPECT_NE(r.out.find("Verschiebe M\xFCLLER.ZIP... Ok."), std::string::npos) << r.out;
  // The name on disk keeps its bytes: names are not converted in such a locale.
  EXPECT_TRUE(Exists(s.files + "/M\x81LLER.ZIP"));
}

TEST(Locale, Iso885915ShowsACharacterItLacksAsQuestionMark) {
  LocaleSite s;
  // "½" (0xAB in code page 850) has no place in ISO-8859-15, "ü" has.
  WriteFile(s.in + "/A\xAB\x81.ZIP", "z");
  s.env.merge(MadeLocale(s.tmp / "locales", "de_DE@euro", "ISO-8859-15"));
  if (!s.env.count("LOCPATH")) GTEST_SKIP() << "localedef cannot make de_DE.ISO-8859-15 (package locales)";
  RunResult r = s.Start();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Verschiebe A?\xFC.ZIP... Ok."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Bewege Bin\xE4rdateien nach "), std::string::npos);
  EXPECT_TRUE(Exists(s.files + "/A\xAB\x81.ZIP"));
}

// In the C locale the output stays code page 850 bytes; into a pipe no hint.
TEST(Locale, CWithoutTerminalWritesCp850AndNoHint) {
  LocaleSite s;
  RunResult r = s.Start();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Bewege Bin\x84rdateien nach "), std::string::npos);
  EXPECT_NE(r.out.find("Verschiebe M\x81LLER.ZIP... Ok."), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

// On a terminal the hint comes first, on standard error; the texts stay CP850.
TEST(Locale, COnATerminalHintsAtAUtf8Locale) {
  LocaleSite s;
  const RunOptions o = s.Options();
  PtySession p(o.args, o.env, o.cwd);
  ASSERT_EQ(p.Finish(), 0) << p.seen;
  const std::string hint = kLocaleHint.substr(0, kLocaleHint.size() - 1) + "\r\n";
  EXPECT_EQ(p.seen.substr(0, hint.size() + 2), hint + "\r\n") << p.seen;
  EXPECT_EQ(p.seen.find(hint, 1), std::string::npos) << "the hint came twice";
  EXPECT_NE(p.seen.find("Bewege Bin\x84rdateien nach "), std::string::npos) << p.seen;
}

TEST(Locale, Utf8OnATerminalNeedsNoHint) {
  LocaleSite s;
  s.env["LC_ALL"] = "C.UTF-8";
  const RunOptions o = s.Options();
  PtySession p(o.args, o.env, o.cwd);
  ASSERT_EQ(p.Finish(), 0) << p.seen;
  EXPECT_EQ(p.seen.find("ruvane: set a UTF-8 locale"), std::string::npos) << p.seen;
  EXPECT_NE(p.seen.find("Bewege Bin\xC3\xA4rdateien nach "), std::string::npos) << p.seen;
}

}  // namespace
}  // namespace driver_tests
