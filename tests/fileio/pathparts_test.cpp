// The parts of a path keep the mark of a text that was cut, and only such a text
// gives marked parts.

#include <gtest/gtest.h>

#include <string>

#include "fileio/paths.h"

namespace {

TEST(PathParts, CutMarkCarriesOverToEveryPart) {
  Str cut = Str(std::string(250, 'd')) + "\\NAME.TAR.GZ";
  ASSERT_TRUE(cut.cut());
  Str whole = Str(std::string(200, 'd')) + "\\NAME.TAR.GZ";
  ASSERT_FALSE(whole.cut());
  Str noExt = Str(std::string(251, 'd')) + "\\NAME";
  ASSERT_TRUE(noExt.cut());
  struct Case {
    const Str* path;
    bool cut;
  } cases[] = {{&cut, true}, {&whole, false}, {&noExt, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractDir(*c.path).cut(), c.cut);
    EXPECT_EQ(ExtractExt(*c.path).cut(), c.cut);
    EXPECT_EQ(ExtractFileName(*c.path).cut(), c.cut);
    EXPECT_EQ(JoinPath(*c.path, "X", ".Y").cut(), c.cut);
    EXPECT_EQ(JoinPath("C:\\DIR", ExtractFileName(*c.path), "").cut(), c.cut);
    EXPECT_EQ(JoinPath("C:\\DIR", "X", ExtractExt(*c.path)).cut(), c.cut);
  }
  EXPECT_EQ(ExtractExt(whole).str(), ".GZ");
  EXPECT_EQ(ExtractFileName(whole).str(), "NAME.TAR.GZ");
  EXPECT_EQ(ExtractExt(noExt).str(), "");
  EXPECT_EQ(ExtractExt("C:\\DIR.X\\NAME").str(), "");  // a dot in a directory is no extension
  EXPECT_EQ(ExtractExt("C:NAME.TXT").str(), ".TXT");
  EXPECT_EQ(JoinPath(Str(std::string(250, 'd')), "NAME", ".EXT").str(), std::string(250, 'd') + "\\NAME");
}

}  // namespace
