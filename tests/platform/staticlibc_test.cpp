#include "platform/staticlibc.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

namespace {

// The input reaches the program, its output comes back, and so does its exit status.
TEST(RunForOutput, InputOutputAndStatus) {
  std::string sh = "sh", c = "-c", body = "tr a-z A-Z; echo to-stderr >&2; exit 3";
  char* argv[] = {sh.data(), c.data(), body.data(), nullptr};
  std::string out;
  EXPECT_EQ(RunForOutput("/bin/sh", argv, "some text\n", out), 3);
  EXPECT_EQ(out, "SOME TEXT\n");
  std::string missing = "missing";
  char* none[] = {missing.data(), nullptr};
  EXPECT_EQ(RunForOutput("/nonexistent/missing", none, "", out), -1);
  EXPECT_EQ(out, "");
}

// getent's answer is the user database's, as getpwuid reads it; an unknown id has none.
TEST(HomeFromGetent, AsTheUserDatabaseHasIt) {
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(HomeFromGetent(getuid()), pw->pw_dir);
  EXPECT_EQ(HomeFromGetent(4000000000u), "");
}

// The test programs have a dynamic loader.
TEST(LinkedStatically, NotForATestProgram) { EXPECT_FALSE(LinkedStatically()); }

}  // namespace
