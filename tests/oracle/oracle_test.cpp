// The differential oracle over the built program: random scenes of received
// files, older files and waiting mail (tests/oracle/oracle.h), each run as a
// whole netcall with the stand-in mailer under the C, C.UTF-8 and an
// ISO-8859-1 locale, the file directory on a tmpfs for every other seed (and
// missing in some scenes), and checked against the model. Then the four causes once found by such scenes,
// each as a case of its own.
//
// RUVANE_ORACLE_SEEDS=5,17 runs only these seeds (in the first shard) and
// prints the scene and the output of each failing run; a failure names its seed, locale and scene.
// RUVANE_ORACLE_REPORT=FILE writes every failure of shard N to FILE.N.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "driver/netcall_site.h"
#include "oracle/oracle.h"

namespace driver_tests {
namespace {

using oracle::Role;

constexpr unsigned kShards = 16;
constexpr unsigned kSeeds = 2400;  // seeds 1 to kSeeds, fixed
constexpr long kTmpfsMagic = 0x01021994;

enum Locale { kC, kUtf8, kIso };
const char* const kLocaleNames[] = {"C", "C.UTF-8", "de_DE.ISO-8859-1"};

// The ISO-8859-1 locale, made once with localedef into a folder of the test's
// own; empty with the reason when it cannot be made.
struct IsoLocale {
  TempDir dir;
  std::string skip;
  IsoLocale() {
    RunOptions o;
    o.args = {"-c", "-i", "de_DE", "-f", "ISO-8859-1", dir / "de_DE.ISO-8859-1"};
    testing_support::RunProgram("/usr/bin/localedef", o);
    if (!Exists(dir / "de_DE.ISO-8859-1")) skip = "localedef cannot make de_DE.ISO-8859-1 (package locales missing)";
  }
};
IsoLocale& Iso() {
  static IsoLocale iso;
  return iso;
}

// Where a file directory on a tmpfs can lie; empty with the reason when there
// is none.
std::string TmpfsSkip() {
  struct statfs fs;
  if (statfs("/dev/shm", &fs) != 0) return "no /dev/shm";
  if (static_cast<long>(fs.f_type) != kTmpfsMagic) return "/dev/shm is no tmpfs";
  if (access("/dev/shm", W_OK) != 0) return "/dev/shm is not writable";
  return "";
}

// A folder on /dev/shm that removes itself.
struct ShmDir {
  std::string path;
  ShmDir() {
    char tmpl[] = "/dev/shm/ruvane-oracle-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path = tmpl;
  }
  ~ShmDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
};

// The netcall of one attempt, whose mailer removes the flow file, with the
// locale and the file directory chosen.
struct OracleSite : Site {
  std::unique_ptr<ShmDir> shm;
  std::string fileDir = files;
  OracleSite(Locale locale, bool tmpfs) {
    box["REDIALMAX"] = "1";
    env["STANDIN_REMOVE_FLOW"] = "1";
    env["LC_ALL"] = kLocaleNames[locale];
    if (locale == kIso) env["LOCPATH"] = Iso().dir.path;
    if (tmpfs) {
      shm = std::make_unique<ShmDir>();
      fileDir = shm->path + "/files";
      MakeDir(fileDir);
      xpoint["FILEDIR"] = fileDir;
    }
  }
};

// What a run of a scene left: the site stays until the outcome is dropped.
struct Outcome {
  std::vector<std::string> problems;
  std::string output;  // of the last run
  std::string files;   // the file directory's host path
  std::string in;
  std::unique_ptr<OracleSite> site;
};

std::string RunFailure(const RunResult& r) {
  if (r.timedOut) return "the run hung";
  if (r.signal != 0) return "the run was killed by signal " + std::to_string(r.signal);
  if (r.exitCode != 0) return "the run ended with exit code " + std::to_string(r.exitCode) + ": " + r.err;
  return "";
}

// Lays the scene, runs the netcall (twice when the scene has a second part,
// with Crosspoint's import in between) and checks each run with the model.
Outcome RunScene(const oracle::Scene& scene, Locale locale, bool tmpfs) {
  Outcome o;
  o.site = std::make_unique<OracleSite>(locale, tmpfs);
  OracleSite& s = *o.site;
  o.files = s.fileDir;
  o.in = s.in;
  oracle::SiteFacts facts{s.in.size(), s.fileDir.size(), locale == kUtf8, scene.noFileDir};
  oracle::Lay(scene.files, s.in, s.fileDir);
  if (scene.noFileDir) std::filesystem::remove(s.fileDir);
  RunResult r = s.Start();
  o.output = r.out;
  if (std::string f = RunFailure(r); !f.empty()) o.problems.push_back(f);
  for (const std::string& p :
       oracle::Check(scene.files, facts, oracle::TakeSnapshot(s.in, s.fileDir, s.tmp.path), r.out, {})) {
    o.problems.push_back(p);
  }
  if (scene.second.empty()) return o;
  std::set<std::string> imported;
  std::vector<oracle::SceneFile> placed = oracle::Import(s.in, s.fileDir, imported);
  if (scene.noFileDir) MakeDir(s.fileDir);
  facts.fileDirMissing = false;
  const std::vector<oracle::SceneFile> laid = oracle::Lay(scene.second, s.in, s.fileDir);
  placed.insert(placed.end(), laid.begin(), laid.end());
  r = s.Start();
  o.output = r.out;
  if (std::string f = RunFailure(r); !f.empty()) o.problems.push_back("second run: " + f);
  for (const std::string& p :
       oracle::Check(placed, facts, oracle::TakeSnapshot(s.in, s.fileDir, s.tmp.path), r.out, imported)) {
    o.problems.push_back("second run: " + p);
  }
  return o;
}

std::string Report(std::uint64_t seed, Locale locale, bool tmpfs, const oracle::Scene& scene, const Outcome& o) {
  std::ostringstream s;
  s << "seed " << seed << ", " << kLocaleNames[locale] << (tmpfs ? ", file directory on tmpfs" : "") << ":\n";
  for (const std::string& p : o.problems) s << "  " << p << "\n";
  s << " scene:\n" << oracle::Describe(scene.files);
  if (!scene.second.empty()) s << " second call:\n" << oracle::Describe(scene.second);
  return s.str();
}

std::vector<std::uint64_t> SeedsOfShard(unsigned shard) {
  std::vector<std::uint64_t> seeds;
  if (const char* only = std::getenv("RUVANE_ORACLE_SEEDS"); only != nullptr && *only != '\0') {
    if (shard != 0) return seeds;
    std::stringstream in(only);
    std::string word;
    while (std::getline(in, word, ',')) seeds.push_back(std::stoull(word));
    return seeds;
  }
  for (std::uint64_t seed = 1 + shard; seed <= kSeeds; seed += kShards) seeds.push_back(seed);
  return seeds;
}

class OracleSeeds : public ::testing::TestWithParam<unsigned> {};

TEST_P(OracleSeeds, EveryContentOnceNothingLeftForTheImport) {
  const std::string tmpfsSkip = TmpfsSkip();
  if (!tmpfsSkip.empty()) std::cout << "file directory on tmpfs skipped: " << tmpfsSkip << "\n";
  if (!Iso().skip.empty()) std::cout << "ISO-8859-1 skipped: " << Iso().skip << "\n";
  const bool verbose = std::getenv("RUVANE_ORACLE_SEEDS") != nullptr;
  std::vector<std::string> failures;
  std::string failingSeeds;
  unsigned scenes = 0;
  for (std::uint64_t seed : SeedsOfShard(GetParam())) {
    oracle::Source src = oracle::SeedSource(seed);
    const oracle::Scene scene = oracle::MakeScene(src, seed);
    const bool tmpfs = seed % 2 == 1 && tmpfsSkip.empty();
    bool failed = false;
    for (Locale locale : {kC, kUtf8, kIso}) {
      if (locale == kIso && !Iso().skip.empty()) continue;
      const Outcome o = RunScene(scene, locale, tmpfs);
      ++scenes;
      if (o.problems.empty()) continue;
      if (verbose) std::cout << Report(seed, locale, tmpfs, scene, o) << o.output << "\n";
      failed = true;
      failures.push_back(Report(seed, locale, tmpfs, scene, o));
    }
    if (failed) failingSeeds += " " + std::to_string(seed);
  }
  std::string shown;
  for (std::size_t i = 0; i < failures.size() && i < 6; ++i) shown += failures[i];
  // The whole list, to read every failure of a shard.
  if (const char* report = std::getenv("RUVANE_ORACLE_REPORT"); report != nullptr && *report != '\0') {
    std::string all;
    for (const std::string& f : failures) all += f;
    WriteFile(std::string(report) + "." + std::to_string(GetParam()), all);
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << scenes << " runs failed; seeds:" << failingSeeds << "\n"
                                << shown;
}

INSTANTIATE_TEST_SUITE_P(Shard, OracleSeeds, ::testing::Range(0u, kShards));

// ------------------------------------------------------------ the model itself

// The model over snapshots made by hand: what it must accept and what it must
// call a fault, so that a pass of the seeds means something.
struct ModelCase {
  const char* what;
  std::vector<oracle::Found> after;
  const char* output;
  const char* problem;  // the start of the one problem expected; "" for none
};

TEST(OracleModel, AcceptsTheRulesAndFindsEachFault) {
  using oracle::Found;
  const std::string a = "ORACLE 0000000000 00001\n", b = "ORACLE 0000000000 00002\n";
  const std::string c = "ORACLE 0000000000 00003\n", d = "ORACLE 0000000000 00004\n";
  // Received: readme.txt (a), 6b3a65ea.su0 (b), .profile (c); older README.TXT
  // (d) in the file directory; the capital name 6B3A65EA.SU0 is free.
  const std::vector<oracle::SceneFile> placed = {{Role::Received, "readme.txt", a},
                                                 {Role::Received, "6b3a65ea.su0", b},
                                                 {Role::Received, ".profile", c},
                                                 {Role::Older, "README.TXT", d}};
  const std::string held = "Verschiebe readme.txt... Fehler 112! Abgelegt in /x/in/RUVANE.HLD/readme.txt\n";
  const ModelCase cases[] = {
      {"all sorted",
       {{"files", "readme.txt", a}, {"in", "6B3A65EA.SU0", b}, {"files", "_profile", c}, {"files", "README.TX1", d}},
       "",
       ""},
      {"mail under a free capital name",
       {{"files", "readme.txt", a}, {"in", "6B3A65E0.SU0", b}, {"files", "_profile", c}, {"files", "README.TXT", d}},
       "",
       ""},
      {"held with its line",
       {{"hold", "readme.txt", a}, {"in", "6B3A65EA.SU0", b}, {"files", "_profile", c}, {"files", "README.TXT", d}},
       held.c_str(),
       "held though it could be moved"},
      {"held without a line",
       {{"hold", "readme.txt", a}, {"in", "6B3A65EA.SU0", b}, {"files", "_profile", c}, {"files", "README.TXT", d}},
       "",
       "held though it could be moved"},
      {"mail left in small letters",
       {{"files", "readme.txt", a}, {"in", "6b3a65ea.su0", b}, {"files", "_profile", c}, {"files", "README.TXT", d}},
       "",
       "left in the inbound"},
      {"mail moved to the file directory",
       {{"files", "readme.txt", a}, {"files", "6b3a65ea.su0", b}, {"files", "_profile", c}, {"files", "README.TXT", d}},
       "",
       "mail is not in the inbound"},
      {"a dot name left",
       {{"files", "readme.txt", a}, {"in", "6B3A65EA.SU0", b}, {"in", ".profile", c}, {"files", "README.TXT", d}},
       "",
       "left in the inbound"},
      {"the older file lost",
       {{"files", "readme.txt", a}, {"in", "6B3A65EA.SU0", b}, {"files", "_profile", c}},
       "",
       "lost"},
      {"the received file renamed",
       {{"files", "readme.tx1", a}, {"in", "6B3A65EA.SU0", b}, {"files", "_profile", c}, {"files", "README.TXT", d}},
       "",
       "not in the file directory under its name"},
      {"a copy kept twice",
       {{"files", "readme.txt", a},
        {"in", "6B3A65EA.SU0", b},
        {"files", "_profile", c},
        {"files", "README.TXT", d},
        {"files", "readme.tx1", a}},
       "",
       "kept 2 times"},
      {"a half copy left",
       {{"files", "readme.txt", a},
        {"in", "6B3A65EA.SU0", b},
        {"files", "_profile", c},
        {"files", "README.TXT", d},
        {"files", ".tmp1", "ORACLE 00"}},
       "",
       "a file appeared"},
  };
  for (const ModelCase& m : cases) {
    oracle::Snapshot snap;
    snap.entries = m.after;
    const std::vector<std::string> problems = oracle::Check(placed, {20, 20, false}, snap, m.output, {});
    if (std::string(m.problem).empty()) {
      EXPECT_TRUE(problems.empty()) << m.what << ": " << (problems.empty() ? "" : problems[0]);
    } else {
      ASSERT_FALSE(problems.empty()) << m.what;
      EXPECT_EQ(problems[0].rfind(m.problem, 0), 0u) << m.what << ": " << problems[0];
    }
  }
}

// A file held for a reason the rules give (a folder on its name) is accepted
// with its line, and called a fault without one.
TEST(OracleModel, HeldForAReasonNeedsItsLine) {
  const std::string a = "ORACLE 0000000000 00001\n";
  const std::vector<oracle::SceneFile> placed = {{Role::Received, "a b.zip", a}, {Role::OlderDir, "A B.ZIP", ""}};
  oracle::Snapshot snap;
  snap.entries = {{"hold", "a b.zip", a}, {"files", "A B.ZIP", "", true}};
  snap.holdMode = 0700;
  const oracle::SiteFacts site{20, 20, false};
  EXPECT_TRUE(
      oracle::Check(placed, site, snap, "Verschiebe a b.zip... Fehler 5! Abgelegt in /i/RUVANE.HLD/a b.zip\n", {})
          .empty());
  const std::vector<std::string> without = oracle::Check(placed, site, snap, "Verschiebe a b.zip... Fehler 5!\n", {});
  ASSERT_EQ(without.size(), 1u);
  EXPECT_EQ(without[0].rfind("held without a line", 0), 0u) << without[0];
  snap.holdMode = 0755;
  EXPECT_EQ(oracle::Check(placed, site, snap, "x Abgelegt in /i/RUVANE.HLD/a b.zip\n", {}).size(), 1u);
}

// ------------------------------------------------------------ the four causes

const std::vector<Locale> kAllLocales = {kC, kUtf8, kIso};

std::string Content(const std::string& id) { return "ORACLE 0000000000 " + id + "\n"; }

oracle::SceneFile File(oracle::Role role, const std::string& name, const std::string& id) {
  return {role, name, Content(id)};
}

// Runs the scene in every locale (the ISO one skipped when it cannot be made)
// with the file directory on disk and on tmpfs, checks the model, and hands
// each outcome to `more` for what the case itself expects.
void EveryLocale(const oracle::Scene& scene, const std::function<void(const Outcome&, Locale)>& more) {
  for (Locale locale : kAllLocales) {
    if (locale == kIso && !Iso().skip.empty()) {
      std::cout << "ISO-8859-1 skipped: " << Iso().skip << "\n";
      continue;
    }
    for (bool tmpfs : {false, true}) {
      if (tmpfs && !TmpfsSkip().empty()) continue;
      SCOPED_TRACE(std::string(kLocaleNames[locale]) + (tmpfs ? ", tmpfs" : ""));
      const Outcome o = RunScene(scene, locale, tmpfs);
      EXPECT_TRUE(o.problems.empty()) << Report(0, locale, tmpfs, scene, o) << o.output;
      more(o, locale);
    }
  }
}

std::string At(const Outcome& o, const std::string& name) { return ReadFile(o.files + "/" + name); }

TEST(OracleCauses, OtherCasesInTheFileDirStopNoWalk) {
  for (const char* received : {"README.TXT", "readme.txt"}) {
    oracle::Scene scene;
    scene.files = {File(Role::Older, "README.TXT", "00001"), File(Role::Older, "readme.txt", "00002"),
                   File(Role::Received, received, "00003"), File(Role::Received, "AAA.ZIP", "00004"),
                   File(Role::Received, "zzz.zip", "00005")};
    EveryLocale(scene, [&](const Outcome& o, Locale) {
      EXPECT_EQ(At(o, received), Content("00003"));
      EXPECT_EQ(At(o, "AAA.ZIP"), Content("00004"));
      EXPECT_EQ(At(o, "zzz.zip"), Content("00005"));
    });
  }
}

TEST(OracleCauses, NextNameOfAnOlderFileIsMadeFromItsBytes) {
  std::string blocks(85, '\xDB');
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87";  // 中文中文
  std::string utf8Blocks;
  for (int i = 0; i < 80; ++i) utf8Blocks += "\xE2\x96\x88";  // 80 x █, 240 bytes
  oracle::Scene scene;
  scene.files = {File(Role::Older, blocks + "9.9", "00001"),     File(Role::Received, blocks + "9.9", "00002"),
                 File(Role::Older, chinese + ".9", "00003"),     File(Role::Received, chinese + ".9", "00004"),
                 File(Role::Older, utf8Blocks + "9.9", "00005"), File(Role::Received, utf8Blocks + "9.9", "00006"),
                 File(Role::Older, chinese + ".99", "00007"),    File(Role::Received, chinese + ".99", "00008"),
                 File(Role::Received, "LAST.ZIP", "00009")};
  EveryLocale(scene, [&](const Outcome& o, Locale locale) {
    EXPECT_EQ(At(o, blocks + "9.9"), Content("00002"));
    EXPECT_EQ(At(o, blocks + "910"), Content("00001"));
    EXPECT_EQ(At(o, chinese + ".9"), Content("00004"));
    EXPECT_EQ(At(o, chinese + "10"), Content("00003"));
    EXPECT_EQ(At(o, chinese + ".99"), Content("00008"));
    EXPECT_EQ(At(o, chinese + "100"), Content("00007"));
    EXPECT_EQ(At(o, "LAST.ZIP"), Content("00009"));
    // 243 bytes on the host: a path text only where they are 83 characters.
    if (locale == kUtf8) {
      EXPECT_EQ(At(o, utf8Blocks + "9.9"), Content("00006"));
      EXPECT_EQ(At(o, utf8Blocks + "910"), Content("00005"));
    }
  });
}

TEST(OracleCauses, OneTextUnderTwoSpellingsStopsNoWalk) {
  oracle::Scene scene;
  scene.files = {File(Role::Older, "\xDB.TXT", "00001"),
                 File(Role::Older, "\xE2\x96\x88.TXT", "00002"),
                 File(Role::Received, "\xDB.TXT", "00003"),
                 File(Role::Received, "\xE2\x96\x88.TXT", "00004"),
                 File(Role::Received, "A.ZIP", "00005"),
                 File(Role::Received, "z.zip", "00006"),
                 File(Role::Received,
                      "\xDB"
                      "abc.pkt",
                      "00007"),
                 File(Role::Received,
                      "\xE2\x96\x88"
                      "abc.pkt",
                      "00008"),
                 File(Role::Received,
                      "\xDB"
                      "abc.su0",
                      "00009"),
                 File(Role::Received,
                      "\xE2\x96\x88"
                      "abc.su0",
                      "00010")};
  EveryLocale(scene, [&](const Outcome& o, Locale) {
    EXPECT_EQ(At(o, "\xDB.TXT"), Content("00003"));
    EXPECT_EQ(At(o, "\xE2\x96\x88.TXT"), Content("00004"));
    EXPECT_EQ(At(o, "A.ZIP"), Content("00005"));
    EXPECT_EQ(At(o, "z.zip"), Content("00006"));
    // Both spellings of the mail in capitals; none left in small letters
    // (the model checks that each content lies once under a capital name).
    for (const std::string& n : ListDir(o.in)) EXPECT_FALSE(oracle::HasSmallAscii(n)) << oracle::Escape(n);
  });
}

TEST(OracleCauses, OlderFileWithoutRoomForItsNextNameStaysAndTheNewIsHeld) {
  std::string blocks;
  for (int i = 0; i < 84; ++i) blocks += "\xE2\x96\x88";  // 252 bytes, 84 characters
  for (const std::string& name : {blocks, std::string(253, 'N')}) {
    oracle::Scene scene;
    scene.files = {File(Role::Older, name, "00001"), File(Role::Received, name, "00002"),
                   File(Role::Received, "AFTER.ZIP", "00003"), File(Role::Received, "before.zip", "00004")};
    EveryLocale(scene, [&](const Outcome& o, Locale) {
      EXPECT_EQ(At(o, name), Content("00001")) << "the older file keeps its name";
      EXPECT_EQ(ReadFile(o.in + "/RUVANE.HLD/" + name), Content("00002")) << "the received file is held";
      EXPECT_EQ(At(o, "AFTER.ZIP"), Content("00003"));
      EXPECT_EQ(At(o, "before.zip"), Content("00004"));
    });
  }
}

// Not one of the four causes, but what the holding folder is for: a file held
// because a folder stood on its name moves on in the next run once the folder
// is gone, to a file directory on the same or on another file system.
TEST(OracleCauses, HeldFileMovesOnInTheNextRun) {
  oracle::Scene scene;
  scene.files = {{Role::OlderDir, "BLOCKED.ZIP", ""},
                 File(Role::Received, "BLOCKED.ZIP", "00001"),
                 {Role::OlderDir, "AGAIN.ZIP", ""},
                 File(Role::Received, "AGAIN.ZIP", "00004"),
                 File(Role::Received, "free.zip", "00002")};
  // Before the next run a file of the other one's name came (the older file
  // is renamed out of the way as in the walk).
  scene.second = {File(Role::Received, "NEXT.ZIP", "00003"), File(Role::Older, "AGAIN.ZIP", "00005")};
  EveryLocale(scene, [&](const Outcome& o, Locale) {
    EXPECT_EQ(At(o, "BLOCKED.ZIP"), Content("00001"));
    EXPECT_EQ(At(o, "AGAIN.ZIP"), Content("00004"));
    EXPECT_EQ(At(o, "AGAIN.ZI1"), Content("00005"));
    EXPECT_EQ(At(o, "free.zip"), Content("00002"));
    EXPECT_EQ(At(o, "NEXT.ZIP"), Content("00003"));
  });
}

// Found by the oracle's fuzz target: a received file whose text an older file
// of other bytes has (raw 0xDB and its UTF-8 form, under UTF-8) while no next
// name of the older one fits takes its exact bytes beside it, on the same and
// on another file system.
TEST(OracleCauses, OtherSpellingWithoutANextNameTakesItsOwnBytes) {
  std::string utf8, raw;
  for (int i = 0; i < 84; ++i) utf8 += "\xE2\x96\x88", raw += "\xDB";
  oracle::Scene scene;
  scene.files = {File(Role::Older, utf8 + "*9", "00001"), File(Role::Received, raw + "*9", "00002"),
                 File(Role::Received, "AFTER.ZIP", "00003")};
  EveryLocale(scene, [&](const Outcome& o, Locale) {
    EXPECT_EQ(At(o, utf8 + "*9"), Content("00001")) << "the older file keeps its name";
    EXPECT_EQ(At(o, raw + "*9"), Content("00002"));
    EXPECT_EQ(At(o, "AFTER.ZIP"), Content("00003"));
  });
}

// Found by the oracle's fuzz target: two older files of one text under two
// byte spellings (UTF-8 and raw CP850 0x94), each renamed aside in one run by
// a received file, while the resend of one of them comes last: it finds its
// equal under that one's new name and is deleted.
TEST(OracleCauses, ResendAfterBothSpellingsOfItsTextWereRenamedAside) {
  oracle::Scene scene;
  scene.files = {File(Role::Older, "\xC3\xB6~.Txt", "00001"), File(Role::Older, "\x94~.Txt", "00002"),
                 File(Role::Received, "\xC3\xB6~.Txt", "00001"), File(Role::Received, "\xC3\xB6~.tXT", "00003"),
                 File(Role::Received, "\x94~.Txt", "00004")};
  EveryLocale(scene, [&](const Outcome&, Locale) {});
}

}  // namespace
}  // namespace driver_tests
