/*
 * Checks the error code and the writable flag that QueryDirAccess gives for directories, a plain
 * file, missing paths, an unmapped drive and a network path. The drive variables are cleared first
 * and restored at the end, each time followed by ReloadDrives so that the change takes effect.
 */
#include "platform/probe.h"

#include <gtest/gtest.h>

#include <string>

#include "support/platformsupport.h"
#include "support/testsupport.h"

namespace {

using testing_support::MakeDir;
using testing_support::SavedEnv;
using testing_support::WriteFile;

class ProbeTest : public testing_support::WorkDirTest {};

TEST_F(ProbeTest, DirectoryAccess) {
  SavedEnv saved(testing_support::DriveVariables());
  for (const std::string& v : testing_support::DriveVariables()) unsetenv(v.c_str());
  testing_support::ReloadDrives();
  MakeDir(t_ / "dir");
  WriteFile(t_ / "file", "");
  struct Case {
    std::string dir;
    APIRET rc;
  } cases[] = {
      {t_ / "dir", NO_ERROR},     {t_ / "DIR", NO_ERROR},           {t_ / "file", ERROR_DIRECTORY},
      {t_ / "gone", ERROR_FILE_NOT_FOUND}, {t_ / "gone/deeper", ERROR_PATH_NOT_FOUND},
      {"Q:\\XP", ERROR_INVALID_DRIVE}, {"\\\\server\\share", ERROR_BAD_NETPATH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    bool writable = false;
    EXPECT_EQ(QueryDirAccess(Str(c.dir), writable), c.rc);
    // The flag starts false for each case, so this also shows that a refused path does not set it.
    EXPECT_EQ(writable, c.rc == NO_ERROR);
  }
  saved.Restore();
  testing_support::ReloadDrives();
}

}  // namespace
