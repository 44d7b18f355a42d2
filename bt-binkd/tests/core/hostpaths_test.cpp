// Which host file a path that ruvane wrote means, against a made-up disk.

#include "hostpaths.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace btbinkd {
namespace {

// A disk that holds `entries`; the conversion turns the CP850 "ü" (0x81) into
// UTF-8 and an OS/2 path on drive C into a host path, and has none for a path
// that holds "?".
PathProbe Disk(const std::set<std::string>& entries) {
  PathProbe p;
  p.Exists = [entries](const std::string& path) { return entries.count(path) != 0; };
  p.Convert = [](const std::string& written) {
    if (written.find('?') != std::string::npos) return std::string();
    std::string host = written.rfind("C:\\", 0) == 0 ? "/c/" + written.substr(3) : written;
    std::string out;
    for (char c : host) {
      if (c == '\x81') out += "\xC3\xBC";
      else out += c == '\\' ? '/' : c;
    }
    return out;
  };
  return p;
}

struct PathCase {
  const char* what;
  std::string written;
  std::string flow;     // FlowLinePath
  std::string setting;  // SettingPath
};

TEST(HostPaths, FlowLinesAndSettings) {
  const PathProbe disk = Disk({"/o/M\xC3\xBCller.zip", "/o/raw\x81.zip", "/o/euro\xE2\x82\xAC.txt", "/c/box/out",
                               "/both/\x81", "/both/\xC3\xBC", "rel\x81", "/d\xC3\xBC"});
  const PathCase cases[] = {
      {"only the conversion is there", "/o/M\x81ller.zip", "/o/M\xC3\xBCller.zip", "/o/M\xC3\xBCller.zip"},
      {"a name with its own bytes", "/o/raw\x81.zip", "/o/raw\x81.zip", "/o/raw\x81.zip"},
      {"bytes outside CP850 as they are", "/o/euro\xE2\x82\xAC.txt", "/o/euro\xE2\x82\xAC.txt",
       "/o/euro\xE2\x82\xAC.txt"},
      {"already in host form", "/o/M\xC3\xBCller.zip", "/o/M\xC3\xBCller.zip", "/o/M\xC3\xBCller.zip"},
      {"an OS/2 path", "C:\\BOX\\OUT", "C:\\BOX\\OUT", "/c/BOX/OUT"},
      {"an OS/2 path that is there", "C:\\box\\out", "/c/box/out", "/c/box/out"},
      // Both are there: a flow line keeps what it names, a setting what ruvane's
      // platform would have taken.
      {"both forms are there", "/both/\x81", "/both/\x81", "/both/\xC3\xBC"},
      {"neither is there", "/o/gone\x81.zip", "/o/gone\x81.zip", "/o/gone\xC3\xBC.zip"},
      {"a directory that is there, a file yet to be made", "/d\x81/BINKLEY.LOG", "/d\x81/BINKLEY.LOG",
       "/d\xC3\xBC/BINKLEY.LOG"},
      {"no conversion", "/o/raw\x81.zip?", "/o/raw\x81.zip?", ""},
      // A relative setting is always the platform's: the host path is absolute.
      {"relative, there as written", "rel\x81", "rel\x81", "rel\xC3\xBC"},
      {"empty", "", "", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FlowLinePath(c.written, disk), c.flow);
    EXPECT_EQ(SettingPath(c.written, disk), c.setting);
  }
  // A setting without a conversion that is there as written (absolute).
  EXPECT_EQ(SettingPath("/o/raw\x81.zip?", Disk({"/o/raw\x81.zip?"})), "/o/raw\x81.zip?");
}

TEST(HostPaths, DirectoryOfAPath) {
  EXPECT_EQ(DirOf("/p/temp/BINKLEY.LOG"), "/p/temp");
  EXPECT_EQ(DirOf("/BINKLEY.LOG"), "/");
  EXPECT_EQ(DirOf("BINKLEY.LOG"), ".");
  EXPECT_EQ(DirOf("temp/BINKLEY.LOG"), "temp");
}

TEST(HostPaths, ControlCharactersInAValue) {
  EXPECT_TRUE(HoldsControl(std::string("/p/in\0junk", 10)));
  EXPECT_TRUE(HoldsControl("/p/in\tx"));
  EXPECT_TRUE(HoldsControl("/p/\x1b]0;x\x07"));
  EXPECT_TRUE(HoldsControl("/p/\x7f"));
  EXPECT_TRUE(HoldsControl("\n"));
  EXPECT_FALSE(HoldsControl("/p/M\x81ller \xFF\x9B"));  // 0x80 to 0xFF are CP850 characters
  EXPECT_FALSE(HoldsControl(""));
}

// Every line stays, with its mark and its line end; only a path that another
// names in its place changes, and a second pass changes nothing.
TEST(HostPaths, FlowTextLineByLine) {
  const PathProbe disk =
      Disk({"/o/M\xC3\xBCller.zip", "/o/raw\x81.zip", "/o/a.pkt", "/o/\xC3\xBC", "/c/o/\xC3\xBC"});
  const std::string text =
      "^/o/M\x81ller.zip\r\n"
      "^/o/raw\x81.zip\r\n"
      "^/o/a.pkt\r\n"
      "\r\n"
      "#/o/\x81\n"
      "~/o/\x81\n"
      "/o/\x81\r\n"
      ";/o/\x81\n"
      "^C:\\o\\\x81\r\n"
      "^/o/gone\x81.zip\r\n"
      "^\n"
      "^/o/M\x81ller.zip";
  const std::string want =
      "^/o/M\xC3\xBCller.zip\r\n"
      "^/o/raw\x81.zip\r\n"
      "^/o/a.pkt\r\n"
      "\r\n"
      "#/o/\xC3\xBC\n"
      "~/o/\xC3\xBC\n"
      "/o/\xC3\xBC\r\n"
      ";/o/\x81\n"
      "^/c/o/\xC3\xBC\r\n"
      "^/o/gone\x81.zip\r\n"
      "^\n"
      "^/o/M\xC3\xBCller.zip";
  std::string out;
  EXPECT_TRUE(FlowTextOnHost(text, disk, out));
  EXPECT_EQ(out, want);
  std::string again;
  EXPECT_FALSE(FlowTextOnHost(out, disk, again));
  EXPECT_EQ(again, out);

  std::string same;
  EXPECT_FALSE(FlowTextOnHost("^/o/a.pkt\r\n^/o/raw\x81.zip\r\n", disk, same));
  EXPECT_EQ(same, "^/o/a.pkt\r\n^/o/raw\x81.zip\r\n");
  EXPECT_FALSE(FlowTextOnHost("", disk, same));
  EXPECT_EQ(same, "");
}

}  // namespace
}  // namespace btbinkd
