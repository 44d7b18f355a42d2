// The words a Linux user tries first (--help, --version) and the hints on
// standard error for a set-up mistake, seen through the built program.

#include <gtest/gtest.h>

#include <string>

#include "driver/netcall_site.h"

namespace driver_tests {
namespace {

const std::string kUsage = "RUVANE <Server-Addresse> [<XPoint-Verz.> [<Binkley-Verz.>]]\n";
const std::string kCheckUsage = "RUVANE --check <Server-Addresse> [<XPoint-Verz.> [<Binkley-Verz.>]]\n";
const std::string kUnattendedUsage = "RUVANE --unattended <Server-Addresse> [<XPoint-Verz.> [<Binkley-Verz.>]]\n";
const std::string kDrivesUsage = "RUVANE --drives [<Datei>...]\n";
const std::string kAllUsage = kUsage + kCheckUsage + kUnattendedUsage + kDrivesUsage;

TEST(Options, HelpAndVersion) {
  TempDir t;
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int exitCode;
  } cases[] = {
      {{"--help"}, kBanner + kAllUsage, 0},
      {{"-h"}, kBanner + kAllUsage, 0},
      {{"-?"}, kBanner + kAllUsage, 0},
      {{"--help", t.path, t.path}, kBanner + kAllUsage, 0},
      {{"--check", "--help"}, kBanner + kCheckUsage, 0},
      {{"--help", "--check"}, kBanner + kCheckUsage, 0},
      {{"--unattended", "--help"}, kBanner + kAllUsage, 0},
      {{"--version"}, "Ruvane v0.93\n", 0},
      {{"--version", "2:240/5"}, "Ruvane v0.93\n", 0},
      {{"--unattended", "--version"}, "Ruvane v0.93\n", 0},
      // Without an address: the usage; a timer's unit without one fails.
      {{"--unattended"}, kBanner + kUsage, 64},
      {{"--unattended", "--"}, kBanner + kUsage, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    RunResult r = Launch(c.args, {{"RUVANE_HOME", t.path}}, t.path);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
  // Nothing was looked for or written.
  EXPECT_TRUE(ListDir(t.path).empty());
}

// A word that begins with "-" before the address and is no option ends the
// run before the banner: the option named and the usage on standard error,
// exit code 64, nothing touched.
TEST(Options, UnknownOptionEndsTheRunBeforeTheBanner) {
  TempDir t;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--bogus", "2:240/5"},
                                                                                    {"--HELP"},
                                                                                    {"-H"},
                                                                                    {"--versions"},
                                                                                    {"-v"},
                                                                                    {"-"},
                                                                                    {"--check", "--bogus", "2:240/5"},
                                                                                    {"--unattended", "-x", "2:240/5"},
                                                                                    {"--unattended=yes", "2:240/5"}}) {
    const std::string& bad = args[0].rfind("--check", 0) == 0 || args[0] == "--unattended" ? args[1] : args[0];
    SCOPED_TRACE(bad);
    RunResult r = Launch(args, {{"RUVANE_HOME", t.path}}, t.path);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ruvane: unknown option " + bad + "\n" + kAllUsage);
  }
  // A control character of the word does not reach the terminal.
  RunResult r = Launch({"-\x1b[2J", "2:240/5"}, {{"RUVANE_HOME", t.path}}, t.path);
  EXPECT_EQ(r.exitCode, 64);
  EXPECT_EQ(r.err, "ruvane: unknown option -?[2J\n" + kAllUsage);
  EXPECT_TRUE(ListDir(t.path).empty());
}

// Options stand before the address: the words after it are directories as
// before, and "--" lets an address begin with "-".
TEST(Options, OptionsEndAtTheAddressAndAtDoubleDash) {
  TempDir t;
  struct Case {
    std::vector<std::string> args;
    std::string server;
  } cases[] = {
      {{"2:240/5", "--help"}, "2:240/5"},
      {{"2:240/5", "--version"}, "2:240/5"},
      {{"2:240/5", "--bogus"}, "2:240/5"},
      {{"--", "-2:240/5"}, "-2:240/5"},
      {{"--unattended", "--", "--check"}, "--check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    RunResult r = Launch(c.args, {{"RUVANE_HOME", t.path}}, t.path);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Netzanruf bei .......... " + c.server + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Fataler Fehler: Crosspoint (XP.EXE) nicht gefunden."), std::string::npos) << r.out;
  }
}

// A drive that no variable maps: standard output is exactly what it was, and
// one line on standard error names the variable.
TEST(SetupHints, UnmappedDrive) {
  TempDir t;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {"Crosspoint on drive D",
       {"2:240/5", "D:\\XP", t.path},
       PathLines("2:240/5", "D:\\XP", t.path) + Fatal("Crosspoint (XP.EXE) nicht gefunden."),
       "ruvane: drive D: is not mapped to a directory; set RUVANE_DRIVE_D=<directory>\n"},
      {"two drives, lower case",
       {"2:240/5", "q:\\xp", "E:\\BT"},
       PathLines("2:240/5", "q:\\xp", "E:\\BT") + Fatal("Crosspoint (XP.EXE) nicht gefunden."),
       "ruvane: drive Q: is not mapped to a directory; set RUVANE_DRIVE_Q=<directory>\n"},
      {"drive-relative path",
       {"2:240/5", "D:XP", t.path},
       PathLines("2:240/5", "D:XP", t.path) + Fatal("Crosspoint (XP.EXE) nicht gefunden."),
       "ruvane: drive D: is not mapped to a directory; set RUVANE_DRIVE_D=<directory>\n"},
      {"mapped drive, missing file: no hint",
       {"2:240/5", "C:\\XP", t.path},
       PathLines("2:240/5", "C:\\XP", t.path) + Fatal("Crosspoint (XP.EXE) nicht gefunden."),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Launch(c.args, {{"RUVANE_HOME", t.path}, {"RUVANE_DRIVE_C", t.path}}, t.path);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, 1);
  }
}

// A drive in the box settings: the hint comes with the fatal error it caused.
TEST(SetupHints, UnmappedDriveInTheBoxSettings) {
  Site s;
  s.box["SYSOPOUTFILE"] = "G:\\OUT";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Fataler Fehler: "), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "ruvane: drive G: is not mapped to a directory; set RUVANE_DRIVE_G=<directory>\n");
}

// A drive that no variable maps in the sorting: the failure line of the file
// directory is followed by the line that names the variable; an inbound
// directory there, which the walk cannot read without a line of its own, is
// named at the end, and so is a file directory there that the start-up looked
// at, also when nothing came to be moved.
TEST(SetupHints, UnmappedDriveInTheSorting) {
  const std::string hint = "ruvane: drive H: is not mapped to a directory; set RUVANE_DRIVE_H=<directory>\n";
  struct Case {
    const char* name;
    const char* key;  // of the box file ("SYSOPINFILE") or XPOINT.CFG ("FILEDIR")
    const char* drop;
    std::string moves, err;
  } cases[] = {
      {"file directory, a file received", "FILEDIR", "WELCOME.TXT", "Verschiebe WELCOME.TXT... Fehler 15!\n", hint},
      {"file directory, nothing received", "FILEDIR", "", "", hint},
      // The walk cannot read it: the line says so, beside the hint.
      {"inbound directory", "SYSOPINFILE", "", "Eingangsverzeichnis nicht lesbar (Fehler 15): H:\\FILES\n", hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site s;
    s.box["REDIALMAX"] = "1";
    (std::string(c.key) == "FILEDIR" ? s.xpoint : s.box)[c.key] = "H:\\FILES";
    s.env["STANDIN_REMOVE_FLOW"] = "1";
    s.env["STANDIN_FLOW"] = s.Flow();
    s.env["STANDIN_INBOUND"] = s.in;
    s.env["STANDIN_DROP"] = c.drop;
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    const std::string fileDir = std::string(c.key) == "FILEDIR" ? "H:\\FILES" : s.files;
    std::string moves = c.moves;
    // A file that cannot be moved is held in the inbound.
    if (*c.drop != '\0') moves.insert(moves.size() - 1, " Abgelegt in " + s.in + "/RUVANE.HLD/WELCOME.TXT");
    EXPECT_EQ(NetcallPart(r.out), kStartLine + ResultLine("0/0") + kSent + SortingLine(fileDir) + moves);
    EXPECT_EQ(r.err, c.err);
  }
}

// A program directory in which RUVANE.TMP cannot be made.
TEST(SetupHints, ProgramDirectoryThatCannotBeWritten) {
  struct Case {
    const char* name;
    std::string home;  // relative to the site
  } cases[] = {
      {"missing", "nothere/home"},
      {"a file", "plainfile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site s;
    WriteFile(s.tmp / "plainfile", "");
    s.home = s.tmp / c.home;
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    const std::string fatal = Fatal("Datei RUVANE.TMP kann nicht geschrieben werden.");
    ASSERT_GE(r.out.size(), fatal.size());
    EXPECT_EQ(r.out.substr(r.out.size() - fatal.size()), fatal);
    EXPECT_EQ(r.err, "ruvane: cannot write to the program directory " + s.tmp / c.home +
                         "; set RUVANE_HOME=<directory> to a directory of your own\n");
    EXPECT_EQ(s.Attempts(), 0);
  }
}

// A program directory whose path leaves no room in the mailer's parameter
// text: the hint names the length, not the mailer.
TEST(SetupHints, ProgramDirectoryTooLongForTheMailersParameters) {
  Site s;
  s.box["REDIALMAX"] = "1";
  // 235 characters: RUVANE.TMP can be written there, but "mail config " and
  // its path do not fit into 255 bytes beside the mailer's name.
  std::string home = s.tmp.path + "/";
  home += std::string(235 - home.size(), 'h');
  s.home = home;
  MakeDir(home);
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find(Fatal("BinkleyTerm konnte nicht ausgef\x81hrt werden.")), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "ruvane: the program directory " + home +
                       " is too long: the mailer is handed \"mail config\" and the path of RUVANE.TMP in it, at "
                       "most 255 bytes; set RUVANE_HOME=<directory> to a shorter directory of your own\n");
  EXPECT_EQ(s.Attempts(), 0);
}

// An empty FILEDIR is the current directory: when that is one of the
// program's own, the message says that it is empty and the hint names the key.
TEST(SetupHints, EmptyFileDirectory) {
  Site s;
  s.xpoint["FILEDIR"] = "";
  RunOptions o = s.Options();
  o.cwd = s.xp;
  RunResult r = RunRuvane(o);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  const std::string fatal = Fatal("Dateiverzeichnis (leer) ist das Crosspoint-Verzeichnis.");
  ASSERT_GE(r.out.size(), fatal.size());
  EXPECT_EQ(r.out.substr(r.out.size() - fatal.size()), fatal);
  EXPECT_EQ(r.err,
            "ruvane: FILEDIR in XPOINT.CFG is empty, so received files would be moved into the current directory; "
            "set FILEDIR to a directory of its own (without the line, FILES in the Crosspoint directory is "
            "taken)\n");
  EXPECT_EQ(s.Attempts(), 0);
}

// A server address that is not zone:net/node (with optional .point and
// @domain) gets a line on standard error; standard output is what it was.
TEST(SetupHints, IncompleteServerAddress) {
  struct Case {
    const char* address;
    bool hint;
  } cases[] = {
      {"2:240/5", false},
      {"2:240/5.7", false},
      {"2:240/5@fidonet", false},
      {"2:240/5.7@fido-net", false},
      {"65535:65535/65535", false},
      {"2:240", true},
      {"foo", true},
      {"240/5", true},
      {"2:240/", true},
      {"2:240/5.", true},
      {"2:240/5@", true},
      {"2:70000/5", true},
      {"2:240/5 ", true},
      {"2:240/5@fido net", true},
      {"2:240/5.7.8", true},      {"2:240/5@fido.net", true},
      {":240/5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Site s;
    s.box["REDIALMAX"] = "1";
    s.args = {c.address, s.xp, s.bt};
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_NE(r.out.find("Netzanruf bei .......... " + std::string(c.address) + "\n"), std::string::npos);
    EXPECT_EQ(r.err, c.hint ? "ruvane: " + std::string(c.address) +
                                  " is not a FidoNet address of the form zone:net/node (such as 2:240/5, "
                                  "optionally with .point and @domain)\n"
                            : "");
  }
  // The hint comes on top of what the address leads to: here the box file that
  // is not there.
  Site s;
  s.args = {"2:240", s.xp, s.bt};
  RunResult r = s.Start();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Fataler Fehler: Datei "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace driver_tests
