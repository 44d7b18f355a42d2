// The user's own folder for the program's files.

#include "platform/userdir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/testsupport.h"

namespace {

using testing_support::Exists;
using testing_support::MakeDir;
using testing_support::SavedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// The permission bits with set-id and sticky but without the file type, or -1 when stat fails, so
// that a missing folder never equals an expected mode.
int Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// nullptr and "" are different cases: the first removes the variable, the second leaves it set but
// empty.
void SetOrUnset(const char* name, const char* value) {
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

class UserConfigDirTest : public ::testing::Test {
 protected:
  TempDir t_;
  // Declared after t_, so it is destroyed first: HOME and XDG_CONFIG_HOME are given back before
  // the temporary directory goes.
  SavedEnv saved_{{"HOME", "XDG_CONFIG_HOME"}};
};

TEST_F(UserConfigDirTest, WhereTheFolderIs) {
  const std::string home = t_ / "home";
  MakeDir(home);
  // Not made here, unlike home, so the case that uses it needs the missing parent folder to be
  // made as well.
  const std::string xdg = t_ / "xdg";
  struct Case {
    const char* name;
    std::string home;
    const char* xdg;  // nullptr: unset
    std::string dir;
  } cases[] = {
      {"HOME alone", home, nullptr, home + "/.config/app"},
      {"HOME with a trailing slash", home + "/", nullptr, home + "/.config/app"},
      {"XDG_CONFIG_HOME wins", home, xdg.c_str(), xdg + "/app"},
      {"an empty XDG_CONFIG_HOME counts as unset", home, "", home + "/.config/app"},
      {"a relative XDG_CONFIG_HOME is ignored", home, "rel/config", home + "/.config/app"},
  };
  // The cases share one home: the first has to make home/.config/app, and the later ones that lead
  // there find it already made.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("HOME", c.home.c_str(), 1);
    SetOrUnset("XDG_CONFIG_HOME", c.xdg);
    Str dir;
    EXPECT_EQ(UserConfigDir("app", dir), NO_ERROR);
    EXPECT_EQ(dir.str(), c.dir);
    EXPECT_EQ(Mode(c.dir), 0700);
  }
  EXPECT_EQ(Mode(home + "/.config"), 0700);
  EXPECT_FALSE(Exists(t_ / "rel"));
}

// Without HOME the password database names the home folder. The folder made
// for the test has a name of its own and is removed again; where the real
// configuration folder is missing or not writable the test is skipped, so
// that it never makes one.
TEST_F(UserConfigDirTest, WithoutHomeThePasswordDatabaseNamesIt) {
  unsetenv("XDG_CONFIG_HOME");
  struct passwd* pw = getpwuid(getuid());
  if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] != '/') GTEST_SKIP() << "no home in the password database";
  std::string config = std::string(pw->pw_dir) + "/.config";
  // A home of "/" gives "//.config"; one slash is dropped to get "/.config", the form expected
  // below.
  if (config.rfind("//", 0) == 0) config = config.substr(1);
  if (access(config.c_str(), W_OK) != 0) GTEST_SKIP() << config << " is missing or not writable";
  const std::string name = "ruvane-test-" + std::to_string(getpid());
  // The cast gives both elements the type const char*; a bare nullptr beside "" would leave the
  // list without a single type.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    SetOrUnset("HOME", value);
    Str dir;
    EXPECT_EQ(UserConfigDir(name.c_str(), dir), NO_ERROR);
    EXPECT_EQ(dir.str(), config + "/" + name);
    // rmdir takes only an empty folder, so this also shows that one was made with nothing in it,
    // and the second round starts without it.
    EXPECT_EQ(rmdir((config + "/" + name).c_str()), 0);
  }
}

TEST_F(UserConfigDirTest, AnExistingFolderIsKeptAsItIs) {
  const std::string home = t_ / "home";
  MakeDir(home + "/.config/app");
  // Differs from the 0700 of a newly made folder, so a call that set the mode again would show.
  chmod((home + "/.config/app").c_str(), 0750);
  WriteFile(home + "/.config/app/RUVANE.INI", "timeout 10m\n");
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  Str dir;
  EXPECT_EQ(UserConfigDir("app", dir), NO_ERROR);
  EXPECT_EQ(Mode(home + "/.config/app"), 0750);
  EXPECT_TRUE(Exists(home + "/.config/app/RUVANE.INI"));
}

TEST_F(UserConfigDirTest, AFolderThatCannotBeMadeIsStillNamed) {
  WriteFile(t_ / "file", "");
  unsetenv("XDG_CONFIG_HOME");
  struct Case {
    const char* name;
    std::string home;
    APIRET rc;
  } cases[] = {
      {"the home folder is missing", t_ / "missing", ERROR_PATH_NOT_FOUND},
      {"the home folder is a file", t_ / "file", ERROR_PATH_NOT_FOUND},
  };
  // The path is expected even with an error: for t_/missing the result is ERROR_PATH_NOT_FOUND and
  // dir still ends in missing/.config/app.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("HOME", c.home.c_str(), 1);
    Str dir;
    EXPECT_EQ(UserConfigDir("app", dir), c.rc);
    EXPECT_EQ(dir.str(), c.home + "/.config/app");
  }
  // Something that is no folder in the place of the folder.
  MakeDir(t_ / "h2/.config");
  // The parent exists here, so only the last part of the path is in the way.
  WriteFile(t_ / "h2/.config/app", "");
  setenv("HOME", (t_ / "h2").c_str(), 1);
  Str dir;
  EXPECT_EQ(UserConfigDir("app", dir), ERROR_PATH_NOT_FOUND);
}

}  // namespace
