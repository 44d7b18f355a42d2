// The mailer configuration RUVANE.TMP: lines, their order, the phone rotation,
// the two forms of PollTries, and the owner-only permissions.

#include "mailer/mailerconfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailer_fixture.h"

namespace {

using namespace mailer_test;

// Checks the text, permissions and failure handling of the configuration file that
// WriteMailerConfig produces. A test starts from SampleConfig or an empty BoxConfig, changes the
// fields it is about and calls WriteAttempt, directly or through the fixture's Write. WriteAttempt
// rotates cfg.Phone, so one BoxConfig carries state from call to call. The result is read back
// from RUVANE.TMP, whole or split by Lines, and lines are picked by fixed index: one address gives
// 15 lines, and a further address shifts the later ones down. The two tests of fatal errors run
// the write in a child process, because it ends the program.
BoxConfig SampleConfig() {
  BoxConfig cfg;
  // The trailing blank is deliberate: it must not yield a second, empty Address line.
  cfg.Addresses = "2:240/5.7 ";
  cfg.Phone = "0228-123456";
  cfg.Password = "geheim";
  cfg.InboundDir = "C:\\XP\\SPOOL";
  cfg.OutboundDir = "C:\\XP\\OUT";
  cfg.FileDir = "C:\\XP\\FILES";
  cfg.TempDir = "C:\\TEMP";
  cfg.UserName = "Hans M\x81ller";
  cfg.ModemInit = "ATZ|";
  cfg.DialPrefix = "ATDT";
  cfg.Port = 2;
  cfg.Baud = 115200;
  cfg.RedialMax = 3;
  cfg.RedialWait = 2;
  return cfg;
}

// RUVANE.TMP as the netcall writes it before each attempt: with the next
// number of the phone list.
void WriteAttempt(BoxConfig& cfg) { WriteMailerConfig(cfg, NextPhoneNumber(cfg.Phone)); }

// The file's lines without their CR LF; fails when a line ends otherwise.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    EXPECT_NE(end, std::string::npos) << "text without final CR LF";
    // EXPECT_NE only records the failure, so the loop has to be left here. With npos, end + 2
    // would wrap to 1 and the scan would start over without end.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

struct MailerConfigTest : HomeFixture {
  std::string TmpPath() { return dir / "RUVANE.TMP"; }
  // Takes cfg by reference so that the caller sees the rotated phone list afterwards.
  std::vector<std::string> Write(BoxConfig& cfg) {
    WriteAttempt(cfg);
    return Lines(ReadFile(TmpPath()));
  }
};

TEST_F(MailerConfigTest, WholeFileByteForByte) {
  BoxConfig cfg = SampleConfig();
  WriteAttempt(cfg);
  // Compared as one string, so that line ends, order and the unconverted \x81 byte count too. The
  // blank after the address in SampleConfig is gone, and RedialMax 3 appears padded as 0003.
  const std::string expected =
      "Address 2:240/5.7\r\n"
      "BossPhone 0228-123456\r\n"
      "BossPwd geheim\r\n"
      "NetFile C:\\XP\\SPOOL\r\n"
      "Hold C:\\XP\\OUT\r\n"
      "Sysop Hans M\x81ller\r\n"
      "System Ruvane v0.93\r\n"
      "Init ATZ|\r\n"
      "Port 2\r\n"
      "Baud 115200\r\n"
      "Flags C:\\TEMP\r\n"
      "StatusLog C:\\TEMP\\BINKLEY.LOG\r\n"
      "Prefix ATDT\r\n"
      "PollTries 0003\r\n"
      "Include " + dir.path + "/RUVANE.INI\r\n";
  EXPECT_EQ(ReadFile(TmpPath()), expected);
  EXPECT_EQ(cfg.Phone, "0228-123456");  // one number stays as it is
}

TEST_F(MailerConfigTest, AddressLinesForOneAndThreeAddresses) {
  struct Case {
    const char* addresses;
    std::vector<std::string> lines;
  } cases[] = {
      {"2:240/5.7 ", {"Address 2:240/5.7"}},
      {"2:240/5.7 2:2426/1.3 21:100/2.9",
       {"Address 2:240/5.7", "Address 2:2426/1.3", "Address 21:100/2.9"}},
  };
  for (const auto& c : cases) {
    BoxConfig cfg = SampleConfig();
    cfg.Addresses = c.addresses;
    std::vector<std::string> lines = Write(cfg);
    // Only the leading lines are compared here, as many as there are addresses.
    std::vector<std::string> got(lines.begin(), lines.begin() + static_cast<long>(c.lines.size()));
    EXPECT_EQ(got, c.lines) << c.addresses;
    ASSERT_GT(lines.size(), c.lines.size());
    // rfind with position 0 can match only at the start, so this is a prefix test: BossPhone must
    // follow the last address directly.
    EXPECT_EQ(lines[c.lines.size()].rfind("BossPhone ", 0), 0u) << c.addresses;
    // Fourteen lines do not depend on the addresses: 1 + 14 = 15 for the first case, 3 + 14 = 17
    // for the second.
    EXPECT_EQ(lines.size(), c.lines.size() + 14) << c.addresses;
    EXPECT_EQ(cfg.Addresses, c.addresses);  // the field itself is not consumed
  }
}

TEST_F(MailerConfigTest, PhoneRotationOverThreeNumbersInFourCalls) {
  BoxConfig cfg = SampleConfig();
  cfg.Phone = "111 222 333";
  const char* dialled[] = {"111", "222", "333", "111"};
  // Each call dials the first number and moves it to the end: "111 222 333" dials 111 and leaves
  // "222 333 111". After three calls the list is back in its first order, so the fourth dials 111
  // again.
  const char* after[] = {"222 333 111", "333 111 222", "111 222 333", "222 333 111"};
  for (int i = 0; i < 4; ++i) {
    std::vector<std::string> lines = Write(cfg);
    // Must be an ASSERT, since indexing a shorter vector below would be undefined.
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[1], std::string("BossPhone ") + dialled[i]) << "call " << i + 1;
    EXPECT_EQ(cfg.Phone, after[i]) << "call " << i + 1;
  }
}

TEST_F(MailerConfigTest, EmptyPhone) {
  BoxConfig cfg = SampleConfig();
  cfg.Phone = "";
  std::vector<std::string> lines = Write(cfg);
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[1], "BossPhone ");
  EXPECT_EQ(cfg.Phone, "");
}

TEST_F(MailerConfigTest, PollTriesForms) {
  struct Case {
    // The wait picks the form: up to 5 the line carries max, from 6 on it is a plain 1 whatever
    // max says. Four digits are a minimum width, so 12 becomes 0012 while 65535 keeps all five. A
    // wait of 65535 must count as large, not as -1.
    std::uint16_t wait, max;
    const char* line;
  } cases[] = {
      {5, 12, "PollTries 0012"}, {0, 3, "PollTries 0003"}, {6, 12, "PollTries 1"},
      {65535, 3, "PollTries 1"}, {5, 65535, "PollTries 65535"},
  };
  for (const auto& c : cases) {
    BoxConfig cfg = SampleConfig();
    cfg.RedialWait = c.wait;
    cfg.RedialMax = c.max;
    std::vector<std::string> lines = Write(cfg);
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[13], c.line) << "wait " << c.wait << " max " << c.max;
  }
}

// The separator before BINKLEY.LOG follows the directory's own style: none for an empty path, no
// second one after "C:\", and "/" for a path written with slashes. WholeFileByteForByte covers the
// added backslash.
TEST_F(MailerConfigTest, TempDirForms) {
  struct Case {
    const char* tempDir;
    const char* flags;
    const char* log;
  } cases[] = {
      {"", "Flags ", "StatusLog BINKLEY.LOG"},
      {"C:\\", "Flags C:\\", "StatusLog C:\\BINKLEY.LOG"},
      {"/var/tmp/bt", "Flags /var/tmp/bt", "StatusLog /var/tmp/bt/BINKLEY.LOG"},
  };
  for (const auto& c : cases) {
    BoxConfig cfg = SampleConfig();
    cfg.TempDir = c.tempDir;
    std::vector<std::string> lines = Write(cfg);
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[10], c.flags);
    EXPECT_EQ(lines[11], c.log);
  }
}

TEST_F(MailerConfigTest, EmptyValuesKeepKeywordAndBlank) {
  BoxConfig cfg;  // every text empty, every number 0
  std::vector<std::string> lines = Write(cfg);
  // No addresses means no Address line at all, so the list starts with BossPhone and has 14
  // entries. The other keywords stay even without a value.
  const std::vector<std::string> expected = {
      "BossPhone ", "BossPwd ", "NetFile ", "Hold ", "Sysop ", "System Ruvane v0.93", "Init ",
      "Port 0", "Baud 0", "Flags ", "StatusLog BINKLEY.LOG", "Prefix ", "PollTries 0000",
      "Include " + dir.path + "/RUVANE.INI"};
  EXPECT_EQ(lines, expected);
}

TEST_F(MailerConfigTest, LongLineIsCutAfter255Characters) {
  BoxConfig cfg = SampleConfig();
  cfg.ModemInit = std::string(255, 'M');
  std::vector<std::string> lines = Write(cfg);
  ASSERT_EQ(lines.size(), 15u);
  // The limit includes the keyword: "Init " takes 5 characters, which leaves 250 of the 255 M. CR
  // LF comes on top.
  EXPECT_EQ(lines[7], "Init " + std::string(250, 'M'));
  // The cut must not swallow the line end or spill the rest into the next line.
  EXPECT_EQ(lines[8], "Port 2");
}

TEST_F(MailerConfigTest, SecondCallReplacesTheFile) {
  BoxConfig cfg = SampleConfig();
  cfg.Phone = "111 222";
  WriteAttempt(cfg);
  const std::string first = ReadFile(TmpPath());
  WriteAttempt(cfg);
  const std::string second = ReadFile(TmpPath());
  // Both numbers have three digits, so equal sizes show that the second write replaced the first
  // instead of adding to it.
  EXPECT_EQ(first.size(), second.size());
  EXPECT_EQ(Lines(second).size(), 15u);
  EXPECT_NE(second.find("BossPhone 222\r\n"), std::string::npos);
  EXPECT_EQ(second.find("BossPhone 111"), std::string::npos);
}

TEST_F(MailerConfigTest, OwnerOnlyAlsoWhenAnOlderFileWasOpen) {
  BoxConfig cfg = SampleConfig();
  WriteAttempt(cfg);
  EXPECT_EQ(FileMode(TmpPath()), 0600);

  // Longer than the new file and readable by others, so both leftover bytes and an inherited mode
  // would show.
  WriteFile(TmpPath(), std::string(5000, 'x'), 0644);
  // Confirms the starting point; without 0644 here the check for 0600 below would prove nothing.
  ASSERT_EQ(FileMode(TmpPath()), 0644);
  WriteAttempt(cfg);
  EXPECT_EQ(FileMode(TmpPath()), 0600);
  EXPECT_EQ(Lines(ReadFile(TmpPath())).size(), 15u);  // no rest of the old file
}

TEST_F(MailerConfigTest, NoIniFileNeeded) {
  BoxConfig cfg = SampleConfig();
  ASSERT_FALSE(Exists(dir / "RUVANE.INI"));
  std::vector<std::string> lines = Write(cfg);
  ASSERT_EQ(lines.size(), 15u);
  // The Include line only names the file; writing it neither needs nor creates RUVANE.INI.
  EXPECT_EQ(lines[14], "Include " + dir.path + "/RUVANE.INI");
  EXPECT_FALSE(Exists(dir / "RUVANE.INI"));
}

TEST_F(MailerConfigTest, CannotCreateIsFatal) {
  MakeDir(dir / "RUVANE.TMP");  // a directory takes the file's place
  const std::string out = dir / "out.txt";
  BoxConfig cfg = SampleConfig();
  // The statement runs in a child process, so its output goes to a file that the parent can read
  // afterwards. The empty pattern accepts any stderr text.
  EXPECT_EXIT(
      {
        NoKeyboard();
        OutputTo(out);
        WriteAttempt(cfg);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_NE(ReadFile(out).find("Fataler Fehler: Datei RUVANE.TMP kann nicht geschrieben werden. <Taste>"),
            std::string::npos)
      << ReadFile(out);
  // The directory still stands and no temporary file is left beside it.
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"RUVANE.TMP", "out.txt"}));
}

TEST_F(MailerConfigTest, FullDiskIsFatal) {
  // Every size short of the whole file must end the program: a mailer must
  // never be run with part of its configuration. The file of the attempt
  // before stays as it was, and nothing half-written is left beside it.
  BoxConfig cfg = SampleConfig();
  WriteAttempt(cfg);
  const long full = static_cast<long>(ReadFile(TmpPath()).size());
  // Differs from the new text already in its first line, so no partial new file could pass for it.
  const std::string older = "Address 1:2/3.4\r\nBossPwd older\r\n";
  // The last round, with limit equal to full, is the counter-check: there the write must succeed.
  for (long limit = 0; limit <= full; ++limit) {
    // Put back for each limit, so that no round depends on what the one before left.
    WriteFile(TmpPath(), older, 0600);
    ChildResult r = RunInChild(limit, [&] { WriteAttempt(cfg); });
    EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"RUVANE.TMP"}) << "limit " << limit;
    if (limit < full) {
      EXPECT_EQ(ReadFile(TmpPath()), older) << "limit " << limit;
    }
    // The exit code means something only after a normal exit; a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(r.status)) << "limit " << limit;
    if (limit < full) {
      EXPECT_EQ(WEXITSTATUS(r.status), 1) << "limit " << limit;
      EXPECT_NE(r.out.find("Datei RUVANE.TMP kann nicht geschrieben werden."), std::string::npos)
          << "limit " << limit;
    } else {
      EXPECT_EQ(WEXITSTATUS(r.status), 0) << "limit " << limit;
      EXPECT_EQ(Lines(ReadFile(TmpPath())).size(), 15u);
    }
  }
}

}  // namespace
