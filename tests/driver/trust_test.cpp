// What another local user or the boss can make the point do through the
// folders the program reads from: the program directory must be the user's
// own, and received files never land where the program, Crosspoint or the
// mailer reads or runs files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "driver/netcall_site.h"

namespace driver_tests {
namespace {

const std::string kOthersMayWrite = " ist f\x81r andere beschreibbar.";
const std::string kOtherOwner = " geh\x94rt einem anderen Benutzer.";

std::string WritableHint(const std::string& dir) {
  return "ruvane: others may write to the program directory " + dir + "; make it yours alone with: chmod go-w '" + dir +
         "'\n";
}
std::string OwnerHint(const std::string& dir) {
  return "ruvane: the program directory " + dir +
         " belongs to another user; set RUVANE_HOME=<directory> to a directory of your own\n";
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The run stops at once, before it makes anything in the program directory or
// runs the mailer, and the folder is left as it was.
void ExpectRefused(const Site& s, const RunResult& r, const std::string& dir, const std::string& why,
                   const std::string& hint, mode_t mode) {
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kBanner + Fatal("Programmverzeichnis " + dir + why));
  EXPECT_EQ(r.err, hint);
  EXPECT_EQ(s.Attempts(), 0);
  EXPECT_EQ(ModeOf(dir), mode);
  EXPECT_FALSE(Exists(dir + "/RUVANE.LCK"));
  EXPECT_FALSE(Exists(dir + "/RUVANE.TMP"));
}

TEST(ProgramDirTrust, WritableByOthersIsRefused) {
  for (mode_t mode : {0777, 01777, 0770, 0720, 0702}) {
    SCOPED_TRACE(mode);
    Site s;
    chmod(s.home.c_str(), mode);
    RunResult r = s.Start();
    ExpectRefused(s, r, s.home, kOthersMayWrite, WritableHint(s.home), mode);
  }
}

TEST(ProgramDirTrust, OwnFolderIsTaken) {
  for (mode_t mode : {0700, 0755, 0500}) {
    SCOPED_TRACE(mode);
    Site s;
    s.env["STANDIN_REMOVE_FLOW"] = "1";
    chmod(s.home.c_str(), mode);
    RunResult r = s.Start();
    chmod(s.home.c_str(), 0700);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.out.find("Programmverzeichnis"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("program directory " + s.home + " belongs"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("others may write"), std::string::npos) << r.err;
  }
}

// Permissions and owners mean something only to a user who is not root: those
// cases run as the user 65534 through setpriv.
bool Root() { return geteuid() == 0; }

RunResult StartAs(const Site& s, unsigned uid) {
  RunOptions o = s.Options();
  const std::string id = std::to_string(uid);
  o.args.insert(o.args.begin(), {"--reuid=" + id, "--regid=" + id, "--clear-groups", RUVANE_BINARY});
  return testing_support::RunProgram("/usr/bin/setpriv", o);
}

// Everything of the site but the program directory open to every user.
void OpenSite(const Site& s) {
  for (const std::string& d : {s.tmp.path, s.xp, s.bt, s.in, s.out, s.files, s.temp}) {
    chmod(d.c_str(), 0777);
    for (const std::string& n : ListDir(d)) chmod((d + "/" + n).c_str(), 0777);
  }
  MakeDir(s.log);
  chmod(s.log.c_str(), 0777);
}

TEST(ProgramDirTrust, FolderOfAnotherUserIsRefused) {
  if (!Root()) GTEST_SKIP() << "needs root to give a folder to another user";
  // Root runs, the folder is the user 65534's.
  {
    Site s;
    ASSERT_EQ(chown(s.home.c_str(), 65534, 65534), 0);
    RunResult r = s.Start();
    ExpectRefused(s, r, s.home, kOtherOwner, OwnerHint(s.home), 0755);
  }
  // The user 65534 runs, the folder is the user 65533's, even one only he may write.
  {
    Site s;
    s.Install();
    OpenSite(s);
    ASSERT_EQ(chown(s.home.c_str(), 65533, 65533), 0);
    chmod(s.home.c_str(), 0700);
    RunResult r = StartAs(s, 65534);
    ExpectRefused(s, r, s.home, kOtherOwner, OwnerHint(s.home), 0700);
  }
}

// A folder of root's that nobody else may write is trusted (a system-wide
// installation): the user 65534 gets past the check, and only writing
// RUVANE.TMP there fails.
TEST(ProgramDirTrust, FolderOfRootIsTrusted) {
  if (!Root()) GTEST_SKIP() << "needs root to run as another user";
  Site s;
  s.Install();
  OpenSite(s);
  chmod(s.home.c_str(), 0755);
  RunResult r = StartAs(s, 65534);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find(Fatal("Datei RUVANE.TMP kann nicht geschrieben werden.")), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Programmverzeichnis"), std::string::npos) << r.out;
}

// The attack: an installed program takes its directory from XDG_CONFIG_HOME;
// another user made "ruvane" there, open to all, with a RUVANE.INI that runs a
// command. The run stops before the mailer could read it.
TEST(ProgramDirTrust, SharedConfigFolderOfAnInstalledProgramIsRefused) {
  Site s;
  const std::string bin = s.tmp / "inst/bin";
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(RUVANE_BINARY, bin + "/ruvane");
  chmod((bin + "/ruvane").c_str(), 0755);
  const std::string shared = s.tmp / "shared";
  const std::string planted = shared + "/ruvane";
  MakeDir(shared);
  MakeDir(planted);
  chmod(shared.c_str(), 0777);
  chmod(planted.c_str(), 0777);
  WriteFile(planted + "/RUVANE.INI", "exec \"/bin/sh -c 'touch " + s.tmp / "pwned" + "'\" *.zip\n", 0666);
  if (Root()) {
    ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
  }
  RunOptions o = s.Options();
  o.env.erase("RUVANE_HOME");
  o.env["HOME"] = s.tmp.path;
  o.env["XDG_CONFIG_HOME"] = shared;
  RunResult r = testing_support::RunProgram(bin + "/ruvane", o);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  const std::string why = Root() ? kOtherOwner : kOthersMayWrite;
  EXPECT_EQ(r.out, kBanner + Fatal("Programmverzeichnis " + planted + why)) << r.out;
  EXPECT_EQ(s.Attempts(), 0);
  EXPECT_FALSE(Exists(planted + "/RUVANE.TMP"));
  EXPECT_FALSE(Exists(s.tmp / "pwned"));
}

// Neither the file directory nor the inbound may be a directory from which the
// program or its mailer reads or runs files, however it is spelled.
TEST(FileDirTrust, DirectoryOfTheProgramOrItsMailerIsRefused) {
  struct Case {
    const char* name;
    bool inbound;  // SYSOPINFILE, else FILEDIR
    std::string Site::*dir;
    std::string suffix;  // appended to the directory's name
    const char* what;
  } cases[] = {
      {"program directory", false, &Site::home, "", "das Programmverzeichnis"},
      {"program directory with a trailing slash", false, &Site::home, "/", "das Programmverzeichnis"},
      {"program directory by another path", false, &Site::home, "/../home", "das Programmverzeichnis"},
      {"Crosspoint directory", false, &Site::xp, "", "das Crosspoint-Verzeichnis"},
      {"BinkleyTerm directory", false, &Site::bt, "", "das BinkleyTerm-Verzeichnis"},
      {"inbound in the program directory", true, &Site::home, "", "das Programmverzeichnis"},
      {"inbound in the Crosspoint directory", true, &Site::xp, "/", "das Crosspoint-Verzeichnis"},
      {"inbound in the BinkleyTerm directory", true, &Site::bt, "", "das BinkleyTerm-Verzeichnis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site s;
    s.env["STANDIN_REMOVE_FLOW"] = "1";
    (c.inbound ? s.box["SYSOPINFILE"] : s.xpoint["FILEDIR"]) = s.*c.dir + c.suffix;
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    // The directory loses its trailing separator when it is read.
    std::string shown = s.*c.dir + (c.suffix == "/" ? "" : c.suffix);
    const std::string fatal =
        Fatal(std::string(c.inbound ? "Eingangsverzeichnis " : "Dateiverzeichnis ") + shown + " ist " + c.what + ".");
    ASSERT_GE(r.out.size(), fatal.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - fatal.size()), fatal) << r.out;
    EXPECT_NE(r.out.find("W\x84hlversuche"), std::string::npos) << "the summary comes first";
    EXPECT_EQ(r.err, std::string("ruvane: received files must not land beside the files that ruvane, Crosspoint and "
                                 "the mailer read and run; set ") +
                         (c.inbound ? "SYSOPINFILE in the box file" : "FILEDIR in XPOINT.CFG") +
                         " to a directory of its own\n");
    EXPECT_EQ(s.Attempts(), 0);
    EXPECT_FALSE(Exists(s.Flow())) << "nothing prepared for the call";
  }
}

// A link to the program directory is the program directory.
TEST(FileDirTrust, LinkToTheProgramDirectoryIsRefused) {
  Site s;
  std::filesystem::create_directory_symlink(s.home, s.tmp / "link");
  s.xpoint["FILEDIR"] = s.tmp / "link";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find(Fatal("Dateiverzeichnis " + s.tmp / "link" + " ist das Programmverzeichnis.")),
            std::string::npos)
      << r.out;
  EXPECT_EQ(s.Attempts(), 0);
}

// The attack: the boss sends a RUVANE.INI of his own, and the file directory is
// the program directory. The run stops before the call, so nothing is received
// and the user's RUVANE.INI stays in its place.
TEST(FileDirTrust, BossCannotPlantRuvaneIni) {
  Site s;
  s.env["STANDIN_REMOVE_FLOW"] = "1";
  s.env["STANDIN_DROP"] = "RUVANE.INI";
  s.xpoint["FILEDIR"] = s.home;
  WriteFile(s.home + "/RUVANE.INI", "; the user's own\n");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(s.Attempts(), 0);
  EXPECT_EQ(ReadFile(s.home + "/RUVANE.INI"), "; the user's own\n");
  EXPECT_FALSE(Exists(s.home + "/RUVANE.IN1"));
  EXPECT_EQ(ListDir(s.in), std::vector<std::string>{});
}

// A file directory beside them, or below one of them (Crosspoint's own FILES),
// is fine.
TEST(FileDirTrust, DirectoryBelowTheCrosspointDirectoryIsTaken) {
  Site s;
  s.env["STANDIN_REMOVE_FLOW"] = "1";
  s.env["STANDIN_DROP"] = "GET.ZIP";
  MakeDir(s.xp + "/FILES");
  s.xpoint["FILEDIR"] = s.xp + "/FILES";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Exists(s.xp + "/FILES/GET.ZIP"));
}

// A run killed while it wrote RUVANE.TMP anew leaves the new version under a
// fresh name, with the session password: the next run removes it.
TEST(KilledRunLeftovers, CopyOfTheMailerConfigurationIsRemoved) {
  Site s;
  s.env["STANDIN_REMOVE_FLOW"] = "1";
  WriteFile(s.home + "/.RUVANE.TMP.k1lled", "BossPwd geheim\r\n", 0600);
  WriteFile(s.home + "/.RUVANE.INI.k1lled", "; not ours\n", 0600);
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(s.Attempts(), 1);
  EXPECT_FALSE(Exists(s.home + "/.RUVANE.TMP.k1lled"));
  EXPECT_TRUE(Exists(s.home + "/.RUVANE.INI.k1lled"));
  EXPECT_TRUE(Exists(s.home + "/RUVANE.TMP"));
}

}  // namespace
}  // namespace driver_tests
