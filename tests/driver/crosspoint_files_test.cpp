// A whole netcall with the files as Crosspoint itself writes them (tests/fixtures/
// crosspoint): its box file with mixed-case keys and the keys the program does
// not use, its XPOINT.CFG with section headers, quoted values and four ports
// and without FileDir and TempDir, and its request list with crash marks and a
// deferred request. Everything is named in OS/2 form on drive C. The same files
// saved by a Linux editor (every line end a lone LF) give the same run.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "driver/netcall_site.h"

namespace driver_tests {
namespace {

const std::string kFixtures = std::string(RUVANE_SOURCE_DIR) + "/tests/fixtures/crosspoint/";
const std::string kCrash = "\xAE" "crash" "\xAF";

// The netcall on drive C (the folder c) with the stand-in mailer, which
// leaves `drop` in the inbound `in` (a path below c).
RunResult NetcallOnDriveC(const TempDir& c, const std::string& in, const std::string& drop) {
  RunOptions o;
  o.args = {"2:240/5", "C:\\XP", "C:\\BT"};
  o.cwd = c.path;
  o.env = {{"RUVANE_DRIVE_C", c.path},
           {"RUVANE_HOME", "C:\\RUVANE"},
           {"STANDIN_LOG", c / "log"},
           {"STANDIN_INBOUND", c / in},
           {"STANDIN_DROP", drop}};
  o.timeoutSeconds = 60;
  return RunRuvane(o);
}

// The fixture's bytes with every CR LF as a lone LF.
std::string WithLoneLineFeeds(std::string bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

void NetcallWithCrosspointsOwnFiles(bool loneLineFeeds) {
  TempDir c;  // drive C
  for (const char* d : {"XP", "XP/FILES", "BT", "MAILER/IN", "MAILER/OUT", "RUVANE", "log"}) MakeDir(c / d);
  for (const char* f : {"02400005.BFG", "XPOINT.CFG", "REQUEST.DAT"}) {
    std::string bytes = ReadFile(kFixtures + f);
    ASSERT_FALSE(bytes.empty()) << f;
    if (loneLineFeeds) {
      bytes = WithLoneLineFeeds(bytes);
      ASSERT_EQ(bytes.find('\r'), std::string::npos) << f;
    }
    WriteFile(c / (std::string("XP/") + f), bytes);
  }
  WriteFile(c / "XP/XP.EXE", "");
  WriteFile(c / "BT/BT32.EXE", StandinScript(), 0755);
  WriteFile(c / "MAILER/OUT/0000FFFF.MO0", "bundle");

  RunResult r = NetcallOnDriveC(c, "MAILER/IN", "NODEDIFF.A23 00F00005.PKT");
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);

  // The box file's own ModemInit is not the modem's: that comes from the port's
  // line in XPOINT.CFG. Without FileDir and TempDir lines the file directory is
  // the Crosspoint directory's FILES, and there is no temporary directory.
  const std::string expected =
      "\n/\\/\\/\\ Ruvane v0.93/\\/\\/\\ \n\n"
      "Netzanruf bei .......... 2:240/5\n\n"
      "Crosspoint-Pfad ........ C:\\XP\n"
      "BinkleyTerm-Pfad ....... C:\\BT\n\n"
      "Username ............... Karl-Heinz M\x81ller\n"
      "Addresse(n) ............ 2:240/5.12 \n"
      "Telefonnummer .......... 0228-123456 0228-654321\n"
      "Session-Pa\xE1wort ........ *******\n"
      "Eingangsverzeichnis .... C:\\MAILER\\IN\n"
      "Ausgangsverzeichnis .... C:\\MAILER\\OUT\n"
      "Serieller Port ......... COM2, 38400 Baud\n"
      "Modem-Initialisierung .. ATZ|AT S0=0 Q0 E1 M1 V1 X4 &C1|\n"
      "W\x84hlversuche ........... 2 (je 0 Sek. Pause)\n"
      "\n"
      "Erzeuge REQ-File ....... 3 Datei(en)\n"
      "Erzeuge CLO-File ....... 1 Datei(en)\n" +
      kStartLine + ResultLine("0/0") + kNoWait + ResultLine("0/0") + NotSent(2) + SortingLine("C:\\XP\\FILES") +
      "Verschiebe NODEDIFF.A23... Ok.\n";
  EXPECT_EQ(r.out, expected);

  // RUVANE.TMP as the second attempt left it (the phone numbers rotated once).
  EXPECT_EQ(ReadFile(c / "RUVANE/RUVANE.TMP"),
            "Address 2:240/5.12\r\n"
            "BossPhone 0228-654321\r\n"
            "BossPwd GEHEIM7\r\n"
            "NetFile C:\\MAILER\\IN\r\n"
            "Hold C:\\MAILER\\OUT\r\n"
            "Sysop Karl-Heinz M\x81ller\r\n"
            "System Ruvane v0.93\r\n"
            "Init ATZ|AT S0=0 Q0 E1 M1 V1 X4 &C1|\r\n"
            "Port 2\r\n"
            "Baud 38400\r\n"
            "Flags \r\n"
            "StatusLog BINKLEY.LOG\r\n"
            "Prefix ATDP\r\n"
            "PollTries 0002\r\n"
            "Include c:\\RUVANE\\RUVANE.INI\r\n");
  EXPECT_EQ(ReadFile(c / "log/1.args"), "mail\nconfig\nc:\\RUVANE\\RUVANE.TMP\n");
  EXPECT_EQ(ReadFile(c / "log/count"), "2\n");

  EXPECT_EQ(ReadFile(c / "MAILER/OUT/00F00005.REQ"), "FILES.ZIP\r\nNODEDIFF.A23 !GEHEIM\r\nDEFER.ZIP\r\n");
  EXPECT_EQ(ReadFile(c / "MAILER/OUT/00F00005.CLO"), "^C:\\MAILER\\OUT\\0000FFFF.MO0\r\n");
  EXPECT_EQ(ReadFile(c / "XP/REQUEST.DAT"),
            "2:2426/1000\r\n" + kCrash + "\r\nALLFILES.ZIP\r\n\r\n2:999/9\r\nKEEP.ZIP\r\n\r\n");
  EXPECT_EQ(ListDir(c / "XP"),
            (std::vector<std::string>{"02400005.BFG", "FILES", "REQUEST.DAT", "XP.EXE", "XPOINT.CFG"}));
  EXPECT_EQ(ReadFile(c / "XP/FILES/NODEDIFF.A23"), "NODEDIFF.A23\n");
  EXPECT_EQ(ListDir(c / "MAILER/IN"), std::vector<std::string>{"00F00005.PKT"});
}

TEST(CrosspointFiles, NetcallWithCrosspointsOwnFiles) { NetcallWithCrosspointsOwnFiles(false); }

// What the program writes stays CR LF: the request file, the flow file,
// RUVANE.TMP and the request list written back.
TEST(CrosspointFiles, NetcallWithTheFilesSavedByALinuxEditor) { NetcallWithCrosspointsOwnFiles(true); }

// dosemu2 gives the files that a DOS program creates lower-case names, and
// OpenXP writes them so, with lone LFs: the same netcall finds and reads them,
// and the request list is rewritten under the name it had, with no second list
// beside it.
TEST(CrosspointFiles, LowerCaseNamesAsAnEmulatorWritesThem) {
  TempDir c;
  for (const char* d : {"xp", "xp/files", "bt", "mailer/in", "mailer/out", "ruvane", "log"}) MakeDir(c / d);
  for (const char* f : {"02400005.bfg", "xpoint.cfg", "request.dat"}) {
    std::string upper = f;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    WriteFile(c / (std::string("xp/") + f), WithLoneLineFeeds(ReadFile(kFixtures + upper)));
  }
  WriteFile(c / "xp/xp.exe", "");
  WriteFile(c / "bt/BT32.EXE", StandinScript(), 0755);

  RunResult r = NetcallOnDriveC(c, "mailer/in", "NODEDIFF.A23");
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Erzeuge REQ-File ....... 3 Datei(en)\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(c / "mailer/out/00F00005.REQ"), "FILES.ZIP\r\nNODEDIFF.A23 !GEHEIM\r\nDEFER.ZIP\r\n");
  EXPECT_EQ(ReadFile(c / "xp/request.dat"),
            "2:2426/1000\r\n" + kCrash + "\r\nALLFILES.ZIP\r\n\r\n2:999/9\r\nKEEP.ZIP\r\n\r\n");
  EXPECT_EQ(ListDir(c / "xp"),
            (std::vector<std::string>{"02400005.bfg", "files", "request.dat", "xp.exe", "xpoint.cfg"}));
  EXPECT_EQ(ReadFile(c / "xp/files/NODEDIFF.A23"), "NODEDIFF.A23\n");
}

}  // namespace
}  // namespace driver_tests
