// Sorting of received files after the call: the built program with the stand-in
// mailer, and SortReceivedFile called directly.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "driver/netcall_site.h"

namespace driver_tests {
namespace {

using testing_support::OtherFsDir;

// The lines after "Bewege ..." (one per moved file), sorted.
std::vector<std::string> MoveLines(const std::string& out) {
  return SortedLinesAfter(out, "Bewege Bin\x84rdateien nach ");
}

struct OneCallSite : Site {
  OneCallSite() { box["REDIALMAX"] = "1"; }
};

// What becomes of a received name: it stays as mail (under the name given),
// or it moves to the file directory under its own name.
struct ReceivedName {
  std::string name;
  std::string inbound;     // the mail's name in the inbound afterwards; "" when it moves
  std::string inboundExt;  // the same with ExtFidoFNames=J
};

const ReceivedName kReceivedNames[] = {
    // Mail as Crosspoint takes it in, already in capitals.
    {"12345678.PKT", "12345678.PKT", "12345678.PKT"},
    {"0000FFFF.MO0", "0000FFFF.MO0", "0000FFFF.MO0"},
    {"ABC.SU9", "ABC.SU9", "ABC.SU9"},
    {"X.TH1", "X.TH1", "X.TH1"},
    // Mail in small or mixed letters gets its name in capitals.
    {"db46777b.pkt", "DB46777B.PKT", "DB46777B.PKT"},
    {"00f00005.mo1", "00F00005.MO1", "00F00005.MO1"},
    {"x.Tu0", "X.TU0", "X.TU0"},
    {"a.zip.fR7", "A.ZIP.FR7", "A.ZIP.FR7"},
    {"Mail.WE5", "MAIL.WE5", "MAIL.WE5"},
    // A weekday and another character: mail only with ExtFidoFNames=J.
    {"ABC.FRA", "", "ABC.FRA"},
    {"x.sa_", "", "X.SA_"},
    {"GAME.SAV", "", "GAME.SAV"},
    {"theme.thm", "", "THEME.THM"},
    {"TRAILER.MOV", "", "TRAILER.MOV"},
    {"SONG.MOD", "", "SONG.MOD"},
};

const std::vector<std::string> kNeverMail = {"SETUP.PKG", "PHOTO.WEBP", "ABC.PK", "x.pkz",  "x.we",  "x.sa",
                                             "f.P",       "g.ZIP",      "h",      "i.X",    "j.MX1", "k.",
                                             "l.m0",      "b.pkt.zip",  "x.PKT1", "y.MO12", "z.XMO1"};

TEST(Sorting, MailIsWhatCrosspointTakesIn) {
  for (const bool ext : {false, true}) {
    OneCallSite s;
    if (ext) s.box["ExtFidoFNames"] = "J";
    std::vector<std::string> stays, moves = kNeverMail;
    for (const auto& n : kReceivedNames) {
      const std::string& in = ext ? n.inboundExt : n.inbound;
      if (in.empty()) {
        moves.push_back(n.name);
      } else {
        stays.push_back(in);
      }
      WriteFile(s.in + "/" + n.name, n.name);
    }
    for (const auto& f : kNeverMail) WriteFile(s.in + "/" + f, f);
    MakeDir(s.in + "/SUB.ZIP");
    WriteFile(s.in + "/.hidden.zip", "h");

    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::string> expectedLines;
    for (const auto& f : moves) expectedLines.push_back("Verschiebe " + f + "... Ok.");
    // A dot name is sorted too, stored with "_" in the dot's place.
    expectedLines.push_back("Verschiebe .hidden.zip als _hidden.zip... Ok.");
    std::sort(expectedLines.begin(), expectedLines.end());
    EXPECT_EQ(MoveLines(r.out), expectedLines) << "ExtFidoFNames " << ext;

    stays.push_back("SUB.ZIP");
    std::sort(stays.begin(), stays.end());
    EXPECT_EQ(ListDir(s.in), stays) << "ExtFidoFNames " << ext;
    for (const auto& f : moves) EXPECT_EQ(ReadFile(s.files + "/" + f), f) << f;
    EXPECT_EQ(ReadFile(s.files + "/_hidden.zip"), "h");
    for (const auto& n : kReceivedNames) {
      const std::string& in = ext ? n.inboundExt : n.inbound;
      if (!in.empty()) {
        EXPECT_EQ(ReadFile(s.in + "/" + in), n.name) << n.name;
      }
    }
  }
}

// Mail whose name in capitals another file has already gets a free name in
// capitals (the last character of its base counted), never the file
// directory, where it would not be tossed.
TEST(Sorting, MailWhoseCapitalNameIsTakenGetsAFreeOne) {
  OneCallSite s;
  WriteFile(s.in + "/0000FFFF.MO0", "first");
  WriteFile(s.in + "/0000ffff.mo0", "second");
  WriteFile(s.in + "/0000FFFF.mo0", "third");
  WriteFile(s.files + "/0000ffff.mo0", "older");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ListDir(s.in), (std::vector<std::string>{"0000FFF0.MO0", "0000FFF1.MO0", "0000FFFF.MO0"}));
  EXPECT_EQ(ReadFile(s.in + "/0000FFFF.MO0"), "first");
  std::multiset<std::string> counted = {ReadFile(s.in + "/0000FFF0.MO0"), ReadFile(s.in + "/0000FFF1.MO0")};
  EXPECT_EQ(counted, (std::multiset<std::string>{"second", "third"}));
  EXPECT_NE(r.out.find("Post 0000ffff.mo0 umbenannt in 0000FFF"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Post 0000FFFF.mo0 umbenannt in 0000FFF"), std::string::npos) << r.out;
  EXPECT_EQ(ListDir(s.files), std::vector<std::string>{"0000ffff.mo0"});
}

TEST(Sorting, OlderFileInFileDirIsRenamedFirst) {
  OneCallSite s;
  WriteFile(s.files + "/NODEDIFF.ZIP", "oldest");
  WriteFile(s.files + "/NODEDIFF.ZI1", "older");
  WriteFile(s.in + "/NODEDIFF.ZIP", "new");
  WriteFile(s.files + "/README", "old readme");
  WriteFile(s.in + "/README", "new readme");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::string> expected = {
      "Verschiebe NODEDIFF.ZIP... (umbenannt in " + s.files + "/NODEDIFF.ZI2) Ok.",
      "Verschiebe README... (umbenannt in " + s.files + "/README.001) Ok."};
  EXPECT_EQ(MoveLines(r.out), expected);
  EXPECT_EQ(ReadFile(s.files + "/NODEDIFF.ZIP"), "new");
  EXPECT_EQ(ReadFile(s.files + "/NODEDIFF.ZI1"), "older");
  EXPECT_EQ(ReadFile(s.files + "/NODEDIFF.ZI2"), "oldest");
  EXPECT_EQ(ReadFile(s.files + "/README"), "new readme");
  EXPECT_EQ(ReadFile(s.files + "/README.001"), "old readme");
  EXPECT_TRUE(ListDir(s.in).empty());
}

TEST(Sorting, MissingFileDirHoldsEveryFile) {
  OneCallSite s;
  s.xpoint["FILEDIR"] = s.tmp / "nofiles";
  const std::vector<std::string> other = {"A.ZIP", "B.ZIP", "C.ZIP"};
  for (const auto& f : other) WriteFile(s.in + "/" + f, f);
  WriteFile(s.in + "/D.MO0", "mail");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::string> expected;
  for (const auto& f : other) {
    expected.push_back("Verschiebe " + f + "... Fehler 3! Abgelegt in " + s.in + "/RUVANE.HLD/" + f);
  }
  EXPECT_EQ(MoveLines(r.out), expected) << r.out;
  EXPECT_EQ(ListDir(s.in), (std::vector<std::string>{"D.MO0", "RUVANE.HLD"}));
  EXPECT_EQ(ListDir(s.in + "/RUVANE.HLD"), other);
}

TEST(Sorting, FileDirOnAnotherDriveIsReachedByCopying) {
  OneCallSite s;
  TempDir e;
  s.env["RUVANE_DRIVE_E"] = e.path;
  s.xpoint["FILEDIR"] = "E:\\";
  WriteFile(s.in + "/BIG.ARJ", std::string(100000, 'b'));
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(MoveLines(r.out), std::vector<std::string>{"Verschiebe BIG.ARJ... Ok."});
  EXPECT_EQ(ReadFile(e / "BIG.ARJ"), std::string(100000, 'b'));
  EXPECT_TRUE(ListDir(s.in).empty());
}

TEST(Sorting, FilesReceivedDuringTheCallAreSorted) {
  OneCallSite s;
  s.env["STANDIN_DROP"] = "00F00005.FR0 NODELIST.Z42 ECHO.PKT";
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(MoveLines(r.out), std::vector<std::string>{"Verschiebe NODELIST.Z42... Ok."});
  EXPECT_EQ(ListDir(s.in), (std::vector<std::string>{"00F00005.FR0", "ECHO.PKT"}));
  EXPECT_EQ(ReadFile(s.files + "/NODELIST.Z42"), "NODELIST.Z42\n");
}

// Relative directories of the box are taken from the directory the program was
// started in: the BinkleyTerm directory is left before the sorting.
TEST(Sorting, StartDirectoryIsRestoredBeforeSorting) {
  OneCallSite s;
  s.box["SYSOPINFILE"] = "in";
  s.xpoint["FILEDIR"] = "files";
  MakeDir(s.bt + "/in");
  MakeDir(s.bt + "/files");
  WriteFile(s.in + "/HERE.ZIP", "here");
  WriteFile(s.bt + "/in/THERE.ZIP", "there");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(MoveLines(r.out), std::vector<std::string>{"Verschiebe HERE.ZIP... Ok."});
  EXPECT_EQ(ReadFile(s.files + "/HERE.ZIP"), "here");
  EXPECT_TRUE(Exists(s.bt + "/in/THERE.ZIP"));
}

// A received file that another process still writes while it is moved to
// another file system: the move refuses (the sorting's error line), the file
// stays whole in the inbound, and no part of it reaches the file directory.
// The program is held at its first read of the file (a fanotify permission
// event, answered by the test), so the file grows while the copy is under way.
TEST(Sorting, FileThatGrowsWhileItIsCopiedStaysInTheInbound) {
  OneCallSite s;
  OtherFsDir files(s.tmp.path, 0777);
  if (files.path.empty()) GTEST_SKIP() << "no second file system";
  s.xpoint["FILEDIR"] = files.path;
  const std::string grow = s.in + "/GROW.ZIP";
  const std::string first(100000, 'a'), rest(50000, 'b');
  WriteFile(grow, first);

  int fan = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
  if (fan < 0) GTEST_SKIP() << "no fanotify permission events here";
  ASSERT_EQ(fanotify_mark(fan, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, grow.c_str()), 0);
  RunResult r;
  std::atomic<bool> done{false};
  std::thread t([&] {
    r = s.Start();
    done = true;
  });
  // Every read of the file waits for an answer; before the first one is
  // allowed, the file grows.
  bool grown = false;
  while (!done) {
    pollfd p{fan, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    alignas(fanotify_event_metadata) char buf[4096];
    ssize_t n = read(fan, buf, sizeof buf);
    for (auto* m = reinterpret_cast<fanotify_event_metadata*>(buf); n > 0 && FAN_EVENT_OK(m, n);
         m = FAN_EVENT_NEXT(m, n)) {
      if (m->fd < 0) continue;
      if (!grown) {
        int w = open(grow.c_str(), O_WRONLY | O_APPEND);
        grown = w >= 0 && write(w, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size());
        if (w >= 0) close(w);
      }
      fanotify_response answer{m->fd, FAN_ALLOW};
      EXPECT_EQ(write(fan, &answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
      close(m->fd);
    }
  }
  t.join();
  close(fan);

  ASSERT_TRUE(grown) << "the program never read the file\n" << r.out;
  EXPECT_EQ(r.exitCode, 0);
  const std::string held = s.in + "/RUVANE.HLD/GROW.ZIP";
  EXPECT_EQ(MoveLines(r.out), std::vector<std::string>{"Verschiebe GROW.ZIP... Fehler 32! Abgelegt in " + held})
      << r.out;
  EXPECT_TRUE(ReadFile(held) == first + rest) << "the received file changed";
  EXPECT_TRUE(ListDir(files.path).empty());

  // Once nobody writes to it any more, the next run moves it on whole.
  RunResult again = s.Start();
  EXPECT_EQ(MoveLines(again.out), std::vector<std::string>{"Verschiebe " + held + "... Ok."});
  EXPECT_TRUE(ReadFile(files.path + "/GROW.ZIP") == first + rest);
  EXPECT_FALSE(Exists(held));
}

// A received file that cannot be deleted from the inbound after its copy: the
// copy is removed again, so that no run leaves a further one in the file
// directory; the file stays in the inbound and the sorting reports the error.
TEST(Sorting, SourceThatCannotBeDeletedLeavesNoCopy) {
  const bool root = geteuid() == 0;
  if (root && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
  OneCallSite s;
  OtherFsDir files(s.tmp.path, 0777);
  if (files.path.empty()) GTEST_SKIP() << "no second file system";
  s.xpoint["FILEDIR"] = files.path;
  WriteFile(s.in + "/KEEP.ZIP", "keep me");
  RunOptions o = s.Options();
  if (root) {
    // Permissions mean nothing to root: the run is made as the user 65534,
    // for whom everything but the inbound is open.
    chmod(s.tmp.path.c_str(), 0755);
    for (const std::string& d : {s.home, s.xp, s.bt, s.out, s.files, s.temp}) {
      chmod(d.c_str(), 0777);
      for (const std::string& n : ListDir(d)) chmod((d + "/" + n).c_str(), 0777);
    }
    // The program directory must be his own.
    ASSERT_EQ(chown(s.home.c_str(), 65534, 65534), 0);
    chmod(s.home.c_str(), 0700);
    MakeDir(s.log);
    chmod(s.log.c_str(), 0777);
    chmod((s.in + "/KEEP.ZIP").c_str(), 0644);
    o.args.insert(o.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", RUVANE_BINARY});
  }
  chmod(s.in.c_str(), 0555);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    RunResult r = root ? testing_support::RunProgram("/usr/bin/setpriv", o) : RunRuvane(o);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // Nor can it be held: the inbound takes no folder.
    EXPECT_EQ(MoveLines(r.out), std::vector<std::string>{"Verschiebe KEEP.ZIP... Fehler 5! Ablage in " + s.in +
                                                         "/RUVANE.HLD nicht m\x94glich (Fehler 5)."})
        << r.out;
    EXPECT_EQ(ReadFile(s.in + "/KEEP.ZIP"), "keep me");
    EXPECT_TRUE(ListDir(files.path).empty());
  }
  chmod(s.in.c_str(), 0755);
}

// The file directory on another file system: every move copies, in groups of
// at most a few hundred files; each line reads as for a rename, the older
// files are renamed first, mail stays.
TEST(Sorting, MovesToAnotherFileSystemInGroups) {
  OneCallSite s;
  OtherFsDir files(s.tmp.path, 0777);
  if (files.path.empty()) GTEST_SKIP() << "no second file system";
  s.xpoint["FILEDIR"] = files.path;
  std::vector<std::string> expected;
  const int n = 600;  // more than one group
  for (int i = 0; i < n; ++i) {
    const std::string name = "F" + std::to_string(i) + ".ZIP";
    WriteFile(s.in + "/" + name, "new " + name);
    if (i % 50 == 0) {
      WriteFile(files.path + "/" + name, "old " + name);
      expected.push_back("Verschiebe " + name + "... (umbenannt in " + files.path + "/F" + std::to_string(i) +
                         ".ZI1) Ok.");
    } else {
      expected.push_back("Verschiebe " + name + "... Ok.");
    }
  }
  WriteFile(s.in + "/00F00005.MO1", "mail");
  std::sort(expected.begin(), expected.end());
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(MoveLines(r.out), expected);
  EXPECT_EQ(ListDir(s.in), std::vector<std::string>{"00F00005.MO1"});
  EXPECT_EQ(ListDir(files.path).size(), static_cast<std::size_t>(n + n / 50));
  for (int i = 0; i < n; i += 7) {
    const std::string name = "F" + std::to_string(i) + ".ZIP";
    EXPECT_EQ(ReadFile(files.path + "/" + name), "new " + name);
  }
  EXPECT_EQ(ReadFile(files.path + "/F50.ZI1"), "old F50.ZIP");
}

// A run killed after its copies were named but before their sources were
// removed leaves each such file in both places. The next run sees that the file
// directory holds that very file (name, size, modification time and bytes) and
// only removes the source: no second copy, no rename. A file that only looks
// the same (same size and time, other bytes) is an older file as ever.
TEST(Sorting, DuplicateLeftByAKilledRunIsSettled) {
  OneCallSite s;
  OtherFsDir files(s.tmp.path, 0777);
  if (files.path.empty()) GTEST_SKIP() << "no second file system";
  s.xpoint["FILEDIR"] = files.path;
  const std::string body(70000, 'd');
  std::string other = body;
  other[35000] = 'e';
  WriteFile(s.in + "/DUP.ZIP", body);
  WriteFile(files.path + "/DUP.ZIP", body);
  WriteFile(s.in + "/LOOKS.ZIP", body);
  WriteFile(files.path + "/LOOKS.ZIP", other);
  const timespec t[2] = {{1600000000, 0}, {1600000000, 987654321}};
  for (const std::string& p : {s.in + "/DUP.ZIP", files.path + "/DUP.ZIP", s.in + "/LOOKS.ZIP",
                               files.path + "/LOOKS.ZIP"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
  }
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(MoveLines(r.out), (std::vector<std::string>{
                                  "Verschiebe DUP.ZIP... Ok.",
                                  "Verschiebe LOOKS.ZIP... (umbenannt in " + files.path + "/LOOKS.ZI1) Ok."}));
  EXPECT_TRUE(ListDir(s.in).empty());
  EXPECT_EQ(ListDir(files.path), (std::vector<std::string>{"DUP.ZIP", "LOOKS.ZI1", "LOOKS.ZIP"}));
  EXPECT_TRUE(ReadFile(files.path + "/DUP.ZIP") == body);
  EXPECT_TRUE(ReadFile(files.path + "/LOOKS.ZIP") == body);
  EXPECT_TRUE(ReadFile(files.path + "/LOOKS.ZI1") == other);
}

// 300 received files whose names come in threes that differ only in letter
// case, moved to another file system, the program ended at a sync of a group
// (strace) by SIGKILL, SIGHUP (the terminal closed), SIGTERM or SIGINT, with
// and without unnamed files; then a clean run. Every file lies in the file
// directory exactly once (of each three the last one under its own name), none
// is left in the inbound, and the older file of one of the names is still there
// once.
TEST(Sorting, NamesInOtherCasesEndedAtASyncLeaveEachFileOnce) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  struct Case {
    const char* signal;
    int when;
    bool unnamed;
  } cases[] = {{"KILL", 1, true}, {"HUP", 1, true}, {"TERM", 1, true}, {"INT", 1, true},
               {"KILL", 2, true}, {"HUP", 3, true}, {"KILL", 1, false}, {"TERM", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signal) + " at syncfs " + std::to_string(c.when) + (c.unnamed ? "" : ", no O_TMPFILE"));
    OneCallSite s;
    OtherFsDir files(s.tmp.path, 0777);
    if (files.path.empty()) GTEST_SKIP() << "no second file system";
    s.xpoint["FILEDIR"] = files.path;
    if (!c.unnamed) s.env["LD_PRELOAD"] = RUVANE_NO_TMPFILE_SHIM;
    s.env["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0";  // LeakSanitizer cannot run under ptrace
    std::vector<std::string> bodies;
    for (int i = 0; i < 100; ++i) {
      const std::string n = std::to_string(i);
      for (const std::string& name : {"README" + n + ".TXT", "readme" + n + ".txt", "ReadMe" + n + ".Txt"}) {
        bodies.push_back(name + std::string(static_cast<std::size_t>(i * 37 % 500), 'x'));
        WriteFile(s.in + "/" + name, bodies.back());
      }
    }
    WriteFile(files.path + "/readme7.TXT", "older");
    bodies.push_back("older");
    RunOptions o = s.Options();
    o.args.insert(o.args.begin(), {"-o", s.tmp / "trace", "-e", "trace=syncfs", "-e",
                                    std::string("inject=syncfs:signal=") + c.signal + ":when=" + std::to_string(c.when),
                                    "--", RUVANE_BINARY});
    RunResult killed = RunProgram("/usr/bin/strace", o);
    ASSERT_FALSE(killed.timedOut);
    ASSERT_NE(ReadFile(s.tmp / "trace").find(std::string("+++ killed by SIG") + c.signal), std::string::npos)
        << ReadFile(s.tmp / "trace");
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(ListDir(s.in).empty()) << testing::PrintToString(ListDir(s.in));
    std::map<std::string, int> copies;
    for (const std::string& f : ListDir(files.path)) ++copies[ReadFile(files.path + "/" + f)];
    for (const std::string& b : bodies) EXPECT_EQ(copies[b], 1) << b.substr(0, 14);
    EXPECT_EQ(ListDir(files.path).size(), bodies.size());
  }
}

// A file directory on a file system without unnamed files (O_TMPFILE refused
// by a preloaded library): each copy is made under a temporary name and then
// renamed, so that a kill leaves nothing under the target name (whole-program
// kills: BadInput.MoveByCopyKilledHalfwayLeavesNoHalfFile). The temporary copy
// that a killed run left there is removed; one that another process still
// writes (it holds it locked) and other names stay.
TEST(Sorting, WithoutUnnamedFilesLeftoverTemporariesAreRemoved) {
  OneCallSite s;
  OtherFsDir files(s.tmp.path, 0777);
  if (files.path.empty()) GTEST_SKIP() << "no second file system";
  s.xpoint["FILEDIR"] = files.path;
  s.env["LD_PRELOAD"] = RUVANE_NO_TMPFILE_SHIM;
  s.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";  // the library comes before a sanitizer's runtime
  WriteFile(s.in + "/A.ZIP", "new a");
  WriteFile(files.path + "/A.ZIP", "old a");
  WriteFile(s.in + "/B.ZIP", "new b");
  WriteFile(s.in + "/00F00005.MO1", "mail");
  WriteFile(files.path + "/.RUVANE.CPY.k1lled", "half");
  WriteFile(files.path + "/.RUVANE.CPY.busy01", "under way");
  WriteFile(files.path + "/.RUVANE.CPY.other-name", "mine");
  const int busy = open((files.path + "/.RUVANE.CPY.busy01").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(busy, F_OFD_SETLK, &lk), 0);
  RunResult r = s.Start();
  close(busy);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(MoveLines(r.out), (std::vector<std::string>{
                                  "Verschiebe A.ZIP... (umbenannt in " + files.path + "/A.ZI1) Ok.",
                                  "Verschiebe B.ZIP... Ok."}));
  EXPECT_EQ(ListDir(s.in), std::vector<std::string>{"00F00005.MO1"});
  EXPECT_EQ(ListDir(files.path), (std::vector<std::string>{".RUVANE.CPY.busy01", ".RUVANE.CPY.other-name", "A.ZI1",
                                                           "A.ZIP", "B.ZIP"}));
  EXPECT_EQ(ReadFile(files.path + "/A.ZIP"), "new a");
  EXPECT_EQ(ReadFile(files.path + "/A.ZI1"), "old a");
  EXPECT_EQ(ReadFile(files.path + "/B.ZIP"), "new b");
}

// The file directory on another file system: a received plain file named
// RUVANE.HLD is copied and settled before anything needs the holding folder;
// a held file moves on by copying, also onto its exact name past its name in
// another letter case.
TEST(Sorting, HoldingFolderWithTheFileDirOnAnotherFileSystem) {
  OneCallSite s;
  OtherFsDir files(s.tmp.path, 0777);
  if (files.path.empty()) GTEST_SKIP() << "no second file system";
  s.xpoint["FILEDIR"] = files.path;
  WriteFile(s.in + "/RUVANE.HLD", "a received file");
  WriteFile(s.in + "/CO:LON", "colon");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(MoveLines(r.out),
            (std::vector<std::string>{"Verschiebe CO:LON... Fehler 123! Abgelegt in " + s.in + "/RUVANE.HLD/CO:LON",
                                      "Verschiebe RUVANE.HLD... Ok."}))
      << r.out;
  EXPECT_EQ(ReadFile(files.path + "/RUVANE.HLD"), "a received file");
  EXPECT_EQ(ReadFile(s.in + "/RUVANE.HLD/CO:LON"), "colon");

  WriteFile(s.in + "/RUVANE.HLD/README.TXT", "held");
  WriteFile(files.path + "/README.TXT", "old upper");
  WriteFile(files.path + "/readme.txt", "old lower");
  RunResult next = s.Start();
  EXPECT_NE(next.out.find("Verschiebe " + s.in + "/RUVANE.HLD/README.TXT... (umbenannt in " + files.path +
                          "/README.TX1) Ok.\n"),
            std::string::npos)
      << next.out;
  EXPECT_EQ(ReadFile(files.path + "/README.TXT"), "held");
  EXPECT_EQ(ReadFile(files.path + "/readme.txt"), "old lower");
  EXPECT_EQ(ReadFile(files.path + "/README.TX1"), "old upper");
}

// Dot names with bytes that are no UTF-8, under UTF-8, moved by copying: the
// stored name keeps the received name's bytes for the lookup of the older file
// too, so that it is renamed aside, and a resend is found.
TEST(Sorting, DotNamesOfRawBytesByCopying) {
  OneCallSite s;
  OtherFsDir files(s.tmp.path, 0777);
  if (files.path.empty()) GTEST_SKIP() << "no second file system";
  s.xpoint["FILEDIR"] = files.path;
  s.env["LC_ALL"] = "C.UTF-8";
  WriteFile(files.path + "/_8765.\xDB", "old");
  WriteFile(s.in + "/.8765.\xDB", "new");
  WriteFile(files.path + "/_T\xA0.zip", "resent");
  WriteFile(s.in + "/.T\xA0.zip", "resent");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_TRUE(ListDir(s.in).empty()) << r.out;
  EXPECT_EQ(ReadFile(files.path + "/_8765.\xDB"), "new") << r.out;
  EXPECT_EQ(ReadFile(files.path + "/_T\xA0.zip"), "resent");
  EXPECT_EQ(ListDir(files.path).size(), 3u) << r.out;
}

// SortReceivedFile on its own, with the run-wide box settings set by the test.
struct Direct : ::testing::Test {
  TempDir t;
  void SetUp() override {
    MakeDir(t / "in");
    MakeDir(t / "files");
    ::Run.Box.InboundDir = t / "in";
    ::Run.Box.FileDir = t / "files";
  }
};

TEST_F(Direct, MailIsLeftAndReportsSuccess) {
  WriteFile(t / "in/A.MO1", "m");
  EXPECT_EQ(SortReceivedFile(Str(t / "in/A.MO1")), 0u);
  EXPECT_TRUE(Exists(t / "in/A.MO1"));
}

TEST_F(Direct, MovedFileAndFailedMove) {
  WriteFile(t / "in/A.ZIP", "z");
  EXPECT_EQ(SortReceivedFile(Str(t / "in/A.ZIP")), 0u);
  EXPECT_EQ(ReadFile(t / "files/A.ZIP"), "z");

  // A failed move holds the file; the walk goes on.
  ::Run.Box.FileDir = t / "gone";
  WriteFile(t / "in/B.ZIP", "z");
  const std::uint32_t held = ::Run.HeldFiles;
  EXPECT_EQ(SortReceivedFile(Str(t / "in/B.ZIP")), 0u);
  EXPECT_EQ(ReadFile(t / "in/RUVANE.HLD/B.ZIP"), "z");
  EXPECT_EQ(::Run.HeldFiles, held + 1);
}

// How many files of `dir` hold these bytes.
int CopiesIn(const std::string& dir, const std::string& body) {
  int n = 0;
  for (const std::string& f : ListDir(dir)) n += ReadFile(dir + "/" + f) == body;
  return n;
}

// The resend of an older file comes after a received file of its name in another
// letter case, which renamed that older file aside: the resend finds its equal under
// the older file's new name and is deleted, the bytes lie there once. Called
// in that order for both moves, by a rename and by a copy.
void ResendAfterOtherCaseRenamedItsEqualAside(const std::string& in, const std::string& files) {
  WriteFile(files + "/readme.txt", "resent");
  WriteFile(in + "/README.TXT", "other case");
  WriteFile(in + "/readme.txt", "resent");
  EXPECT_EQ(SortReceivedFile(Str(in + "/README.TXT")), 0u);
  EXPECT_EQ(SortReceivedFile(Str(in + "/readme.txt")), 0u);
  EXPECT_EQ(FinishSorting(), 0u);
  EXPECT_TRUE(ListDir(in).empty());
  EXPECT_EQ(CopiesIn(files, "resent"), 1) << testing::PrintToString(ListDir(files));
  EXPECT_EQ(CopiesIn(files, "other case"), 1);
  EXPECT_EQ(ListDir(files).size(), 2u);
}

// binkd stores the second of two files of one name in one call as NOEXT.1: a
// resend of the older NOEXT beside a new NOEXT arrives under that name. It is
// deleted whichever of the two the walk meets first; the bytes lie there once.
void ResendUnderBinkdsNumberedName(const std::string& in, const std::string& files, bool numberedFirst) {
  WriteFile(files + "/NOEXT", "older");
  WriteFile(in + "/NOEXT", "new");
  WriteFile(in + "/NOEXT.1", "older");
  for (const char* name : numberedFirst ? std::vector<const char*>{"NOEXT.1", "NOEXT"}
                                        : std::vector<const char*>{"NOEXT", "NOEXT.1"}) {
    EXPECT_EQ(SortReceivedFile(Str(in + "/" + name)), 0u) << name;
  }
  EXPECT_EQ(FinishSorting(), 0u);
  EXPECT_TRUE(ListDir(in).empty());
  EXPECT_EQ(CopiesIn(files, "older"), 1) << testing::PrintToString(ListDir(files));
  EXPECT_EQ(ReadFile(files + "/NOEXT"), "new");
  EXPECT_EQ(ListDir(files).size(), 2u);
}

TEST_F(Direct, ResendUnderBinkdsNumberedName) { ResendUnderBinkdsNumberedName(t / "in", t / "files", false); }
TEST_F(Direct, ResendUnderBinkdsNumberedNameFirst) { ResendUnderBinkdsNumberedName(t / "in", t / "files", true); }

TEST_F(Direct, ResendAfterOtherCaseRenamedItsEqualAside) {
  ResendAfterOtherCaseRenamedItsEqualAside(t / "in", t / "files");
}

// SortReceivedFile with the file directory on another file system, so that the
// moves copy in a group; the test calls it in the order a walk would.
struct DirectGroup : Direct {
  std::unique_ptr<OtherFsDir> files;
  std::string in;
  void SetUp() override {
    Direct::SetUp();
    files = std::make_unique<OtherFsDir>(t.path, 0777);
    if (files->path.empty()) GTEST_SKIP() << "no second file system";
    in = t / "in";
    ::Run.Box.FileDir = files->path;
  }
  void Sort(const std::string& name) { EXPECT_EQ(SortReceivedFile(Str(in + "/" + name)), 0u) << name; }
  // How many files of the file directory hold these bytes.
  int Copies(const std::string& body) {
    int n = 0;
    for (const std::string& f : ListDir(files->path)) n += ReadFile(files->path + "/" + f) == body;
    return n;
  }
};

// Names that differ only in letter case, in one group: the second finds the
// first's copy under its name. That copy is not yet durable and its source is
// still in the inbound; renamed aside now, a kill before the sync would leave
// the file twice (the next run would not know the renamed copy). So the group
// is settled first: the first file is gone from the inbound before its copy is
// renamed, and the second is in the group alone.
TEST_F(DirectGroup, ResendAfterOtherCaseRenamedItsEqualAside) {
  ResendAfterOtherCaseRenamedItsEqualAside(in, files->path);
}
TEST_F(DirectGroup, ResendUnderBinkdsNumberedName) { ResendUnderBinkdsNumberedName(in, files->path, false); }
TEST_F(DirectGroup, ResendUnderBinkdsNumberedNameFirst) { ResendUnderBinkdsNumberedName(in, files->path, true); }

TEST_F(DirectGroup, OtherCaseInTheGroupIsSettledBeforeItIsRenamed) {
  WriteFile(in + "/README.TXT", "upper");
  WriteFile(in + "/readme.txt", "lower");
  WriteFile(in + "/Readme.Txt", "mixed");
  Sort("README.TXT");
  EXPECT_TRUE(Exists(in + "/README.TXT"));
  Sort("readme.txt");
  EXPECT_FALSE(Exists(in + "/README.TXT"));
  EXPECT_TRUE(Exists(in + "/readme.txt"));
  Sort("Readme.Txt");
  EXPECT_FALSE(Exists(in + "/readme.txt"));
  EXPECT_EQ(FinishSorting(), 0u);
  EXPECT_TRUE(ListDir(in).empty());
  for (const char* body : {"upper", "lower", "mixed"}) EXPECT_EQ(Copies(body), 1) << body;
  EXPECT_EQ(ReadFile(files->path + "/Readme.Txt"), "mixed");
  EXPECT_EQ(ListDir(files->path).size(), 3u);
}

// What a killed run left: README.TXT copied into the file directory, its source
// still in the inbound. The next walk meets readme.txt first (new files came in
// meanwhile): the copy in its way is README.TXT's own, so that move is settled
// (the source removed, no rename of a duplicate into an "older file"), and the
// walk passes README.TXT by when it meets it. A file of that name with other
// bytes is an older file as ever.
TEST_F(DirectGroup, OtherCaseLeftByAKilledRunIsSettledBeforeTheWalk) {
  WriteFile(in + "/README.TXT", "upper");
  WriteFile(files->path + "/README.TXT", "upper");
  WriteFile(in + "/readme.txt", "lower");
  WriteFile(in + "/NOTE.ZIP", "note");
  WriteFile(files->path + "/note.zip", "n0te");
  WriteFile(in + "/note.zip", "n0te!");
  const timespec times[2] = {{1600000000, 0}, {1600000000, 5}};
  for (const std::string& p : {in + "/README.TXT", files->path + "/README.TXT", in + "/NOTE.ZIP", files->path + "/note.zip"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  Sort("readme.txt");
  Sort("NOTE.ZIP");
  Sort("README.TXT");
  Sort("note.zip");
  EXPECT_EQ(FinishSorting(), 0u);
  EXPECT_TRUE(ListDir(in).empty());
  for (const char* body : {"upper", "lower", "note", "n0te", "n0te!"}) EXPECT_EQ(Copies(body), 1) << body;
  EXPECT_EQ(ListDir(files->path).size(), 5u);
  EXPECT_EQ(ReadFile(files->path + "/readme.txt"), "lower") << testing::PrintToString(ListDir(files->path));
}

}  // namespace
}  // namespace driver_tests
