// The server settings: base names, the box settings and the summary, seen from
// outside through the built program and from inside through ServerSettings.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/console.h"
#include "driver/driver.h"
#include "support/testsupport.h"

namespace {

using testing_support::MakeDir;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::RunRuvane;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kEol = "\n";
const std::string kBlanks25(25, ' ');

// A Crosspoint directory, a BinkleyTerm directory whose BT32.EXE removes the
// flow file at once (so a netcall that follows the summary ends after one
// attempt), and the inbound, outbound and temporary directories of the box.
struct Installation {
  TempDir tmp;
  std::string xp = tmp / "xp";
  std::string bt = tmp / "bt";
  std::string in = tmp / "in";
  std::string out = tmp / "out";
  std::string temp = tmp / "temp";

  Installation() {
    for (const auto& d : {xp, bt, in, out, temp}) MakeDir(d);
    WriteFile(xp + "/XP.EXE", "");
    WriteFile(bt + "/BT32.EXE", "#!/bin/sh\nrm -f \"" + out + "\"/*.CLO \"" + out + "\"/*.clo\nexit 0\n",
              0755);
    WriteFile(xp + "/XPOINT.CFG", "TEMPDIR=" + temp + "\r\nFILEDIR=" + tmp.path +
                                      "/files\r\nCOM2-INIT=ATZ\\\\ATM0\r\nCOM2-DIAL=ATDT\r\n");
    MakeDir(tmp / "files");
  }

  // The box lines that every box of these tests holds, then `more`.
  void Box(const std::string& name, const std::string& more) const {
    WriteFile(xp + "/" + name, "SYSOPINFILE=" + in + "\\\r\nSYSOPOUTFILE=" + out + "\r\n" + more);
  }

  RunResult Start(const std::string& server) const {
    RunOptions o;
    o.args = {server, xp, bt};
    o.cwd = tmp.path;
    o.env["RUVANE_HOME"] = tmp.path;
    o.timeoutSeconds = 30;
    return RunRuvane(o);
  }

  // What start-up writes before the server settings.
  std::string Header(const std::string& server) const {
    return kEol + "/\\/\\/\\ Ruvane v0.93/\\/\\/\\ " + kEol + kEol + "Netzanruf bei .......... " + server +
           kEol + kEol + "Crosspoint-Pfad ........ " + xp + kEol + "BinkleyTerm-Pfad ....... " + bt +
           kEol + kEol;
  }

  // Every summary line after the address list, for the common box lines.
  std::string Tail(const std::string& phone, const std::string& stars, const std::string& port,
                   const std::string& init, const std::string& redial) const {
    return "Telefonnummer .......... " + phone + kEol + "Session-Pa\xE1wort ........ " + stars + kEol +
           "Eingangsverzeichnis .... " + in + kEol + "Ausgangsverzeichnis .... " + out + kEol +
           "Serieller Port ......... " + port + kEol + "Modem-Initialisierung .. " + init + kEol +
           "W\x84hlversuche ........... " + redial + kEol + kEol;
  }
};

// The output up to the end of the summary must be exactly `expected`; what the
// netcall writes after it is not looked at here.
void ExpectSummary(const RunResult& r, const std::string& expected) {
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
}

TEST(SettingsSummary, FullBox) {
  Installation inst;
  inst.Box("02400005.BFG",
           "USERNAME=Hans Muster\r\n"
           "BOXNAME=2:240/5\r\nPOINTNAME=12\r\n"
           // 2:2400/1234.567 ends in column 77 and stays; the next one wraps.
           "AKAS=2:240/5.13 21:2400/5000.1 2:2400/1234.567 3:333/3.3 4:44/4.4\r\n"
           "TELEFON=0 123 456\r\nPASSWORT=geheim\r\nPORT=2\r\nBAUD=38400\r\n"
           "REDIALMAX=5\r\nREDIALWAIT=60\r\n");
  RunResult r = inst.Start("2:240/5");
  std::string expected = inst.Header("2:240/5") + "Username ............... Hans Muster" + kEol +
                         "Addresse(n) ............ 2:240/5.12 2:240/5.13 21:2400/5000.1 2:2400/1234.567 " +
                         kEol + kBlanks25 + "3:333/3.3 4:44/4.4 " + kEol +
                         inst.Tail("0 123 456", "******", "COM2, 38400 Baud", "ATZ|ATM0|",
                                   "5 (je 60 Sek. Pause)");
  ExpectSummary(r, expected);
}

TEST(SettingsSummary, TokenEndingInColumn78Wraps) {
  Installation inst;
  // 2:2400/1234.5678 would end in column 78.
  inst.Box("02400005.BFG",
           "BOXNAME=2:240/5\r\nPOINTNAME=12\r\nAKAS=2:240/5.13 21:2400/5000.1 2:2400/1234.5678\r\n"
           "PORT=2\r\nBAUD=115200\r\nREDIALMAX=65535\r\nREDIALWAIT=0\r\n");
  RunResult r = inst.Start("2:240/5");
  std::string expected = inst.Header("2:240/5") + "Username ............... " + kEol +
                         "Addresse(n) ............ 2:240/5.12 2:240/5.13 21:2400/5000.1 " + kEol + kBlanks25 +
                         "2:2400/1234.5678 " + kEol +
                         inst.Tail("", "", "COM2, 115200 Baud", "ATZ|ATM0|", "65535 (je 0 Sek. Pause)");
  ExpectSummary(r, expected);
}

TEST(SettingsSummary, NoAddressKeysAndEmptyPassword) {
  Installation inst;
  inst.Box("02400005.BFG", "PASSWORT=\r\nPORT=1\r\nTELEFON=  0 1  \r\n");
  RunResult r = inst.Start("2:240/5");
  // Without BOXNAME, POINTNAME and AKAS the list is a dot and a blank.
  std::string expected = inst.Header("2:240/5") + "Username ............... " + kEol +
                         "Addresse(n) ............ . " + kEol +
                         inst.Tail("0 1", "", "COM1, 0 Baud", "|", "0 (je 0 Sek. Pause)");
  ExpectSummary(r, expected);
}

// Values from the box file and XPOINT.CFG never reach the terminal as control
// characters: ESC, BEL, a tab and DEL show as "?", in every field of the summary.
TEST(SettingsSummary, ControlCharactersInValuesShowAsQuestionMarks) {
  Installation inst;
  inst.Box("02400005.BFG",
           "USERNAME=\x1b[2JHans\x07\r\nBOXNAME=2:240/5\r\nPOINTNAME=12\r\nAKAS=2:240/5.13\x1b]0;x\x07\r\n"
           "TELEFON=0\t123\x7f\r\nPORT=2\r\nBAUD=38400\r\nREDIALMAX=1\r\nREDIALWAIT=0\r\n");
  WriteFile(inst.xp + "/XPOINT.CFG",
            "TEMPDIR=" + inst.temp + "\r\nFILEDIR=" + inst.tmp.path + "/files\r\nCOM2-INIT=AT\x1b[31mZ\r\n");
  RunResult r = inst.Start("2:240/5");
  std::string expected = inst.Header("2:240/5") + "Username ............... ?[2JHans?" + kEol +
                         "Addresse(n) ............ 2:240/5.12 2:240/5.13?]0;x? " + kEol +
                         inst.Tail("0?123?", "", "COM2, 38400 Baud", "AT?[31mZ|", "1 (je 0 Sek. Pause)");
  ExpectSummary(r, expected);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find('\x07'), std::string::npos);
}

TEST(SettingsSummary, BoxFileFoundInLowerCase) {
  Installation inst;
  inst.Box("02400005.bfg", "USERNAME=klein\r\nPORT=2\r\n");
  RunResult r = inst.Start("2:240/5");
  ExpectSummary(r, inst.Header("2:240/5") + "Username ............... klein" + kEol);
}

// Addresses as FidoNet writes them: a domain on the command line names the
// same box file and outbound files, and in the box file it stays behind the
// point's number, in the summary and in the mailer's configuration.
TEST(SettingsAddresses, DomainsOnTheCommandLineAndInTheBox) {
  const struct {
    std::string server;
    std::string boxName;
    std::string addresses;     // as the summary shows them
    std::string addressLines;  // RUVANE.TMP's address lines
  } cases[] = {
      {"2:240/5@fidonet", "2:240/5", "2:240/5.7", "Address 2:240/5.7\r\n"},
      {"2:240/5.0@fidonet", "2:240/5@fidonet", "2:240/5.7@fidonet", "Address 2:240/5.7@fidonet\r\n"},
      {"2:240/5", "2:240/5@FidoNet", "2:240/5.7@FidoNet 2:240/5.8@othernet 3:33/3.3",
       "Address 2:240/5.7@FidoNet\r\nAddress 2:240/5.8@othernet\r\nAddress 3:33/3.3\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " " + c.boxName);
    Installation inst;
    inst.Box("02400005.BFG",
             "BOXNAME=" + c.boxName + "\r\nPOINTNAME=7\r\n" +
                 (c.addresses.find("othernet") != std::string::npos ? "AKAS=2:240/5.8@othernet 3:33/3.3\r\n" : ""));
    WriteFile(inst.out + "/MAIL.PKT", "x");
    RunResult r = inst.Start(c.server);
    ExpectSummary(r, inst.Header(c.server) + "Username ............... " + kEol + "Addresse(n) ............ " +
                         c.addresses + " " + kEol);
    EXPECT_NE(r.out.find("Erzeuge CLO-File ....... 1 Datei(en)"), std::string::npos) << r.out;
    const std::string tmp = testing_support::ReadFile(inst.tmp / "RUVANE.TMP");
    EXPECT_EQ(tmp.substr(0, c.addressLines.size()), c.addressLines);
  }
}

TEST(SettingsFatal, Messages) {
  const struct {
    std::string server;
    std::string boxName;  // "" = no box file
    bool inbound;         // box names SYSOPINFILE
    bool xpointCfg;       // XPOINT.CFG present
    std::string message;  // after "Fataler Fehler: "; @ = Crosspoint directory
  } cases[] = {
      {"2:240/5", "", true, true, "Datei @/02400005.BFG nicht gefunden."},
      // A five-digit net: the base name ends after eight characters.
      {"2:12345/67", "", true, true, "Datei @/12345006.BFG nicht gefunden."},
      {"5", "", true, true, "Datei @/00000005.BFG nicht gefunden."},
      {"2:65535/1.3", "", true, true, "Datei @/65535000.BFG nicht gefunden."},
      {"garbage", "", true, true, "Datei @/00000000.BFG nicht gefunden."},
      {"2:240/5", "02400005.BFG", false, true, "Server ist nicht f\x81r Sysop-Netcall konfiguriert."},
      {"2:240/5", "02400005.BFG", false, false, "Server ist nicht f\x81r Sysop-Netcall konfiguriert."},
      {"2:240/5", "02400005.BFG", true, false, "Datei XPOINT.CFG nicht gefunden."},
  };
  for (const auto& c : cases) {
    Installation inst;
    if (!c.boxName.empty()) {
      WriteFile(inst.xp + "/" + c.boxName,
                (c.inbound ? "SYSOPINFILE=" + inst.in + "\r\n" : std::string()) + "SYSOPOUTFILE=" + inst.out +
                    "\r\nUSERNAME=x\r\n");
    }
    if (!c.xpointCfg) std::remove((inst.xp + "/XPOINT.CFG").c_str());
    std::string message = c.message;
    if (auto at = message.find('@'); at != std::string::npos) message.replace(at, 1, inst.xp);
    RunResult r = inst.Start(c.server);
    ASSERT_FALSE(r.timedOut) << c.server;
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_EQ(r.out, inst.Header(c.server) + kEol + "Fataler Fehler: " + message + " <Taste>" + kEol)
        << c.message;
  }
}

TEST(SettingsSummary, Os2FormThroughAMappedDrive) {
  Installation inst;
  WriteFile(inst.xp + "/02400005.BFG",
            "SYSOPINFILE=X:\\in\\\r\nSYSOPOUTFILE=" + inst.out + "\r\nUSERNAME=os2\r\n");
  RunOptions o;
  o.args = {"2:240/5", "X:\\xp\\", "X:\\bt"};
  o.cwd = inst.tmp.path;
  o.env["RUVANE_HOME"] = inst.tmp.path;
  o.env["RUVANE_DRIVE_X"] = inst.tmp.path;
  o.timeoutSeconds = 30;
  RunResult r = RunRuvane(o);
  ExpectSummary(r, kEol + "/\\/\\/\\ Ruvane v0.93/\\/\\/\\ " + kEol + kEol + "Netzanruf bei .......... 2:240/5" +
                       kEol + kEol + "Crosspoint-Pfad ........ X:\\xp" + kEol + "BinkleyTerm-Pfad ....... X:\\bt" +
                       kEol + kEol + "Username ............... os2" + kEol);
  EXPECT_NE(r.out.find("Eingangsverzeichnis .... X:\\in" + kEol), std::string::npos);

  o.args[0] = "2:240/6";
  r = RunRuvane(o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Fataler Fehler: Datei X:\\xp\\02400006.BFG nicht gefunden. <Taste>" + kEol),
            std::string::npos);
}

TEST(ServerSettings, BaseNamesAndBoxPath) {
  Installation inst;
  inst.Box("02400005.BFG", "USERNAME=inside\r\nBAUD=115200\r\nPORT=2\r\n");
  ::Run.Box = BoxConfig{};
  ::Run.ServerText = "2:240/5.1";
  ::Run.XpDir = inst.xp.c_str();
  ::testing::internal::CaptureStdout();
  ServerSettings();
  EndOutput();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(::Run.Server.Zone, 2);
  EXPECT_EQ(::Run.Server.Net, 240);
  EXPECT_EQ(::Run.Server.Node, 5);
  EXPECT_EQ(::Run.Server.Point, 1);
  EXPECT_EQ(::Run.BoxBase.str(), "02400005");
  EXPECT_EQ(::Run.OutboundBase.str(), "00F00005");
  EXPECT_EQ(::Run.Box.UserName.str(), "inside");
  EXPECT_EQ(::Run.Box.Baud, 115200u);
  EXPECT_EQ(::Run.Box.ModemInit.str(), "ATZ|ATM0|");
  EXPECT_NE(out.find("Username ............... inside" + kEol), std::string::npos);
}

TEST(WriteSummary, EmptyAddressListLeavesTheLabelAlone) {
  BoxConfig cfg;
  cfg.Password = "abc";
  cfg.Port = 3;
  cfg.Baud = 4294967295u;
  ::testing::internal::CaptureStdout();
  WriteSummary(cfg);
  EndOutput();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Username ............... " + kEol + "Addresse(n) ............ " + kEol +
                     "Telefonnummer .......... " + kEol + "Session-Pa\xE1wort ........ ***" + kEol +
                     "Eingangsverzeichnis .... " + kEol + "Ausgangsverzeichnis .... " + kEol +
                     "Serieller Port ......... COM3, 4294967295 Baud" + kEol + "Modem-Initialisierung .. " +
                     kEol + "W\x84hlversuche ........... 0 (je 0 Sek. Pause)" + kEol + kEol);
}

}  // namespace
