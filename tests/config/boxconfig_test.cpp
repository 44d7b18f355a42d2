// The box configuration reader on small box files and XPOINT.CFG files.

#include "config/boxconfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "config/text.h"
#include "support/testsupport.h"

namespace {

using namespace std::string_literals;
using testing_support::TempDir;
using testing_support::WriteFile;

// Checks ReadBoxConfig from end to end: Box and Xpoint write the two input files into the test's
// temporary folder, Read has the reader parse them, and the fields of the resulting BoxConfig are
// compared as plain strings and numbers. A test may write a file again and read once more to try
// several inputs. Where the reader is expected to end the process, the call runs in the child of
// EXPECT_EXIT, and ShowOutputOnStderr must come first there so that the message can be matched.
// SplitConfigLine and PortPrefix are tested directly, without files.
std::string S(const Str& s) { return s.str(); }

// The fatal paths. The child shows its standard output on standard error (where
// the death test looks) and reads its key from an empty input.
void ShowOutputOnStderr() {
  dup2(2, 1);
  int in = open("/dev/null", O_RDONLY);
  if (in >= 0) dup2(in, 0);
  // open gives 0 when standard input was closed before; that descriptor is then already the wanted
  // one and has to stay open.
  if (in > 0) close(in);
}

// The least a box needs to get past the Sysop-Netcall check.
const std::string kDirs = "SYSOPINFILE=/box/in\r\nSYSOPOUTFILE=/box/out\r\n";

// gtest builds a new fixture for each test, so files written by one test are not seen by the next.
struct BoxReader : ::testing::Test {
  TempDir tmp;
  // The name the reader is asked for. Box can store the file under another spelling, which is how
  // the lower-case test works.
  std::string boxName = "02400005.BFG";

  // A reader that ends the program by mistake must not wait for a key.
  void SetUp() override {
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) {
      dup2(in, 0);
      close(in);
    }
  }

  void Box(const std::string& content, const std::string& onDisk = "02400005.BFG") {
    WriteFile(tmp / onDisk, content);
  }
  void Xpoint(const std::string& content, const std::string& onDisk = "XPOINT.CFG") {
    WriteFile(tmp / onDisk, content);
  }
  std::string BoxPath() const { return tmp / boxName; }
  // Starts from a new BoxConfig on each call, so no field of an earlier read can satisfy a later
  // check. Both files must be in place: if one is missing, the reader ends the process with code 1
  // instead of returning.
  BoxConfig Read() {
    BoxConfig cfg;
    ReadBoxConfig(Str(BoxPath()), Str(tmp.path), cfg);
    return cfg;
  }
};

// The first equals sign splits the line, so "Username=A=B" gives the value "A=B". Blanks around
// key and value go, tabs stay, and the key is put in upper case by CP850 rules (\x81 becomes \x9A)
// while the value keeps its case. A key without an equals sign counts and has an empty value; an
// empty key does not count.
TEST(SplitConfigLine, Table) {
  const struct {
    std::string line;
    bool counts;
    std::string key, value;
  } cases[] = {
      {"BOXNAME=2:240/1", true, "BOXNAME", "2:240/1"},
      {"  telefon  =  0 123 456  ", true, "TELEFON", "0 123 456"},
      {"Username=A=B", true, "USERNAME", "A=B"},
      {"USERNAME", true, "USERNAME", ""},
      {"USERNAME\t=x", true, "USERNAME\t", "x"},
      {"USERNAME=\tx\t", true, "USERNAME", "\tx\t"},
      {";USERNAME=x", false, "", ""},
      {"   ; comment", false, "", ""},
      {"   ", false, "", ""},
      {"", false, "", ""},
      {"=value", false, "", ""},
      {"  = value", false, "", ""},
      {"com2-init=ATZ", true, "COM2-INIT", "ATZ"},
      {"Gr\x81n=Wei\xE1", true, "GR\x9AN", "Wei\xE1"},
  };
  for (const auto& c : cases) {
    Str key, value;
    bool counts = SplitConfigLine(Str(c.line), key, value);
    EXPECT_EQ(counts, c.counts) << "'" << c.line << "'";
    // For a line that does not count, the contents of key and value are left open; the empty
    // strings in those rows are not compared.
    if (c.counts) {
      EXPECT_EQ(S(key), c.key) << "'" << c.line << "'";
      EXPECT_EQ(S(value), c.value) << "'" << c.line << "'";
    }
  }
}

// The number is written without padding, and the dash closes it: "COM1-" therefore does not match
// the start of "COM10-INIT".
TEST(PortPrefix, Table) {
  const std::pair<unsigned, std::string> cases[] = {
      {0, "COM0-"}, {1, "COM1-"}, {2, "COM2-"}, {9, "COM9-"}, {10, "COM10-"}, {65535, "COM65535-"},
  };
  for (const auto& [port, prefix] : cases)
    EXPECT_EQ(S(PortPrefix(static_cast<std::uint16_t>(port))), prefix) << port;
}

TEST_F(BoxReader, FullBoxInAnyCaseWithBlanks) {
  Box(" BoxName = 2:240/1 \r\n"
      "pointname=5\r\n"
      "AKAS=2:240/1.6 2:240/1.7\r\n"
      "  telefon = 0 123 456  \r\n"
      "Passwort=Geheim\r\n"
      "USERNAME=Hans M\x81ller\r\n"
      "SysopInFile=/box/in\r\n"
      "SYSOPOUTFILE = /box/out\r\n"
      "REDIALMAX=5\r\n"
      "redialwait= 60\r\n"
      "Port=2\r\n"
      "BAUD=38400\r\n"
      "UNKNOWN=whatever\r\n");
  Xpoint("TempDir=/xp/tmp\r\ncom2-init=ATZ\r\nCOM2-DIAL=ATDT\r\nCOM1-INIT=wrong\r\n");
  BoxConfig cfg = Read();
  // BOXNAME, a dot and POINTNAME give 2:240/1.5; a blank and the AKAS text follow.
  EXPECT_EQ(S(cfg.Addresses), "2:240/1.5 2:240/1.6 2:240/1.7");
  EXPECT_EQ(S(cfg.Phone), "0 123 456");
  EXPECT_EQ(S(cfg.Password), "Geheim");
  EXPECT_EQ(S(cfg.UserName), "Hans M\x81ller");
  EXPECT_EQ(S(cfg.InboundDir), "/box/in");
  EXPECT_EQ(S(cfg.OutboundDir), "/box/out");
  EXPECT_EQ(S(cfg.TempDir), "/xp/tmp");
  // XPOINT.CFG has no FILEDIR line here, so the default below the Crosspoint directory applies.
  EXPECT_EQ(S(cfg.FileDir), tmp.path + "/FILES");
  EXPECT_EQ(S(cfg.ModemInit), "ATZ|");
  EXPECT_EQ(S(cfg.DialPrefix), "ATDT");
  EXPECT_EQ(cfg.Port, 2);
  EXPECT_EQ(cfg.Baud, 38400u);
  EXPECT_EQ(cfg.RedialMax, 5);
  EXPECT_EQ(cfg.RedialWait, 60);
}

// The separating blank is written even when no AKAS follow, and the dot even when name and point
// are both empty, so a box without address keys yields ". " and not an empty string.
TEST_F(BoxReader, AddressesWithoutAkasAndWithoutAnyAddressKey) {
  Box(kDirs + "BOXNAME=2:240/1\r\nPOINTNAME=5\r\n");
  Xpoint("");
  EXPECT_EQ(S(Read().Addresses), "2:240/1.5 ");

  Box(kDirs);
  EXPECT_EQ(S(Read().Addresses), ". ");
}

// The point belongs before the @: put at the end, the 5 would become part of the domain. The AKAS
// keep their own domains unchanged.
TEST_F(BoxReader, DomainOfTheBoxNameFollowsThePoint) {
  Box(kDirs + "BOXNAME=2:240/1@fidonet\r\nPOINTNAME=5\r\nAKAS=2:240/1.6@othernet 3:33/3.3\r\n");
  Xpoint("");
  EXPECT_EQ(S(Read().Addresses), "2:240/1.5@fidonet 2:240/1.6@othernet 3:33/3.3");
}

// Only the single letter J, in either case, switches the option on; "Ja" does not. It is off by
// default, and a later line overrides an earlier one.
TEST_F(BoxReader, ExtFidoFNames) {
  const struct {
    std::string line;
    bool set;
  } cases[] = {{"", false},
               {"ExtFidoFNames=J\r\n", true},
               {"EXTFIDOFNAMES = j\r\n", true},
               {"ExtFidoFNames=N\r\n", false},
               {"ExtFidoFNames=Ja\r\n", false},
               {"ExtFidoFNames=J\r\nExtFidoFNames=N\r\n", false}};
  Xpoint("");
  for (const auto& c : cases) {
    Box(kDirs + c.line);
    EXPECT_EQ(Read().ExtFidoFNames, c.set) << c.line;
  }
}

TEST_F(BoxReader, AddressesAreCutAt255) {
  Box(kDirs + "BOXNAME=" + std::string(200, '1') + "\r\nPOINTNAME=5\r\nAKAS=" +
      std::string(200, '2') + "\r\n");
  Xpoint("");
  // 200 digits, ".5" and the blank take 203 bytes, which leaves 255 - 203 = 52 for the AKAS.
  EXPECT_EQ(S(Read().Addresses), std::string(200, '1') + ".5 " + std::string(52, '2'));
}

// The tab stays in the key, so the second line is an unknown key and "Bad" does not replace
// "Good". The blank after TELEFON is trimmed, so that key still matches.
TEST_F(BoxReader, TabBeforeEqualsIsAnotherKey) {
  Box(kDirs + "USERNAME=Good\r\nUSERNAME\t=Bad\r\nTELEFON =\t123\t\r\n");
  Xpoint("");
  BoxConfig cfg = Read();
  EXPECT_EQ(S(cfg.UserName), "Good");
  EXPECT_EQ(S(cfg.Phone), "\t123\t");  // only blanks are trimmed
}

// The commented USERNAME stands after the real one on purpose: if it were read, the later line
// would win and the check would fail.
TEST_F(BoxReader, CommentAndBlankLinesAreSkipped) {
  Box("; a comment\r\n"
      ";USERNAME=x\r\n"
      "   ; indented comment = with equals\r\n"
      "   \r\n"
      "\r\n" +
      kDirs + "USERNAME=Real\r\n;USERNAME=Later\r\n");
  Xpoint(";FILEDIR=/nowhere\r\n   \r\n");
  BoxConfig cfg = Read();
  EXPECT_EQ(S(cfg.UserName), "Real");
  EXPECT_EQ(S(cfg.FileDir), tmp.path + "/FILES");
}

// A later line replaces an earlier one even when it brings nothing: PASSWORT alone wipes the "x"
// set just before it.
TEST_F(BoxReader, ValueMayHoldEqualsAndKeyAloneClearsTheField) {
  Box(kDirs + "USERNAME=A=B\r\nPASSWORT=x\r\nPASSWORT\r\nTELEFON=\r\n");
  Xpoint("");
  BoxConfig cfg = Read();
  EXPECT_EQ(S(cfg.UserName), "A=B");
  EXPECT_EQ(S(cfg.Password), "");
  EXPECT_EQ(S(cfg.Phone), "");
}

// The port picks its own modem keys from XPOINT.CFG: the last PORT line
// counts, a port without keys gets none of another port's, a port that is no
// number is 0, and port 10 is not COM1 nor COM:.
TEST_F(BoxReader, PortPicksItsModemKeys) {
  struct Case {
    const char* box;
    const char* xpoint;
    int port;
    const char* init;
    const char* dial;  // null: not looked at
  } cases[] = {
      {"PORT=1\r\nPORT=2\r\n", "COM1-INIT=one\r\nCOM2-INIT=two\r\n", 2, "two|", nullptr},
      {"PORT=2\r\n", "COM1-INIT=ATZ\r\nCOM1-DIAL=ATDT\r\n", 2, "|", ""},  // no keys for the port
      {"PORT=COM2\r\n", "COM2-INIT=two\r\nCOM0-INIT=zero\r\nCOM0-DIAL=ATD0\r\n", 0, "zero|", "ATD0"},
      {"PORT=10\r\n", "COM1-INIT=one\r\nCOM:-INIT=colon\r\nCOM10-INIT=ten\r\nCOM10-DIAL=ATDP\r\n", 10, "ten|", "ATDP"},
  };
  for (const auto& c : cases) {
    // Names the row in any failure below, since the checks do not print it themselves.
    SCOPED_TRACE(c.box);
    Box(kDirs + c.box);
    Xpoint(c.xpoint);
    BoxConfig cfg = Read();
    EXPECT_EQ(cfg.Port, c.port);
    // The closing bar is added to an empty init string too, hence "|" for port 2 when only COM1
    // keys exist.
    EXPECT_EQ(S(cfg.ModemInit), c.init);
    if (c.dial != nullptr) {
      EXPECT_EQ(S(cfg.DialPrefix), c.dial);
    }
  }
}

// 115200 does not fit in 16 bits; a field that narrow would keep 115200 - 65536 = 49664. Text that
// is no number gives 0.
TEST_F(BoxReader, BaudAbove65535Stays) {
  Box(kDirs + "BAUD=115200\r\n");
  Xpoint("");
  EXPECT_EQ(Read().Baud, 115200u);
  Box(kDirs + "BAUD=fast\r\n");
  EXPECT_EQ(Read().Baud, 0u);
}

// "C:\" keeps its backslash, because "C:" alone means the current directory of the drive and not
// its root. A trailing slash goes in the same way as a backslash.
TEST_F(BoxReader, TrailingBackslashesAreRemoved) {
  Box("SYSOPINFILE=C:\\BOX\\IN\\\r\nSYSOPOUTFILE=C:\\\r\n");
  Xpoint("FILEDIR=D:\\FILES\\\r\nTEMPDIR=/tmp/xp/\r\n");
  BoxConfig cfg = Read();
  EXPECT_EQ(S(cfg.InboundDir), "C:\\BOX\\IN");
  EXPECT_EQ(S(cfg.OutboundDir), "C:\\");
  EXPECT_EQ(S(cfg.FileDir), "D:\\FILES");
  EXPECT_EQ(S(cfg.TempDir), "/tmp/xp");
}

// A missing key and an empty one differ: only without any FILEDIR line does the default apply,
// while "FILEDIR=" gives an empty directory.
TEST_F(BoxReader, FileDirMissingOrEmpty) {
  Box(kDirs);
  Xpoint("TEMPDIR=/t\r\n");
  EXPECT_EQ(S(Read().FileDir), tmp.path + "/FILES");
  Xpoint("FILEDIR=\r\n");
  EXPECT_EQ(S(Read().FileDir), "");
  Xpoint("FILEDIR=/first\r\nFILEDIR=/second/\r\n");
  EXPECT_EQ(S(Read().FileDir), "/second");
}

TEST_F(BoxReader, FileDirDefaultInOs2Form) {
  // The default is joined with the separator of the Crosspoint directory.
  Box(kDirs);
  Xpoint("");
  BoxConfig cfg;
  // A Crosspoint directory in OS/2 form: the host directory is reached through
  // C:, which maps to the host root.
  std::string os2Dir = "C:" + tmp.path;
  for (auto& c : os2Dir)
    if (c == '/') c = '\\';
  // The box path stays in host form; only XPOINT.CFG has to be found through the OS/2 form, and
  // the reader would exit if it were not.
  ReadBoxConfig(Str(tmp / boxName), Str(os2Dir), cfg);
  EXPECT_EQ(S(cfg.FileDir), os2Dir + "\\FILES");
}

// Four backslashes in the source are two in the file, and each such pair becomes one bar. One more
// bar closes the string.
TEST_F(BoxReader, InitStringConversion) {
  Box(kDirs + "PORT=1\r\n");
  Xpoint("COM1-INIT=ATZ\\\\ATM0\\\\ATX4\r\n");
  EXPECT_EQ(S(Read().ModemInit), "ATZ|ATM0|ATX4|");
  Xpoint("COM1-INIT=ATZ\\\\ATM0\r\n");
  EXPECT_EQ(S(Read().ModemInit), "ATZ|ATM0|");
  Xpoint("COM1-INIT=AT\\N3\r\n");  // a single backslash stays
  EXPECT_EQ(S(Read().ModemInit), "AT\\N3|");
}

// If a lone CR did not end a line, the box file would be one long SYSOPINFILE line, and the reader
// would exit for want of an outbound directory.
TEST_F(BoxReader, CrOnlyLineEnds) {
  Box("SYSOPINFILE=/in\rSYSOPOUTFILE=/out\rUSERNAME=Cr\rPORT=3\r");
  Xpoint("COM3-INIT=ATZ\rFILEDIR=/f\r");
  BoxConfig cfg = Read();
  EXPECT_EQ(S(cfg.InboundDir), "/in");
  EXPECT_EQ(S(cfg.OutboundDir), "/out");
  EXPECT_EQ(S(cfg.UserName), "Cr");
  EXPECT_EQ(S(cfg.ModemInit), "ATZ|");
  EXPECT_EQ(S(cfg.FileDir), "/f");
}

TEST_F(BoxReader, EndingInCtrlZ) {
  Box(kDirs + "USERNAME=Zed\x1A");
  // The literal is split because F is a hex digit and would be taken into the \x1A escape. Without
  // the stop at ^Z, the later "/after" would win.
  Xpoint("FILEDIR=/f\r\n\x1A" "FILEDIR=/after\r\n");
  BoxConfig cfg = Read();
  EXPECT_EQ(S(cfg.UserName), "Zed");
  EXPECT_EQ(S(cfg.FileDir), "/f");
}

TEST_F(BoxReader, LastLineWithoutLineEnd) {
  Box("SYSOPINFILE=/in\r\nSYSOPOUTFILE=/out");
  Xpoint("FILEDIR=/f");
  BoxConfig cfg = Read();
  EXPECT_EQ(S(cfg.OutboundDir), "/out");
  EXPECT_EQ(S(cfg.FileDir), "/f");
}

TEST_F(BoxReader, FilesNamedInLowerCaseOnDisk) {
  Box(kDirs + "USERNAME=lower\r\n", "02400005.bfg");
  Xpoint("FILEDIR=/f\r\n", "xpoint.cfg");
  BoxConfig cfg = Read();
  EXPECT_EQ(S(cfg.UserName), "lower");
  EXPECT_EQ(S(cfg.FileDir), "/f");
}

TEST_F(BoxReader, LongLinesNulAndBinaryBytes) {
  std::string box = "USERNAME=" + std::string(5000, 'x') + "\r\n";
  // Split so that the 2 is not read as part of the octal escape; the s suffix keeps the bytes
  // after the NUL.
  box += "TELEFON=1\0" "2\r\n"s;
  // A NUL inside the key makes it a different key, so the password stays empty.
  box += "PASS\0WORT=nul\r\n"s;
  box += kDirs;
  // The fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 rng(42);
  std::string noise;
  while (noise.size() < 20000) {
    char c = static_cast<char>(rng() & 0xFF);
    if (c != '\x1A') noise += c;  // a ^Z would end the file here
  }
  // The line end closes the last line of noise, so that PORT=4 starts a line of its own.
  box += noise + "\r\nPORT=4\r\n";
  Box(box);
  Xpoint(noise + "\r\nCOM4-INIT=" + std::string(4000, 'A') + "\r\nCOM4-DIAL=ATDT\r\n" + noise);
  BoxConfig cfg = Read();
  // A line keeps its first 255 bytes; the next line is read as usual.
  EXPECT_EQ(S(cfg.UserName), std::string(246, 'x'));
  EXPECT_EQ(S(cfg.Phone), "1\0" "2"s);
  EXPECT_EQ(S(cfg.Password), "");
  EXPECT_EQ(S(cfg.InboundDir), "/box/in");
  EXPECT_LE(cfg.ModemInit.size(), 255u);
  // "COM4-INIT=" takes 10 of the 255 bytes kept, leaving 245 letters; the bar comes after the cut.
  EXPECT_EQ(S(cfg.ModemInit), std::string(245, 'A') + "|");
}

using BoxReaderDeathTest = BoxReader;

TEST_F(BoxReaderDeathTest, WholeFileWithoutLineEnd) {
  // One line, cut after 255 bytes, with no key of the table: no directories.
  Box(std::string(10000, 'y'));
  Xpoint("");
  EXPECT_EXIT(
      {
        ShowOutputOnStderr();
        Read();
      },
      ::testing::ExitedWithCode(1), "Sysop-Netcall");
}

TEST_F(BoxReaderDeathTest, MissingBoxFile) {
  Xpoint("");
  // The path goes into the pattern unescaped; its dots match any character, themselves included.
  const std::string path = BoxPath();
  EXPECT_EXIT(
      {
        ShowOutputOnStderr();
        Read();
      },
      ::testing::ExitedWithCode(1), "Fataler Fehler: Datei " + path + " nicht gefunden\\. <Taste>");
}

// Opening a path that leads through a regular file fails with ENOTDIR, not ENOENT; the user must
// see the same message for both.
TEST_F(BoxReaderDeathTest, CrosspointDirectoryIsAFile) {
  WriteFile(tmp / "xpfile", "not a directory");
  const std::string path = tmp / "xpfile/02400005.BFG";
  EXPECT_EXIT(
      {
        ShowOutputOnStderr();
        BoxConfig cfg;
        ReadBoxConfig(Str(path), Str(tmp / "xpfile"), cfg);
      },
      ::testing::ExitedWithCode(1), "Fataler Fehler: Datei " + path + " nicht gefunden\\. <Taste>");
}

TEST_F(BoxReaderDeathTest, UnreadableCrosspointDirectory) {
  // Permission bits do not stop root, so the read would succeed and no exit would follow.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  Box(kDirs);
  Xpoint("");
  chmod(tmp.path.c_str(), 0);
  const std::string path = BoxPath();
  EXPECT_EXIT(
      {
        ShowOutputOnStderr();
        Read();
      },
      ::testing::ExitedWithCode(1), "Fataler Fehler: Datei " + path + " nicht gefunden\\. <Taste>");
  // EXPECT_EXIT does not leave the test on failure, so this line is still reached and the folder
  // can be entered again for cleaning up.
  chmod(tmp.path.c_str(), 0755);
}

// The umlaut is one byte or two depending on the locale of the output, so the pattern bridges it
// with ".*".
TEST_F(BoxReaderDeathTest, NoOutboundDirectory) {
  Box("SYSOPINFILE=/in\r\n");
  Xpoint("");
  EXPECT_EXIT(
      {
        ShowOutputOnStderr();
        Read();
      },
      ::testing::ExitedWithCode(1), "Fataler Fehler: Server ist nicht f.*r Sysop-Netcall konfiguriert\\. <Taste>");
}

// An empty SYSOPINFILE is treated like a missing one.
TEST_F(BoxReaderDeathTest, NoInboundDirectory) {
  Box("SYSOPOUTFILE=/out\r\nSYSOPINFILE=\r\n");
  Xpoint("");
  EXPECT_EXIT(
      {
        ShowOutputOnStderr();
        Read();
      },
      ::testing::ExitedWithCode(1), "Server ist nicht f.*r Sysop-Netcall konfiguriert");
}

// XPOINT.CFG is not written either, yet the message is about the box: its directories are checked
// before a missing XPOINT.CFG is reported.
TEST_F(BoxReaderDeathTest, SysopMessageWinsOverMissingXpointCfg) {
  Box("SYSOPINFILE=/in\r\n");
  EXPECT_EXIT(
      {
        ShowOutputOnStderr();
        Read();
      },
      ::testing::ExitedWithCode(1), "Sysop-Netcall");
}

// The box passes its own check here, so the missing XPOINT.CFG is what ends the program. The
// message gives its bare name, unlike the box file, which is named with its path.
TEST_F(BoxReaderDeathTest, MissingXpointCfg) {
  Box(kDirs);
  EXPECT_EXIT(
      {
        ShowOutputOnStderr();
        Read();
      },
      ::testing::ExitedWithCode(1), "Fataler Fehler: Datei XPOINT\\.CFG nicht gefunden\\. <Taste>");
}

}  // namespace
