// Start-up: banner, usage line, the path lines and the tests for XP.EXE and the
// mailer, seen from outside through the built program.

#include <gtest/gtest.h>

#include <string>

#include "driver/netcall_site.h"

namespace driver_tests {
namespace {

const std::string kNoXp = Fatal("Crosspoint (XP.EXE) nicht gefunden.");
const std::string kNoBt = Fatal("BinkleyTerm (BT.EXE oder BT32.EXE) nicht gefunden.");

TEST(Startup, NoArgumentsShowsTheUsageLine) {
  TempDir t;
  // No word at all and one empty word are treated alike: usage line and exit code 0, not an error.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {""}}) {
    RunResult r = Launch(args, {{"RUVANE_HOME", t.path}}, t.path);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, kBanner + "RUVANE <Server-Addresse> [<XPoint-Verz.> [<Binkley-Verz.>]]\n");
    EXPECT_EQ(r.exitCode, 0);
  }
}

// Drive C mapped onto a temporary directory; the box file is missing there, so
// a start-up that passes its tests ends with the box file message.
struct DriveC {
  // Must stay declared before env, whose initialiser reads c.path.
  TempDir c;
  std::map<std::string, std::string> env{{"RUVANE_DRIVE_C", c.path}, {"RUVANE_HOME", c.path}};
  // The box file is named in the spelling of the Crosspoint directory, so callers pass backslashes
  // for an OS/2 path and slashes for a Linux one.
  std::string Missing(const std::string& box) const { return Fatal("Datei " + box + " nicht gefunden."); }
};

TEST(Startup, TrailingBackslashIsRemovedFromTheBinkleyDirectory) {
  DriveC d;
  MakeDir(d.c / "XP");
  MakeDir(d.c / "BT");
  WriteFile(d.c / "XP/XP.EXE", "");
  WriteFile(d.c / "BT/BT.EXE", "", 0755);
  RunResult r = Launch({"2:240/5", "C:\\XP\\", "C:\\BT\\"}, d.env, d.c.path);
  ASSERT_FALSE(r.timedOut);
  // The box file name is net and node in decimal, four digits each: 2:240/5 gives 0240 and 0005,
  // and the zone is left out.
  EXPECT_EQ(r.out, PathLines("2:240/5", "C:\\XP", "C:\\BT") + d.Missing("C:\\XP\\02400005.BFG"));
  EXPECT_EQ(r.exitCode, 1);
}

TEST(Startup, DriveRootStaysAndXpIsLookedForInIt) {
  DriveC d;
  MakeDir(d.c / "BT");
  WriteFile(d.c / "BT/BT32.EXE", "", 0755);
  // The backslash of a drive root belongs to the path and must survive the trimming. It also must
  // not be doubled when a name is added, hence C:\02400005.BFG below.
  RunResult r = Launch({"2:240/5", "C:\\", "C:\\BT"}, d.env, d.c.path);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, PathLines("2:240/5", "C:\\", "C:\\BT") + kNoXp);

  // The same call now gets as far as the box file, which shows that only XP.EXE was lacking
  // before.
  WriteFile(d.c / "XP.EXE", "");
  r = Launch({"2:240/5", "C:\\", "C:\\BT"}, d.env, d.c.path);
  EXPECT_EQ(r.out, PathLines("2:240/5", "C:\\", "C:\\BT") + d.Missing("C:\\02400005.BFG"));
  EXPECT_EQ(r.exitCode, 1);
}

TEST(Startup, MissingWordsTakeTheProgramDirectory) {
  DriveC d;
  std::string home = d.c / "home";
  MakeDir(home);
  WriteFile(home + "/XP.EXE", "");
  WriteFile(home + "/BT32.EXE", "", 0755);
  // Moves the program directory away from the drive root, so that the fallback can't be mistaken
  // for drive C itself.
  d.env["RUVANE_HOME"] = home;
  RunResult r = Launch({"2:240/5"}, d.env, d.c.path);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, PathLines("2:240/5", home, home) + d.Missing(home + "/02400005.BFG"));

  // Only word 3 missing.
  r = Launch({"2:240/5", "C:\\home"}, d.env, d.c.path);
  // Both words mean the same directory, yet each keeps its own spelling: word 2 as typed, the
  // missing word 3 as RUVANE_HOME gives it.
  EXPECT_EQ(r.out, PathLines("2:240/5", "C:\\home", home) + d.Missing("C:\\home\\02400005.BFG"));
}

TEST(Startup, ServerAddressIsShownAsTyped) {
  DriveC d;
  WriteFile(d.c / "XP.EXE", "");
  WriteFile(d.c / "BT.EXE", "", 0755);
  RunResult r = Launch({"2:240/5.0@fidonet", "C:\\", "C:\\"}, d.env, d.c.path);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.out.substr(0, PathLines("2:240/5.0@fidonet", "C:\\", "C:\\").size()),
            PathLines("2:240/5.0@fidonet", "C:\\", "C:\\"));
}

// Which executables exist decides the outcome; XP.EXE is tested first.
TEST(Startup, ExecutablesPresentOrMissing) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // in the one directory used for both
    std::string after;               // output after the path lines ("" = went on)
  };
  // The near misses show that the whole file name has to match, while the last two rows show that
  // upper and lower case do not matter.
  for (const Case& c : {Case{"nothing", {}, kNoXp},
                        Case{"only mailers", {"BT32.EXE", "BT.EXE"}, kNoXp},
                        Case{"no mailer", {"XP.EXE"}, kNoBt},
                        Case{"other names only", {"XP.EXE", "BT2.EXE", "BT32.COM", "BT.EXE.BAK"}, kNoBt},
                        Case{"BT.EXE alone", {"XP.EXE", "BT.EXE"}, ""},
                        Case{"lower case", {"xp.exe", "bt32.exe"}, ""},
                        Case{"mixed case", {"Xp.Exe", "Bt.exe"}, ""}}) {
    SCOPED_TRACE(c.name);
    TempDir t;
    for (const auto& f : c.files) WriteFile(t / f, "", 0755);
    RunResult r = Launch({"2:240/5", t.path, t.path}, {{"RUVANE_HOME", t.path}}, t.path);
    ASSERT_FALSE(r.timedOut);
    std::string lines = PathLines("2:240/5", t.path, t.path);
    // Has to be an ASSERT: on output shorter than the path lines, the substr below would throw.
    ASSERT_EQ(r.out.substr(0, lines.size()), lines);
    std::string rest = r.out.substr(lines.size());
    // Holds for the rows that find both programs too, because the box file is missing in every
    // row.
    EXPECT_EQ(r.exitCode, 1);
    if (!c.after.empty()) {
      EXPECT_EQ(rest, c.after);
    } else {
      EXPECT_EQ(rest, Fatal("Datei " + t.path + "/02400005.BFG nicht gefunden."));
    }
  }
}

TEST(Startup, MissingCrosspointDirectory) {
  TempDir t;
  WriteFile(t / "BT32.EXE", "", 0755);
  std::string gone = t / "nothere";
  // A directory that doesn't exist gives the same message as one without XP.EXE, and a trailing
  // slash is trimmed like a backslash.
  RunResult r = Launch({"2:240/5", gone + "/", t.path}, {{"RUVANE_HOME", t.path}}, t.path);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, PathLines("2:240/5", gone, t.path) + kNoXp);
  EXPECT_EQ(r.exitCode, 1);
}

TEST(Startup, Bt32IsPreferredOverBt) {
  Site s;
  s.box["REDIALMAX"] = "1";
  // Leaves a file behind if it is ever run, so the choice of the wrong mailer can be seen
  // afterwards.
  WriteFile(s.bt + "/BT.EXE", "#!/bin/sh\necho ran >\"" + s.tmp.path + "/bt-ran\"\n", 0755);
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  // Without this, the missing bt-ran could also mean that no mailer ran at all.
  EXPECT_EQ(s.Attempts(), 1);
  EXPECT_FALSE(Exists(s.tmp / "bt-ran"));
}

TEST(Startup, BtIsRunWhenItIsTheOnlyMailer) {
  Site s;
  s.box["REDIALMAX"] = "1";
  std::remove((s.bt + "/BT32.EXE").c_str());
  WriteFile(s.bt + "/bt.exe", StandinScript(), 0755);
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(s.Attempts(), 1);
}

// A complete installation in Linux form: the whole netcall runs.
TEST(Startup, CompleteInstallationInLinuxForm) {
  Site s;
  s.box["REDIALMAX"] = "1";
  WriteFile(s.in + "/GET.ZIP", "zip");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  std::string lines = PathLines("2:240/5", s.xp, s.bt);
  EXPECT_EQ(r.out.substr(0, lines.size()), lines);
  // Nothing removes the flow file here, so the single attempt counts as not sent; the exit code is
  // still 0 and received files are still sorted.
  EXPECT_EQ(NetcallPart(r.out),
            kStartLine + ResultLine("0/0") + NotSent(1) + SortingLine(s.files) + "Verschiebe GET.ZIP... Ok.\n");
  EXPECT_EQ(ReadFile(s.files + "/GET.ZIP"), "zip");
}

// The same installation named in OS/2 form through drive D.
TEST(Startup, CompleteInstallationInOs2Form) {
  Site s;
  s.env["RUVANE_DRIVE_D"] = s.tmp.path;
  s.args = {"2:240/5", "D:\\xp\\", "D:\\bt"};
  s.box["SYSOPINFILE"] = "D:\\in\\";
  s.box["SYSOPOUTFILE"] = "D:\\out";
  s.box["REDIALMAX"] = "2";
  // A wait of 0 prints the kNoWait text between the two attempts instead of a countdown.
  s.box["REDIALWAIT"] = "0";
  s.xpoint["FILEDIR"] = "D:\\files";
  s.xpoint["TEMPDIR"] = "D:\\";
  s.env["STANDIN_FLOW"] = s.Flow();
  // The flow file goes at the second attempt, so the expected output has two results and then
  // kSent.
  s.env["STANDIN_REMOVE_FLOW"] = "2";
  WriteFile(s.in + "/GET.ZIP", "zip");
  WriteFile(s.in + "/00F00005.PKT", "pkt");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  std::string lines = PathLines("2:240/5", "D:\\xp", "D:\\bt");
  EXPECT_EQ(r.out.substr(0, lines.size()), lines);
  EXPECT_EQ(NetcallPart(r.out), kStartLine + ResultLine("0/0") + kNoWait + ResultLine("0/0") +
                                    kSent + SortingLine("D:\\files") + "Verschiebe GET.ZIP... Ok.\n");
  EXPECT_EQ(s.Attempts(), 2);
  EXPECT_EQ(s.Record(1, "cwd"), Canonical(s.bt) + "\n");
  std::vector<std::string> cfg = CrLfLines(s.Record(1, "cfg"));
  // Guards the fixed indexes below, which would otherwise read past the end of a shorter
  // configuration.
  ASSERT_EQ(cfg.size(), 15u);
  EXPECT_EQ(cfg[3], "NetFile D:\\in");
  EXPECT_EQ(cfg[4], "Hold D:\\out");
  EXPECT_EQ(cfg[10], "Flags D:\\");
  EXPECT_EQ(cfg[11], "StatusLog D:\\BINKLEY.LOG");
  EXPECT_EQ(ReadFile(s.files + "/GET.ZIP"), "zip");
  // Only the ZIP is moved; the mail packet has to stay in the inbound.
  EXPECT_EQ(ListDir(s.in), std::vector<std::string>{"00F00005.PKT"});
}

// German text reaches a UTF-8 terminal as UTF-8.
TEST(Startup, Utf8LocaleShowsGermanTextAsUtf8) {
  Site s;
  s.box["REDIALMAX"] = "1";
  s.env["LC_ALL"] = "C.UTF-8";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_NE(r.out.find("Bewege Bin\xC3\xA4rdateien nach " + s.files + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("W\xC3\xA4hlversuche"), std::string::npos);
  // 0x84 is the a-umlaut of the DOS code page, so finding it would mean that some text went out
  // unconverted.
  EXPECT_EQ(r.out.find('\x84'), std::string::npos);

  // Without execute permission the file still passes the search by name and fails only when it is
  // to be run.
  WriteFile(s.bt + "/BT32.EXE", "", 0644);
  r = s.Start();
  EXPECT_NE(r.out.find("BinkleyTerm konnte nicht ausgef\xC3\xBChrt werden."), std::string::npos);
}

}  // namespace
}  // namespace driver_tests
