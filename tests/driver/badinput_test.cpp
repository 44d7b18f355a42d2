// The whole program against bad input: special files where Crosspoint's files are
// expected, unreadable files, odd inbound entries, odd file contents, a huge
// request list, odd command-line words, two programs at once, and paths too long
// for the text type. Each case has one clear outcome: a message, or a normal end
// with nothing lost; never a crash or a hang.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace testing_support;

namespace {

const char kMailer[] =
    "#!/bin/sh\n"
    "# Sends nothing, takes nothing: records its run and removes the flow file.\n"
    "[ -n \"$BI_SLEEP\" ] && sleep \"$BI_SLEEP\"\n"
    "echo run >>\"$BI_LOG/runs\"\n"
    "rm -f \"$BI_OUT/00F00001.CLO\"\n"
    "exit 0\n";

bool IsRoot() { return geteuid() == 0; }

// A string literal with its NUL bytes, without the final one.
template <std::size_t N>
std::string Bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// A Crosspoint and BinkleyTerm installation in a temporary directory, with the
// server 2:240/1 set up for the netcall; everything in Linux form.
struct Scene {
  TempDir t;
  std::string xp = t / "xp", bt = t / "bt", home = t / "home", out = t / "out", in = t / "in", files = t / "files",
              log = t / "log";
  std::string boxExtra;

  Scene() {
    chmod(t.path.c_str(), 0755);
    for (const std::string& d : {xp, bt, home, out, in, files, log}) MakeDir(d);
    WriteFile(xp + "/XP.EXE", "");
    WriteFile(bt + "/BT32.EXE", kMailer, 0755);
    WriteFile(home + "/RUVANE.INI", "");
    WriteBox();
    WriteFile(xp + "/XPOINT.CFG", "FILEDIR=" + files + "\r\nTEMPDIR=" + t.path + "\r\n");
  }
  std::string BoxPath() const { return xp + "/02400001.BFG"; }
  void WriteBox(const std::string& head = "") {
    WriteFile(BoxPath(), head + "BOXNAME=2:240/1\r\nPOINTNAME=5\r\nSYSOPINFILE=" + in + "\r\nSYSOPOUTFILE=" + out +
                             "\r\nREDIALMAX=1\r\nREDIALWAIT=0\r\n");
  }
  RunOptions Options(std::vector<std::string> args = {}) const {
    RunOptions o;
    o.args = args.empty() ? std::vector<std::string>{"2:240/1", xp, bt} : args;
    o.cwd = home;
    o.env = {{"RUVANE_HOME", home}, {"BI_LOG", log}, {"BI_OUT", out}};
    o.timeoutSeconds = 60;
    return o;
  }
  RunResult Run(std::vector<std::string> args = {}) const { return RunRuvane(Options(args)); }
  // Runs as the unprivileged user 65534 (permissions mean nothing to root).
  RunResult RunAsNobody() const {
    RunOptions o = Options();
    std::vector<std::string> a = {"--reuid=65534", "--regid=65534", "--clear-groups", RUVANE_BINARY};
    a.insert(a.end(), o.args.begin(), o.args.end());
    o.args = a;
    return RunProgram("/usr/bin/setpriv", o);
  }
  // Opens everything up for the unprivileged user.
  // The program directory must be his own: it becomes his, writable by him alone.
  void OpenUp() const {
    for (const std::string& d : {t.path, xp, bt, out, in, files, log}) chmod(d.c_str(), 0777);
    for (const std::string& d : {xp, home, out, in, files})
      for (const std::string& n : ListDir(d)) chmod((d + "/" + n).c_str(), 0666);
    chmod((bt + "/BT32.EXE").c_str(), 0755);
    chmod(home.c_str(), 0700);
    if (geteuid() != 0) return;
    ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
    for (const std::string& n : ListDir(home)) chown((home + "/" + n).c_str(), 65534, 65534);
  }
};

// The program ended by itself, with 0 or 1.
void ExpectCleanEnd(const RunResult& r) {
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, 0);
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << "exit code " << r.exitCode;
}

void ExpectFatal(const RunResult& r, const std::string& message) {
  ExpectCleanEnd(r);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Fataler Fehler: " + message + " <Taste>"), std::string::npos) << r.out;
}

enum class Special { Fifo, Directory, DevZero };

void MakeSpecial(const std::string& path, Special kind) {
  unlink(path.c_str());
  switch (kind) {
    case Special::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Special::Directory: MakeDir(path); break;
    case Special::DevZero: ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); break;
  }
}

const char* SpecialName(Special k) {
  return k == Special::Fifo ? "FIFO" : k == Special::Directory ? "directory" : "/dev/zero";
}

// --- special files where a file of Crosspoint's is expected ---------------------

TEST(BadInput, SpecialFileAsBoxFileXpointCfgOrRequestList) {
  for (Special kind : {Special::Fifo, Special::Directory, Special::DevZero}) {
    SCOPED_TRACE(SpecialName(kind));
    {
      Scene s;
      MakeSpecial(s.BoxPath(), kind);
      ExpectFatal(s.Run(), "Datei " + s.BoxPath() + " nicht gefunden.");
    }
    {
      Scene s;
      MakeSpecial(s.xp + "/XPOINT.CFG", kind);
      ExpectFatal(s.Run(), "Datei XPOINT.CFG nicht gefunden.");
    }
    {
      // No request list that can be read: no request line, nothing changed.
      Scene s;
      MakeSpecial(s.xp + "/REQUEST.DAT", kind);
      RunResult r = s.Run();
      ExpectCleanEnd(r);
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_EQ(r.out.find("Erzeuge REQ-File"), std::string::npos) << r.out;
      EXPECT_FALSE(Exists(s.out + "/00F00001.REQ"));
      struct stat st;
      ASSERT_EQ(lstat((s.xp + "/REQUEST.DAT").c_str(), &st), 0);
      EXPECT_FALSE(S_ISREG(st.st_mode));
      EXPECT_EQ(ListDir(s.xp), (std::vector<std::string>{"02400001.BFG", "REQUEST.DAT", "XP.EXE", "XPOINT.CFG"}));
    }
  }
}

// --- permissions (as an unprivileged user) --------------------------------------

TEST(BadInput, FilesWithoutReadPermission) {
  if (IsRoot() && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
  auto run = [](const Scene& s) { return IsRoot() ? s.RunAsNobody() : s.Run(); };
  {
    Scene s;
    s.OpenUp();
    chmod(s.BoxPath().c_str(), 0);
    ExpectFatal(run(s), "Datei " + s.BoxPath() + " nicht gefunden.");
  }
  {
    Scene s;
    s.OpenUp();
    chmod((s.xp + "/XPOINT.CFG").c_str(), 0);
    ExpectFatal(run(s), "Datei XPOINT.CFG nicht gefunden.");
  }
  {
    Scene s;
    WriteFile(s.xp + "/REQUEST.DAT", "2:240/1\r\nFILES\r\n\r\n");
    s.OpenUp();
    chmod((s.xp + "/REQUEST.DAT").c_str(), 0);
    RunResult r = run(s);
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(Exists(s.out + "/00F00001.REQ"));
    chmod((s.xp + "/REQUEST.DAT").c_str(), 0644);
    EXPECT_EQ(ReadFile(s.xp + "/REQUEST.DAT"), "2:240/1\r\nFILES\r\n\r\n");
  }
}

TEST(BadInput, ReadOnlyOutboundGivesTheFatalMessageAndTouchesNothing) {
  if (IsRoot() && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
  auto run = [](const Scene& s) { return IsRoot() ? s.RunAsNobody() : s.Run(); };
  {
    Scene s;
    WriteFile(s.out + "/0000FFFF.MO0", "bundle");
    s.OpenUp();
    chmod(s.out.c_str(), 0555);
    ExpectFatal(run(s), "Datei 00F00001.CLO kann nicht erzeugt werden.");
    EXPECT_EQ(ListDir(s.out), std::vector<std::string>{"0000FFFF.MO0"});
    EXPECT_EQ(ReadFile(s.out + "/0000FFFF.MO0"), "bundle");
    chmod(s.out.c_str(), 0755);
  }
  {
    // With a request list the request file comes first; the list stays as it was.
    Scene s;
    const std::string list = "2:240/1\r\nFILES README\r\n\r\n1:1/1\r\nX\r\n\r\n";
    WriteFile(s.xp + "/REQUEST.DAT", list);
    s.OpenUp();
    chmod(s.out.c_str(), 0555);
    ExpectFatal(run(s),
                "Datei 00F00001.REQ kann nicht ge\x94"
                "ffnet werden.");
    EXPECT_EQ(ReadFile(s.xp + "/REQUEST.DAT"), list);
    EXPECT_TRUE(ListDir(s.out).empty());
    chmod(s.out.c_str(), 0755);
  }
}

// --- the file directory and the inbound ------------------------------------------

TEST(BadInput, MissingFileDirectoryHoldsTheFile) {
  Scene s;
  WriteFile(s.xp + "/XPOINT.CFG", "FILEDIR=" + s.t / "nofiles" + "\r\n");
  WriteFile(s.in + "/NODEDIFF.ZIP", "zip");
  RunResult r = s.Run();
  ExpectCleanEnd(r);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Verschiebe NODEDIFF.ZIP... Fehler 3! Abgelegt in " + s.in + "/RUVANE.HLD/NODEDIFF.ZIP\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFile(s.in + "/RUVANE.HLD/NODEDIFF.ZIP"), "zip");
  EXPECT_FALSE(Exists(s.t / "nofiles"));
}

TEST(BadInput, OddInboundEntriesAreLeftOrMovedButNothingIsLost) {
  Scene s;
  MakeDir(s.in + "/SUBDIR.ZIP");
  WriteFile(s.in + "/SUBDIR.ZIP/INNER", "inner");
  ASSERT_EQ(mkfifo((s.in + "/PIPE.ZIP").c_str(), 0644), 0);
  WriteFile(s.t / "target.txt", "target");
  MakeDir(s.t / "targetdir");
  ASSERT_EQ(symlink((s.t / "target.txt").c_str(), (s.in + "/LINK.TXT").c_str()), 0);
  ASSERT_EQ(symlink((s.t / "targetdir").c_str(), (s.in + "/LINKDIR").c_str()), 0);
  ASSERT_EQ(symlink((s.t / "nowhere").c_str(), (s.in + "/DANGLING").c_str()), 0);
  const std::vector<std::string> odd = {"BACK\\SLASH", "CO:LON", "STAR*", "QUEST?ION"};
  for (const std::string& n : odd) WriteFile(s.in + "/" + n, n);
  WriteFile(s.in + "/PLAIN.ZIP", "plain");

  RunResult r = s.Run();
  ExpectCleanEnd(r);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // Directories and pipes are not visited.
  EXPECT_EQ(ReadFile(s.in + "/SUBDIR.ZIP/INNER"), "inner");
  struct stat st;
  ASSERT_EQ(lstat((s.in + "/PIPE.ZIP").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // What a link pointed at is still there.
  EXPECT_EQ(ReadFile(s.t / "target.txt"), "target");
  EXPECT_TRUE(Exists(s.t / "targetdir"));
  // Every plain file is in the file directory or held, whole; a name that no
  // path text can hold is held under its own name.
  EXPECT_EQ(ReadFile(s.files + "/PLAIN.ZIP"), "plain") << r.out;
  for (const std::string& n : odd) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(ReadFile(s.in + "/RUVANE.HLD/" + n) == n || ReadFile(s.files + "/" + n) == n) << r.out;
    EXPECT_FALSE(Exists(s.in + "/" + n));
  }
  EXPECT_NE(r.out.find("Verschiebe BACK\\SLASH... Fehler 123! Abgelegt in " + s.in + "/RUVANE.HLD/BACK\\SLASH\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(Exists(s.in + "/PLAIN.ZIP"));
}

// A move to another file system copies. A program killed halfway through the copy
// (here by strace, at the second read of the source) must not leave half a
// file under the target name: the next run would take it for the older file and
// keep the half copy for good.
TEST(BadInput, MoveByCopyKilledHalfwayLeavesNoHalfFile) {
  struct stat a, b;
  if (stat("/dev/shm", &b) != 0 || access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP();
  // With unnamed files, and on a file system without them (O_TMPFILE refused
  // by a preloaded library), where the copy has a temporary name of its own:
  // killed, that temporary is all that is left of it, and the next run removes
  // it. Killed in the middle of the copy, and once it was whole but before it
  // had its name.
  struct Case {
    bool unnamed;
    const char* inject;
  } cases[] = {{true, "inject=read:signal=KILL:when=2"},
               {false, "inject=read:signal=KILL:when=2"},
               {false, "inject=renameat2:signal=KILL:when=1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.unnamed ? "unnamed " : "temporary ") + c.inject);
    Scene s;
    ASSERT_EQ(stat(s.t.path.c_str(), &a), 0);
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "no second file system";
    const OtherFsDir other(s.t.path);
    ASSERT_FALSE(other.path.empty());
    const std::string files = other.path;
    WriteFile(s.xp + "/XPOINT.CFG", "FILEDIR=" + files + "\r\n");
    const std::string big(200000, 'b');
    WriteFile(s.in + "/BIG.BIN", big);

    RunOptions o = s.Options();
    const std::string traced =
        std::string(c.inject).rfind("inject=read", 0) == 0 ? s.in + "/BIG.BIN" : files + "/BIG.BIN";
    const std::string call = std::string(c.inject).substr(7, std::string(c.inject).find(':') - 7);
    // The sorting names its files relative to the directories it holds open:
    // strace's -P then matches the directory's descriptor, not the whole path.
    const std::string tracedDir = traced.substr(0, traced.rfind('/'));
    o.args.insert(o.args.begin(), {"-o", s.t / "trace", "-P", traced, "-P", tracedDir, "-e", "trace=" + call, "-e",
                                   c.inject, "--", RUVANE_BINARY});
    o.env["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0";  // LeakSanitizer cannot run under ptrace
    if (!c.unnamed) o.env["LD_PRELOAD"] = RUVANE_NO_TMPFILE_SHIM;
    RunResult r = RunProgram("/usr/bin/strace", o);
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(ReadFile(s.t / "trace").find("killed by SIGKILL"), std::string::npos) << "not killed";
    EXPECT_TRUE(ReadFile(s.in + "/BIG.BIN") == big) << "received file changed";
    for (const std::string& n : ListDir(files)) {
      if (!c.unnamed && n.rfind(".RUVANE.CPY.", 0) == 0) continue;  // the temporary copy
      EXPECT_EQ(ReadFile(files + "/" + n).size(), big.size()) << "half copy left: " << n;
    }
    EXPECT_EQ(ListDir(files).size(), 1u - c.unnamed) << testing::PrintToString(ListDir(files));
    // The next run moves it whole, and nothing else is in the file directory.
    RunOptions next = s.Options();
    if (!c.unnamed) {
      next.env["LD_PRELOAD"] = RUVANE_NO_TMPFILE_SHIM;
      next.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";  // the library comes before a sanitizer's runtime
    }
    RunResult again = RunRuvane(next);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(ReadFile(files + "/BIG.BIN") == big);
    EXPECT_EQ(ListDir(files), std::vector<std::string>{"BIG.BIN"});
    EXPECT_FALSE(Exists(s.in + "/BIG.BIN"));
  }
}

// Every call on the request file failing in turn (strace, one call per run): the
// requests already in it are never lost, and every new request ends up in the
// request file or stays in the list, once.
TEST(BadInput, FailingCallsOnTheRequestFileLoseNoRequest) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  const std::string list = "2:240/1\r\nNEW1 NEW2\r\n\r\n1:1/1\r\nO1\r\n\r\n";
  int injected = 0;
  for (const char* kind : {"openat", "newfstatat", "lseek", "read", "write", "ftruncate", "fsync", "close"}) {
    for (int n = 1; n < 40; ++n) {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(n));
      Scene s;
      const std::string req = s.out + "/00F00001.REQ";
      WriteFile(req, "OLD1\r\nOLD2\r\n");
      WriteFile(s.xp + "/REQUEST.DAT", list);
      RunOptions o = s.Options();
      o.args.insert(o.args.begin(),
                    {"-o", s.t / "trace", "-P", req, "-e", std::string("trace=") + kind, "-e",
                     std::string("inject=") + kind + ":error=EIO:when=" + std::to_string(n), "--", RUVANE_BINARY});
      o.env["ASAN_OPTIONS"] = "detect_leaks=0";  // LeakSanitizer cannot run under ptrace
      RunResult r = RunProgram("/usr/bin/strace", o);
      if (ReadFile(s.t / "trace").find("INJECTED") == std::string::npos) break;
      ++injected;
      ExpectCleanEnd(r);
      std::string reqAfter = ReadFile(req);
      std::string listAfter = ReadFile(s.xp + "/REQUEST.DAT");
      EXPECT_EQ(reqAfter.rfind("OLD1\r\nOLD2\r\n", 0), 0u) << reqAfter << "\n" << r.out;
      for (const char* w : {"NEW1", "NEW2"}) {
        bool inReq = reqAfter.find(std::string("\n") + w + "\r\n") != std::string::npos;
        bool inList = listAfter.find(w) != std::string::npos;
        EXPECT_TRUE(inReq || inList) << w << " lost\n" << r.out;
        // strace skips a failed close, so the descriptor and its lock stay; the
        // program cannot cut the file back then, which the kernel never does.
        if (std::string(kind) != "close") {
          EXPECT_FALSE(inReq && inList) << w << " twice\n" << r.out;
        }
      }
      EXPECT_NE(listAfter.find("1:1/1\r\nO1\r\n"), std::string::npos) << listAfter;
    }
  }
  EXPECT_GT(injected, 8);
}

// --- odd file contents -------------------------------------------------------------

TEST(BadInput, OddBoxFileContents) {
  const std::string longLine(100 * 1024, 'x');
  struct Case {
    const char* name;
    std::string head;     // bytes before the normal lines of the box file
    bool reachesNetcall;  // false: the Sysop-Netcall message
  } cases[] = {
      {"100 KB line", longLine + "\r\n", true},
      {"100 KB line without any line end before", longLine + "=" + longLine + "\r\n", true},
      {"NUL bytes", Bytes("\0\0\0\r\n;\0comment\r\nKEY=\0\r\n"), true},
      {"CR only", "A=1\rB=2\r", true},
      {"^Z before the settings", "BOXNAME=2:240/1\r\n\x1a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.WriteBox(c.head);
    RunResult r = s.Run();
    ExpectCleanEnd(r);
    if (c.reachesNetcall) {
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_NE(r.out.find("BinkleyTerm beendet"), std::string::npos) << r.out;
    } else {
      ExpectFatal(r, "Server ist nicht f\x81r Sysop-Netcall konfiguriert.");
    }
  }
  {
    SCOPED_TRACE("empty box file");
    Scene s;
    WriteFile(s.BoxPath(), "");
    ExpectFatal(s.Run(), "Server ist nicht f\x81r Sysop-Netcall konfiguriert.");
  }
  {
    SCOPED_TRACE("CR-only box file with the settings");
    Scene s;
    WriteFile(s.BoxPath(),
              "BOXNAME=2:240/1\rPOINTNAME=5\rSYSOPINFILE=" + s.in + "\rSYSOPOUTFILE=" + s.out + "\rREDIALMAX=1\r");
    RunResult r = s.Run();
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exitCode, 0) << r.out;
  }
  {
    SCOPED_TRACE("empty XPOINT.CFG: the default file directory");
    Scene s;
    WriteFile(s.xp + "/XPOINT.CFG", "");
    MakeDir(s.xp + "/FILES");
    WriteFile(s.in + "/A.ZIP", "a");
    RunResult r = s.Run();
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(ReadFile(s.xp + "/FILES/A.ZIP"), "a");
  }
}

TEST(BadInput, OddRequestListContents) {
  const std::string longLine(100 * 1024, 'L');
  struct Case {
    const char* name;
    std::string list;
    bool unchanged;         // the conversion is undone (too long a line)
    std::string requests;   // the request file afterwards ("" = none)
    std::string listAfter;  // when not unchanged
  } cases[] = {
      {"100 KB request line", "2:240/1\r\n" + longLine + "\r\n\r\n", true, "", ""},
      {"100 KB node line of another record", "2:240/1\r\nB\r\n\r\n" + longLine + "\r\nA\r\n\r\n", true, "", ""},
      {"request that grows past 255 bytes with its passwords",
       "2:240/1\r\n" + std::string(230, 'A') + std::string(20, '/') + "\r\n\r\n", true, "", ""},
      {"empty", "", false, "", ""},
      {"CR only", "2:240/1\rA B\r\r1:1/1\rC\rx\r", false, "A\r\nB\r\n", "1:1/1\r\nC\r\nx\r\n\r\n"},
      {"LF only", "2:240/1\nA B\n\n1:1/1\nC\nx\n", false, "A\r\nB\r\n", "1:1/1\r\nC\r\nx\r\n\r\n"},
      {"NUL bytes in a request", Bytes("2:240/1\r\nA\0B\r\n\r\n"), false, Bytes("A\0B\r\n"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    WriteFile(s.xp + "/REQUEST.DAT", c.list);
    RunResult r = s.Run();
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    if (c.unchanged) {
      EXPECT_TRUE(ReadFile(s.xp + "/REQUEST.DAT") == c.list) << "request list changed";
      EXPECT_NE(r.out.find("Erzeuge REQ-File ....... Zeile zu lang, REQUEST.DAT bleibt unver\x84"
                           "ndert"),
                std::string::npos)
          << r.out;
      EXPECT_FALSE(Exists(s.out + "/00F00001.REQ"));
    } else {
      EXPECT_EQ(ReadFile(s.xp + "/REQUEST.DAT"), c.listAfter);
      EXPECT_EQ(ReadFile(s.out + "/00F00001.REQ"), c.requests);
      EXPECT_EQ(Exists(s.out + "/00F00001.REQ"), !c.requests.empty());
    }
    EXPECT_EQ(ListDir(s.xp), (std::vector<std::string>{"02400001.BFG", "REQUEST.DAT", "XP.EXE", "XPOINT.CFG"}));
  }
}

// Bytes behind a ^Z are not read; a request there must not vanish when the list
// is rewritten.
TEST(BadInput, RequestBehindCtrlZIsNotLost) {
  Scene s;
  WriteFile(s.xp + "/REQUEST.DAT",
            "2:240/1\r\nA\r\n\r\n\x1a"
            "2:240/1\r\nB\r\n\r\n1:1/1\r\nC\r\n\r\n");
  RunResult r = s.Run();
  ExpectCleanEnd(r);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::string req = ReadFile(s.out + "/00F00001.REQ");
  std::string list = ReadFile(s.xp + "/REQUEST.DAT");
  EXPECT_TRUE(req.find("A\r\n") != std::string::npos || list.find("\r\nA\r\n") != std::string::npos);
  EXPECT_TRUE(req.find("B\r\n") != std::string::npos || list.find("\r\nB\r\n") != std::string::npos)
      << "list: " << list << " request file: " << req;
  EXPECT_NE(list.find("1:1/1\r\nC\r\n"), std::string::npos) << list;
}

TEST(BadInput, RequestListOfAMillionRecords) {
  Scene s;
  std::string list, others, wanted;
  list.reserve(20 * 1000 * 1000);
  int mine = 0;
  for (int i = 0; i < 1000000; ++i) {
    std::string n = std::to_string(i);
    if (i % 100 == 0) {
      list += "2:240/1\r\nF" + n + "\r\n\r\n";
      wanted += "F" + n + "\r\n";
      ++mine;
    } else {
      std::string rec = "1:1/" + std::to_string(i % 7) + "\r\nR" + n + "\r\nx\r\n";
      list += rec;
      others += rec + "\r\n";
    }
  }
  WriteFile(s.xp + "/REQUEST.DAT", list);
  RunOptions o = s.Options();
  o.timeoutSeconds = 240;
  RunResult r = RunRuvane(o);
  ExpectCleanEnd(r);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Erzeuge REQ-File ....... " + std::to_string(mine) + " Datei(en)"), std::string::npos);
  EXPECT_TRUE(ReadFile(s.out + "/00F00001.REQ") == wanted);
  EXPECT_TRUE(ReadFile(s.xp + "/REQUEST.DAT") == others);
}

// --- the command line --------------------------------------------------------------

TEST(BadInput, LongAndHighBitCommandLineWords) {
  Scene s;
  const std::string thousand(1000, 'A');
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"long address", {thousand}},
      {"long address and directories", {thousand, thousand, thousand}},
      {"long Crosspoint directory", {"2:240/1", s.xp + "/" + thousand, s.bt}},
      {"high bytes in the address", {"2:240/1\xff\xfe\x84", s.xp, s.bt}},
      {"high bytes in a directory", {"2:240/1", s.xp + "/\x84\x94\x81", s.bt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = s.Run(c.args);
    ExpectCleanEnd(r);
  }
  // A 1000-character Crosspoint directory is cut; the cut name is never used,
  // even where a file of that name exists.
  const std::string word = s.xp + "/" + thousand;
  WriteFile(word.substr(0, 255), "decoy");
  RunResult r = s.Run({"2:240/1", word, s.bt});
  ExpectFatal(r, "Crosspoint (XP.EXE) nicht gefunden.");

  // A directory whose name holds bytes above 127 works like any other (LC_ALL=C:
  // the bytes pass as they are).
  Scene u;
  const std::string odd = u.t / "x\x84p";
  ASSERT_EQ(rename(u.xp.c_str(), odd.c_str()), 0);
  RunResult ok = u.Run({"2:240/1", odd, u.bt});
  ExpectCleanEnd(ok);
  EXPECT_EQ(ok.exitCode, 0) << ok.out;
  EXPECT_NE(ok.out.find("Crosspoint-Pfad ........ " + odd), std::string::npos) << ok.out;
}

// --- two programs at once ------------------------------------------------------------

TEST(BadInput, TwoProgramsAtOnceLoseAndDuplicateNoRequest) {
  // The window is small: a few rounds give the race a fair chance.
  for (int round = 0; round < 10 && !::testing::Test::HasFailure(); ++round) {
    SCOPED_TRACE(round);
    Scene s;
    std::string list;
    for (int i = 0; i < 40; ++i) {
      list += "2:240/1\r\nA" + std::to_string(i) + " B" + std::to_string(i) + "\r\n\r\n";
      list += "1:1/1\r\nO" + std::to_string(i) + "\r\n\r\n";
    }
    WriteFile(s.xp + "/REQUEST.DAT", list);
    RunOptions o = s.Options();
    o.env["BI_SLEEP"] = "0.2";
    RunResult r1, r2;
    std::thread a([&] { r1 = RunRuvane(o); });
    std::thread b([&] { r2 = RunRuvane(o); });
    a.join();
    b.join();
    ExpectCleanEnd(r1);
    ExpectCleanEnd(r2);
    // The one that did not convert said so clearly, or found nothing left to do.
    for (const RunResult* r : {&r1, &r2}) {
      if (r->exitCode == 1) {
        EXPECT_NE(r->out.find("Fataler Fehler: "), std::string::npos) << r->out;
      }
    }

    std::map<std::string, int> seen;
    std::string req = ReadFile(s.out + "/00F00001.REQ");
    for (std::size_t p = 0, q; (q = req.find("\r\n", p)) != std::string::npos; p = q + 2) ++seen[req.substr(p, q - p)];
    std::string after = ReadFile(s.xp + "/REQUEST.DAT");
    for (int i = 0; i < 40; ++i) {
      std::string n = std::to_string(i);
      int inList = after.find("\r\nA" + n + " B" + n + "\r\n") != std::string::npos;
      EXPECT_EQ(seen["A" + n] + inList, 1) << "A" << n;
      EXPECT_EQ(seen["B" + n] + inList, 1) << "B" << n;
      EXPECT_NE(after.find("1:1/1\r\nO" + n + "\r\n"), std::string::npos) << "O" << n;
      EXPECT_EQ(seen["O" + n], 0);
    }
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "first program:\n" << r1.out << "\nsecond program:\n" << r2.out;
    }
  }
}

// --- paths longer than the text type holds --------------------------------------------

// A directory whose own path fits into 255 bytes but whose files' paths do not.
std::string DeepDir(const std::string& base, std::size_t length) {
  std::string d = base;
  while (d.size() + 60 < length) {
    d += "/" + std::string(50, 'd');
    MakeDir(d);
  }
  d += "/" + std::string(length - d.size() - 1, 'e');
  MakeDir(d);
  return d;
}

// A box line longer than 255 bytes is cut by the reader; a directory taken from
// it must not be used, even where a directory of the cut name exists.
TEST(BadInput, CutOutboundDirectoryIsNeverUsed) {
  for (bool withList : {false, true}) {
    SCOPED_TRACE(withList ? "with a request list" : "without a request list");
    Scene s;
    const std::string cutDir = DeepDir(s.t.path, 242);
    const std::string value = cutDir + std::string(60, 'z');
    WriteFile(s.BoxPath(), "BOXNAME=2:240/1\r\nPOINTNAME=5\r\nSYSOPINFILE=" + s.in + "\r\nSYSOPOUTFILE=" + value +
                               "\r\nREDIALMAX=1\r\n");
    const std::string list = "2:240/1\r\nFILES\r\n\r\n";
    if (withList) WriteFile(s.xp + "/REQUEST.DAT", list);
    RunResult r = s.Run();
    if (withList) {
      ExpectFatal(r,
                  "Datei 00F00001.REQ kann nicht ge\x94"
                  "ffnet werden.");
      EXPECT_EQ(ReadFile(s.xp + "/REQUEST.DAT"), list);
    } else {
      ExpectFatal(r, "Datei 00F00001.CLO kann nicht erzeugt werden.");
    }
    EXPECT_TRUE(ListDir(cutDir).empty());
    EXPECT_FALSE(Exists(s.log + "/runs"));
  }
}

// Flow-file lines name the full path of each outgoing file; a line that would be
// cut names another file (which the mailer would send and delete).
TEST(BadInput, FlowFileNeverHoldsACutPath) {
  Scene s;
  const std::string out = DeepDir(s.t.path, 242);
  WriteFile(out + "/0000FFFF.MO0", "bundle");
  WriteFile(out + "/A", "short");
  WriteFile(s.BoxPath(), "BOXNAME=2:240/1\r\nPOINTNAME=5\r\nSYSOPINFILE=" + s.in + "\r\nSYSOPOUTFILE=" + out +
                             "\r\nREDIALMAX=1\r\n");
  // The mailer removes only the flow file of the scene's own outbound, so this one stays.
  RunResult r = s.Run();
  ExpectCleanEnd(r);
  std::string flow = ReadFile(out + "/00F00001.CLO");
  std::vector<std::string> names = ListDir(out);
  for (std::size_t p = 0, q; (q = flow.find("\r\n", p)) != std::string::npos; p = q + 2) {
    std::string line = flow.substr(p, q - p);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line[0], '^');
    std::string path = line.substr(1);
    EXPECT_TRUE(path.rfind(out + "/", 0) == 0 &&
                std::count(names.begin(), names.end(), path.substr(out.size() + 1)) == 1)
        << "flow-file line names no outgoing file: " << line;
  }
  EXPECT_EQ(ReadFile(out + "/0000FFFF.MO0"), "bundle");
}

TEST(BadInput, LongFileDirectoryIsNeverUsedCut) {
  Scene s;
  const std::string files = DeepDir(s.t.path, 247);
  WriteFile(s.xp + "/XPOINT.CFG", "FILEDIR=" + files + "\r\n");
  WriteFile(s.in + "/NODEDIFF.ZIP", "zip");
  RunResult r = s.Run();
  ExpectCleanEnd(r);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Verschiebe NODEDIFF.ZIP... Fehler 206! Abgelegt in " + s.in + "/RUVANE.HLD/NODEDIFF.ZIP\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFile(s.in + "/RUVANE.HLD/NODEDIFF.ZIP"), "zip");
  EXPECT_TRUE(ListDir(files).empty());
}

}  // namespace
