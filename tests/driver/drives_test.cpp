// ruvane --drives: the drive letters of dosemu2, DOSBox and DOSBox-X read
// from their files into RUVANE_DRIVE_<L> settings, and everything that cannot
// be known from outside named, never guessed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "driver/drivemap.h"
#include "driver/netcall_site.h"
#include "support/testsupport.h"

namespace driver_tests {
namespace {

using namespace testing_support;

// A directory test over a fixed set of paths: what the lines name exists or not.
std::map<std::string, int>* g_paths = nullptr;
// Answers from g_paths instead of the disk: 1 for a directory, 0 for something that exists but is
// none, -1 for an unknown path. So /srv/xp gives 1, /home/p/hd.img gives 0 and /nope gives -1.
// g_paths must be set before the call, as it is followed without a check.
int FakeDir(const std::string& p) {
  const auto it = g_paths->find(p);
  return it == g_paths->end() ? -1 : it->second;
}

// Flattens the entries into one string, so that a case can state letters, directories, reasons and
// their order in a single literal. The home is fixed at /home/p, and the default file puts the
// configuration in /cfg, which is why "mount f mail -pr" ends as /cfg/mail.
std::string Entries(const std::vector<std::string>& lines, const std::string& file = "/cfg/dosbox-x.conf") {
  std::map<std::string, int> paths = {{"/home/p/.dosemu/drive_c", 1}, {"/srv/xp", 1}, {"/home/p/hd.img", 0}};
  // The map is a local of this call, so FakeDir may be used only while ReadDriveLines runs below;
  // each call sets the pointer anew.
  g_paths = &paths;
  std::vector<DriveEntry> entries;
  ReadDriveLines(lines, file, "/home/p", FakeDir, entries);
  std::string out;
  for (const DriveEntry& e : entries) {
    // Letter 0 marks an entry whose drive is not known and shows as "-". An empty Dir shows "?"
    // and the reason instead, so a missing /nope on C: becomes "C=?nicht vorhanden: /nope;".
    out += std::string(1, e.Letter == 0 ? '-' : e.Letter) + "=" + (e.Dir.empty() ? "?" + e.Why : e.Dir) + ";";
  }
  return out;
}

struct LineCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  std::vector<std::string> lines;
  // In the form Entries builds, in the order the entries were read. An empty text means that the
  // lines yield no entry at all, not even an open one.
  const char* expected;
};

class DriveLines : public testing::TestWithParam<LineCase> {};

// Every case runs under the default name dosbox-x.conf, the dosemu2 and batch lines too, so the
// syntax has to be recognised from the lines and not from the file name.
TEST_P(DriveLines, ReadAsTheEmulatorReadsThem) { EXPECT_EQ(Entries(GetParam().lines), GetParam().expected); }

// Only $_hdimage entries are expected to be checked for existence: /nope is reported as missing,
// while mount and lredir targets such as /home/p/dos or /srv/mail are taken although FakeDir does
// not know them. In HdimageImageStopsLetters, /srv/xp is a known directory, yet D stays open
// because an image stands before it.
const LineCase kLineCases[] = {
    // dosemu2: directories get consecutive letters from C:, relative ones below ~/.dosemu.
    {"HdimageDirs", {"$_hdimage = \"drive_c /srv/xp\""}, "C=/home/p/.dosemu/drive_c;D=/srv/xp;"},
    {"HdimageQuotedOnce", {"$_hdimage='drive_c'"}, "C=/home/p/.dosemu/drive_c;"},
    {"HdimageImageStopsLetters",
     {"$_hdimage = \"/home/p/hd.img /srv/xp\""},
     "C=?Plattenabbild /home/p/hd.img;D=?folgt auf /home/p/hd.img;"},
    {"HdimageMissing", {"$_hdimage = \"/nope\""}, "C=?nicht vorhanden: /nope;"},
    {"HdimagePattern", {"$_hdimage = \"drives/*\""}, "C=?Muster drives/*;"},
    {"HdimageScripted",
     {"$_hdimage = $_base + \" /srv/xp\""},
     "-=?$_hdimage ist kein einfacher Text: $_base + \" /srv/xp\";"},
    {"HdimageInExpression",
     {"if ($x) $_hdimage = \"a\" endif"},
     "-=?$_hdimage in einem Ausdruck: if ($x) $_hdimage = \"a\" endif;"},
    {"DosemuComment", {"# $_hdimage = \"/srv/xp\"", "$_lredir_paths = \"/srv\""}, ""},
    // dosemu2's redirections in a batch file.
    {"LredirLinuxFs", {"lredir E: LINUX\\FS\\srv\\mail"}, "E=/srv/mail;"},
    {"LredirDoubleBackslash", {"@c:\\bin\\LREDIR.COM f: \\\\linux\\fs\\srv\\x\\"}, "F=/srv/x;"},
    {"LredirLinuxPath", {"lredir -f g: /srv/files"}, "G=/srv/files;"},
    {"LredirVariable", {"lredir h: linux\\fs%HOME%"}, "H=?Variable in /%HOME%;"},
    {"LredirDelete", {"lredir -d h:"}, "H=?LREDIR-Zeile nicht eindeutig: lredir -d h:;"},
    {"LredirInCondition",
     {"if exist x lredir i: linux\\fs\\srv"},
     "-=?LREDIR-Zeile nicht eindeutig: if exist x lredir i: linux\\fs\\srv;"},
    {"BatchRemark", {"rem lredir e: linux\\fs\\srv", ":: lredir e: /srv", "@echo off"}, ""},
    // DOSBox and DOSBox-X.
    {"MountPlain", {"mount c /srv/xp"}, "C=/srv/xp;"},
    {"MountHomeOptions", {"MOUNT D ~/dos -t dir -nocachedir -freesize 100"}, "D=/home/p/dos;"},
    {"MountQuoted", {"mount e \"/srv/xp files/\" -ro"}, "E=/srv/xp files;"},
    {"MountRelativeToConfig", {"mount f mail -pr"}, "F=/cfg/mail;"},
    {"MountRelativeWithout", {"mount g mail"}, "G=?relativer Pfad ohne -pr: mail;"},
    {"MountOtherUser", {"mount g ~bob/dos"}, "G=?Pfad eines anderen Benutzers: ~bob/dos;"},
    {"MountUnmount", {"mount -u h"}, "H=?MOUNT -u nimmt das Laufwerk weg;"},
    {"MountAlone", {"MOUNT"}, ""},
    {"ImageMount", {"imgmount e /x/disk.img -t hdd"}, "E=?Plattenabbild /x/disk.img;"},
    {"ConfComment", {"[autoexec]", "# mount c /srv", "; mount d /srv"}, ""},
    // Saved listings.
    {"LredirListing",
     {"Current Drive Redirections:", "C: = LINUX\\FS\\home\\p\\.dosemu\\drive_c\\  attrib = READ/WRITE"},
     "C=/home/p/.dosemu/drive_c;"},
    {"PlainListing", {"D: = /srv/xp"}, "D=/srv/xp;"},
    {"ListingNoLinuxPath", {"E: = \\\\server\\share"}, "E=?kein Linux-Pfad: \\\\server\\share;"},
    {"MountListing",
     {"Current mounted drives are:", "Drive C is mounted as local directory /srv/xp dir/",
      "Drive Z is mounted as Internal Virtual Drive", "Drive E is mounted as CDRom /dev/sr0"},
     "C=/srv/xp dir;E=?Drive E is mounted as CDRom /dev/sr0;"},
};

INSTANTIATE_TEST_SUITE_P(All, DriveLines, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

TEST(DriveMerge, TwoPlacesThatDisagreeLeaveTheDriveOpen) {
  const std::vector<DriveEntry> entries = {{'D', "/srv/xp", "", "a, Zeile 1"},
                                           {'C', "/c", "", "a, Zeile 2"},
                                           {'D', "/srv/other", "", "b, Zeile 4"},
                                           {'C', "/c", "", "b, Zeile 5"},
                                           {0, "", "odd", "b, Zeile 6"}};
  // Five entries become three: the two for C agree and fall together, the two for D conflict, and
  // the one without a letter is kept. The result is sorted by letter, with letter 0 last although
  // it is the smallest value.
  const std::vector<DriveEntry> merged = MergeDriveEntries(entries);
  // Stops the test here on a wrong size, since the lines below index up to 2.
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].Letter, 'C');
  EXPECT_EQ(merged[0].Dir, "/c");
  EXPECT_EQ(merged[1].Letter, 'D');
  // Neither directory wins; the reason names both with their places, in the order they were given.
  EXPECT_EQ(merged[1].Dir, "");
  EXPECT_EQ(merged[1].Why, "zweimal verschieden zugeordnet: /srv/xp (a, Zeile 1) und /srv/other (b, Zeile 4)");
  EXPECT_EQ(merged[2].Letter, 0);
}

TEST(DriveSetting, ValuesThatAShellAndSystemdReadAlike) {
  // A nullptr means the value must be refused. Blanks, ";" and "&" are harmless once in double
  // quotes, but "$" and backquotes are still expanded there by a shell, and a newline would start
  // a second assignment, here B=1.
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/xp", "/srv/xp"},       {"/srv/a b", "\"/srv/a b\""}, {"/srv/a;rm -rf", "\"/srv/a;rm -rf\""},
      {"/srv/a&b", "\"/srv/a&b\""}, {"/srv/x$HOME", nullptr},     {"/srv/`id`", nullptr},
      {"/srv/a\"b", nullptr},       {"/srv/a'b", nullptr},        {"/srv/a\\b", nullptr},
      {"/srv/a\nB=1", nullptr},     {"/srv/a!b", nullptr},        {"", nullptr},
  };
  for (const auto& [dir, expected] : cases) {
    std::string value;
    const bool ok = SettingValue(dir, value);
    EXPECT_EQ(ok, expected != nullptr) << dir;
    // Comparing a string with a null pointer is undefined, so the value is looked at only where
    // one is expected; a wrong verdict has already been reported above.
    if (ok && expected != nullptr) {
      EXPECT_EQ(value, expected) << dir;
    }
  }
}

// The whole program: files named on the command line, the usual places, and
// output that a shell reads as it stands.
struct DrivesRun : WorkDirTest {
  std::string home() { return t_.path + "/home"; }
  // An empty list makes the program search the usual places. HOME, RUVANE_HOME and the working
  // directory all lie in the test's own directory, so relative names like dosbox-x.conf resolve
  // there.
  RunResult Drives(const std::vector<std::string>& files) {
    RunOptions o;
    o.args = {"--drives"};
    for (const auto& f : files) o.args.push_back(f);
    o.cwd = t_.path;
    o.env["HOME"] = home();
    o.env["RUVANE_HOME"] = t_.path + "/prog";
    return RunRuvane(o);
  }
  void SetUp() override {
    WorkDirTest::SetUp();
    MakeDir(home());
    MakeDir(t_.path + "/prog");
    MakeDir(t_.path + "/xp");
    // The blank in this name forces the quoted form of a setting.
    MakeDir(t_.path + "/mail box");
  }
};

TEST_F(DrivesRun, DosemuConfigAndBatchFile) {
  MakeDir(home() + "/.dosemu");
  MakeDir(home() + "/.dosemu/drive_c");
  WriteFile(home() + "/.dosemu/.dosemurc", "$_hdimage = \"drive_c " + t_.path + "/xp\"\n");
  // Written in capitals but expected in the output as autoexec.bat, so the lookup must ignore
  // case. The lines end in CR LF, and a CR left on would end up in the value of drive E.
  WriteFile(home() + "/.dosemu/drive_c/AUTOEXEC.BAT",
            "@echo off\r\nlredir e: \"linux\\fs" + t_.path + "/mail box\"\r\n");
  const RunResult r = Drives({});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "# Laufwerke aus " + home() + "/.dosemu/.dosemurc, " + home() +
                       "/.dosemu/drive_c/autoexec.bat\n"
                       "RUVANE_DRIVE_C=" +
                       home() +
                       "/.dosemu/drive_c\n"
                       "RUVANE_DRIVE_D=" +
                       t_.path +
                       "/xp\n"
                       "RUVANE_DRIVE_E=\"" +
                       t_.path + "/mail box\"\n");
  // The output is an environment file as it stands.
  WriteFile(t_.path + "/poll.env", r.out);
  RunOptions sh;
  // The path needs its "./", because "." searches PATH for a name without a slash. Printing D and
  // E shows that the quotes are gone and the blank survived.
  sh.args = {"-c", ". ./poll.env && printf '%s|%s' \"$RUVANE_DRIVE_D\" \"$RUVANE_DRIVE_E\""};
  sh.cwd = t_.path;
  const RunResult s = RunProgram("/bin/sh", sh);
  EXPECT_EQ(s.out, t_.path + "/xp|" + t_.path + "/mail box");
}

TEST_F(DrivesRun, DosboxConfigNamedWithWhatCannotBeKnown) {
  // ~/dos is never created, yet C is expected to be set. The imgmount line is the sixth of the
  // file, which is the "Zeile 6" expected below.
  WriteFile(t_.path + "/dosbox-x.conf",
            "[sdl]\nfullscreen=false\n[autoexec]\nmount c ~/dos\nmount d xp -pr -nocachedir\n"
            "imgmount e disk.img\n");
  const RunResult r = Drives({"dosbox-x.conf", "missing.conf"});
  // Still 1 although C and D were found: a file was unreadable and E is open. Both are reported as
  // "#" lines, so the output can be read by a shell all the same.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "# Datei missing.conf nicht lesbar (Fehler 2)\n"
            "# Laufwerke aus dosbox-x.conf\n"
            "RUVANE_DRIVE_C=" +
                home() +
                "/dos\n"
                "RUVANE_DRIVE_D=" +
                t_.path +
                "/xp\n"
                "# Laufwerk E: nicht bestimmt: Plattenabbild disk.img (" +
                t_.path + "/dosbox-x.conf, Zeile 6)\n");
}

TEST_F(DrivesRun, TwoEmulatorsAreTheUsersToChoose) {
  MakeDir(home() + "/.dosemu");
  WriteFile(home() + "/.dosemu/.dosemurc", "$_hdimage = \"" + t_.path + "/xp\"\n");
  WriteFile(t_.path + "/dosbox.conf", "[autoexec]\nmount c /srv\n");
  // Both files claim C, one for xp and one for /srv. Each setting is therefore expected behind a
  // "#", so that reading the output as it stands sets no drive.
  const RunResult r = Drives({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "# dosemu2:\n# Laufwerke aus " + home() + "/.dosemu/.dosemurc\n# RUVANE_DRIVE_C=" + t_.path +
                       "/xp\n# DOSBox:\n# Laufwerke aus dosbox.conf\n# RUVANE_DRIVE_C=/srv\n"
                       "# Mehrere Emulatoren gefunden: ruvane --drives <Datei> mit der Datei des benutzten.\n");
}

TEST_F(DrivesRun, NothingFound) {
  const RunResult r = Drives({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "# Keine Laufwerkszuordnung gefunden.\n");
}

// The dosemu2 recipe as ruvane(1) gives it: the settings of --drives in the
// emulator's environment, and the words of `unix /usr/bin/ruvane 2:240/5
// D:\XP D:\BT` as typed in DOS, untranslated.
TEST(DrivesRecipe, DosemuUnixWithTheSettingsOfDrives) {
  Site s;
  MakeDir(s.tmp / ".dosemu");
  MakeDir(s.tmp / ".dosemu/drive_c");
  // This file lies outside .dosemu, but its relative drive_c is still looked up below
  // HOME/.dosemu. C is that folder and D is s.tmp itself, so D:\XP means XP below s.tmp.
  WriteFile(s.tmp / "dosemurc", "$_hdimage = \"drive_c " + s.tmp.path + "\"\n");
  RunOptions d;
  d.args = {"--drives", s.tmp / "dosemurc"};
  d.env = {{"HOME", s.tmp.path}, {"RUVANE_HOME", s.home}};
  const RunResult drives = RunRuvane(d);
  // The later steps feed this output to a shell, so they make sense only if every drive was
  // settled.
  ASSERT_EQ(drives.exitCode, 0) << drives.out;
  WriteFile(s.tmp / "drives.env", drives.out);
  // The settings are plain assignments; without "set -a" they would stay in the shell and not
  // reach the program. "$@" passes the backslashes on unchanged, and exec makes the program's exit
  // code that of the wrapper.
  WriteFile(s.tmp / "with-drives", "#!/bin/sh\nset -a; . \"$DRIVES_ENV\"; set +a\nexec \"$@\"\n", 0755);
  s.wrapper = s.tmp / "with-drives";
  s.env["DRIVES_ENV"] = s.tmp / "drives.env";
  s.args = {"2:240/5", "D:\\XP", "D:\\BT"};
  s.box["REDIALMAX"] = "1";
  const RunResult r = s.Start();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The path is shown as typed in DOS, even though the drive was resolved through the settings.
  EXPECT_NE(r.out.find("Crosspoint-Pfad ........ D:\\XP\n"), std::string::npos) << r.out;
  EXPECT_EQ(s.Attempts(), 1) << r.out;  // the stand-in, run from D:\\BT
}

}  // namespace
}  // namespace driver_tests
