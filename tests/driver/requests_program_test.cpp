// The request conversion seen from outside, through the built program: lists as
// Crosspoint writes them, a count beyond 16 bits, private and linked lists, and
// another program that writes the list while the conversion is between its read
// and its replace.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "driver/netcall_site.h"

namespace driver_tests {
namespace {

using testing_support::RunProgram;

const std::string kCrash = "\xAE" "crash" "\xAF";
const std::string kCloLine = "Erzeuge CLO-File ....... 0 Datei(en)\n";

std::string CountLine(long n) { return "Erzeuge REQ-File ....... " + std::to_string(n) + " Datei(en)\n"; }

// The list of the issue at hand: Crosspoint's own records of two to four lines.
const std::string kCrosspointList = "2:240/5\r\n" + kCrash + "\r\nFILES.ZIP NODEDIFF.A23/GEHEIM\r\n\r\n" +
                                    "2:2426/1000\r\n" + kCrash + "\r\nALLFILES.ZIP\r\n\r\n" +
                                    "2:240/5\r\n>DEFER.ZIP\r\n\r\n" + "2:999/9\r\nKEEP.ZIP\r\n\r\n";

// The line about a line of the list that is not taken as a request.
std::string Passed(const std::string& node, const std::string& text) {
  return "REQUEST.DAT, " + node + ": nicht als Request gelesen: " + text + "\n";
}

// A site of the server 2:240/5 that calls once.
struct RequestSite : Site {
  RequestSite() { box["REDIALMAX"] = "1"; }
  std::string List() const { return xp + "/REQUEST.DAT"; }
  std::string Req() const { return out + "/00F00005.REQ"; }
};

// What the program printed from the request line to the start of the calling.
std::string PreparationPart(const std::string& out) {
  std::size_t from = std::min(out.find("REQUEST.DAT, "), out.find("Erzeuge REQ-File"));
  std::size_t to = out.find(kStartLine);
  if (from == std::string::npos || to == std::string::npos || to < from) return "<not found in>" + out;
  return out.substr(from, to - from);
}

TEST(RequestProgram, CrosspointListsAndThePartsOwnForm) {
  struct Case {
    const char* name;
    std::string list;
    std::string requests;  // the request file afterwards ("" = none)
    int count;
    std::string listAfter;
    std::string passed = "";  // the lines about lines passed over
  } cases[] = {
      {"Crosspoint's records", kCrosspointList, "FILES.ZIP\r\nNODEDIFF.A23 !GEHEIM\r\nDEFER.ZIP\r\n", 3,
       "2:2426/1000\r\n" + kCrash + "\r\nALLFILES.ZIP\r\n\r\n2:999/9\r\nKEEP.ZIP\r\n\r\n"},
      {"records without requests between others",
       "1:1/1\r\nA.ZIP\r\n\r\n2:999/1\r\n\r\n2:240/5\r\n" + kCrash + "\r\n\r\n3:3/3\r\n" + kCrash +
           "\r\n\r\n2:240/5\r\nX.ZIP/pw\r\n\r\n4:4/4\r\nB.ZIP\r\n\r\n",
       "X.ZIP !pw\r\n", 1,
       "1:1/1\r\nA.ZIP\r\n\r\n2:999/1\r\n\r\n3:3/3\r\n" + kCrash + "\r\n\r\n4:4/4\r\nB.ZIP\r\n\r\n"},
      // What is no request stays in the list where it stood.
      {"records of three lines with a note in the third", "2:240/5\r\nA B/pw\r\nnotiz\r\n2:999/1\r\nC\r\nx\r\n",
       "A\r\nB !pw\r\n", 2, "notiz\r\n\r\n2:999/1\r\nC\r\nx\r\n\r\n",
       Passed("2:240/5", "notiz") + Passed("2:999/1", "x")},
      // Written by hand, one name a line: the first name is the request, the
      // others stay in the list.
      {"one name a line", "2:240/5\r\nA.ZIP\r\nB.ZIP\r\nC.ZIP\r\n", "A.ZIP\r\n", 1, "B.ZIP\r\nC.ZIP\r\n\r\n",
       Passed("2:240/5", "B.ZIP") + Passed("2:240/5", "C.ZIP")},
      {"a third line of blanks, and one with a control character",
       "2:240/5\r\nA\r\n   \r\n2:240/5\r\nB\r\nx\x1b[2Jy\r\n", "A\r\nB\r\n", 2, "x\x1b[2Jy\r\n\r\n",
       Passed("2:240/5", "x?[2Jy")},
      {"the three-line layout", "2:998/1\r\n\r\nX.ZIP\r\n2:240/5\r\nA.ZIP\r\n\r\n", "A.ZIP\r\n", 1,
       "2:998/1\r\n\r\nX.ZIP\r\n\r\n"},
      {"hand-written crash lines", "2:999/1\r\ncrash\r\nOTHER.ZIP\r\n\r\n2:240/5\r\nCrash\r\nA.ZIP\r\n\r\n",
       "A.ZIP\r\n", 1, "2:999/1\r\ncrash\r\nOTHER.ZIP\r\n\r\n"},
      {"lone LF line ends", "2:240/5\n" + kCrash + "\nA.ZIP\n\n2:999/1\ncrash\nOTHER.ZIP\n\n", "A.ZIP\r\n", 1,
       "2:999/1\r\ncrash\r\nOTHER.ZIP\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestSite s;
    WriteFile(s.List(), c.list);
    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(PreparationPart(r.out), c.passed + CountLine(c.count) + kCloLine);
    EXPECT_EQ(ReadFile(s.Req()), c.requests);
    EXPECT_EQ(ReadFile(s.List()), c.listAfter);
    EXPECT_EQ(ListDir(s.xp), (std::vector<std::string>{"02400005.BFG", "REQUEST.DAT", "XP.EXE", "XPOINT.CFG"}));
  }
}

// A box address with a domain: node lines with that domain or none are the
// server's, in the list and for AKAs alike; another domain is not.
TEST(RequestProgram, DomainsOnBothSides) {
  RequestSite s;
  s.box["BOXNAME"] = "2:240/5@fidonet";
  s.box["AKAS"] = "21:1/100.5@fsxnet";
  WriteFile(s.List(),
            "2:240/5@fidonet\r\nA.ZIP\r\n\r\n2:240/5\r\nB.ZIP\r\n\r\n2:240/5@othernet\r\nC.ZIP\r\n\r\n"
            "21:1/100@FSXNET\r\nD.ZIP\r\n\r\n21:1/100@fidonet\r\nE.ZIP\r\n\r\n");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(PreparationPart(r.out), CountLine(3) + kCloLine);
  EXPECT_EQ(ReadFile(s.Req()), "A.ZIP\r\nB.ZIP\r\nD.ZIP\r\n");
  EXPECT_EQ(ReadFile(s.List()), "2:240/5@othernet\r\nC.ZIP\r\n\r\n21:1/100@fidonet\r\nE.ZIP\r\n\r\n");
}

TEST(RequestProgram, CountBeyondSixteenBits) {
  RequestSite s;
  std::string before;
  for (int i = 0; i < 65535; ++i) before += "OLD" + std::to_string(i) + ".ZIP\r\n";
  WriteFile(s.Req(), before);
  WriteFile(s.List(), "2:240/5\r\nNEW.ZIP\r\n\r\n");
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(PreparationPart(r.out), CountLine(65536) + kCloLine);
  EXPECT_TRUE(ReadFile(s.Req()) == before + "NEW.ZIP\r\n");
  EXPECT_EQ(ReadFile(s.List()), "");
}

int ModeOf(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A read-only list, as a normal user keeps it: the request file that the first
// run leaves (the call failed) takes the next run's requests too.
TEST(RequestProgram, ReadOnlyListLeavesARequestFileTheNextRunAddsTo) {
  RequestSite s;
  WriteFile(s.List(), "2:240/5\r\nA.ZIP\r\n\r\n2:999/9\r\nKEEP.ZIP\r\n\r\n", 0444);
  RunResult r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(PreparationPart(r.out), CountLine(1) + kCloLine);
  EXPECT_EQ(ModeOf(s.List()), 0444);
  EXPECT_EQ(ModeOf(s.Req()), 0644);
  // Crosspoint writes the list anew for the next request.
  std::remove(s.List().c_str());
  WriteFile(s.List(), "2:240/5\r\nB.ZIP\r\n\r\n", 0444);
  r = s.Start();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(PreparationPart(r.out), CountLine(2) + kCloLine);
  EXPECT_EQ(ReadFile(s.Req()), "A.ZIP\r\nB.ZIP\r\n");
}

TEST(RequestProgram, PrivateListAndLinkedList) {
  {
    SCOPED_TRACE("a list of mode 0600");
    RequestSite s;
    WriteFile(s.List(), kCrosspointList, 0600);
    RunResult r = s.Start();
    EXPECT_EQ(PreparationPart(r.out), CountLine(3) + kCloLine);
    EXPECT_EQ(ModeOf(s.List()), 0600);
    EXPECT_EQ(ModeOf(s.Req()), 0600);
  }
  {
    SCOPED_TRACE("a list that is a link");
    RequestSite s;
    MakeDir(s.tmp / "lists");
    const std::string target = s.tmp / "lists/point.req";
    WriteFile(target, kCrosspointList, 0640);
    ASSERT_EQ(symlink("../lists/point.req", s.List().c_str()), 0);
    RunResult r = s.Start();
    EXPECT_EQ(PreparationPart(r.out), CountLine(3) + kCloLine);
    char buf[256];
    ssize_t n = readlink(s.List().c_str(), buf, sizeof buf);
    ASSERT_GT(n, 0) << "the link is gone";
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "../lists/point.req");
    EXPECT_EQ(ReadFile(target), "2:2426/1000\r\n" + kCrash + "\r\nALLFILES.ZIP\r\n\r\n2:999/9\r\nKEEP.ZIP\r\n\r\n");
    EXPECT_EQ(ModeOf(target), 0640);
    EXPECT_EQ(ModeOf(s.Req()), 0640);
    EXPECT_EQ(ListDir(s.tmp / "lists"), std::vector<std::string>{"point.req"});
    // A second run finds nothing more to request.
    r = s.Start();
    EXPECT_EQ(PreparationPart(r.out), CountLine(3) + kCloLine);
    EXPECT_EQ(ReadFile(s.Req()), "FILES.ZIP\r\nNODEDIFF.A23 !GEHEIM\r\nDEFER.ZIP\r\n");
  }
  {
    // On a UTF-8 locale a target in a folder whose name is no UTF-8 (a CP437
    // name) is rewritten where it is, not in a folder of the converted name.
    SCOPED_TRACE("a link into a folder with a name that is no UTF-8");
    RequestSite s;
    s.env["LC_ALL"] = "C.UTF-8";
    const std::string folder = s.tmp / "alt\x81";
    MakeDir(folder);
    const std::string target = folder + "/point.req";
    WriteFile(target, kCrosspointList, 0600);
    ASSERT_EQ(symlink(target.c_str(), s.List().c_str()), 0);
    RunResult r = s.Start();
    EXPECT_EQ(PreparationPart(r.out), CountLine(3) + kCloLine);
    EXPECT_EQ(ReadFile(target), "2:2426/1000\r\n" + kCrash + "\r\nALLFILES.ZIP\r\n\r\n2:999/9\r\nKEEP.ZIP\r\n\r\n");
    EXPECT_EQ(ListDir(folder), std::vector<std::string>{"point.req"});
    EXPECT_FALSE(Exists(s.tmp / "alt\xC3\xBC"));
  }
}

// ---------------------------------------------------------------------------
// Another program writes the list while the conversion runs. The program runs
// under strace, which stops it (SIGSTOP) right after chosen system calls on the
// list or the temporary list; the test writes meanwhile and lets it go on. No
// step depends on timing: every wait is for an event, with a generous limit.

bool HaveStrace() { return access("/usr/bin/strace", X_OK) == 0; }

using Clock = std::chrono::steady_clock;
constexpr auto kLimit = std::chrono::seconds(60);

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> found;
  DIR* d = opendir("/proc");
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile("/proc/" + name + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // ") S ppid ..."
    std::size_t ppidAt = stat.find(' ', close + 2);
    if (ppidAt == std::string::npos) continue;
    if (std::atol(stat.c_str() + ppidAt + 1) == parent) found.push_back(std::stoi(name));
  }
  closedir(d);
  return found;
}

// A run of the program under strace in a thread of its own.
struct TracedRun {
  std::string trace;
  RunResult result;
  std::atomic<bool> done{false};
  std::thread thread;
  pid_t program = 0;

  TracedRun(const RequestSite& s, const std::vector<std::string>& injections) : trace(s.tmp / "trace") {
    s.Install();
    RunOptions o;
    o.args = {"-qq", "-y", "-o", trace, "-P", s.List(), "-P", s.Req(), "-e", "trace=fsync,close"};
    for (const std::string& i : injections) o.args.insert(o.args.end(), {"-e", i});
    o.args.push_back("--");
    o.args.push_back(RUVANE_BINARY);
    o.args.insert(o.args.end(), s.args.begin(), s.args.end());
    o.cwd = s.tmp.path;
    o.env = s.env;
    o.env["RUVANE_HOME"] = s.home;
    o.env["STANDIN_LOG"] = s.log;
    o.env["ASAN_OPTIONS"] = "detect_leaks=0";  // LeakSanitizer cannot run under ptrace
    o.timeoutSeconds = 120;
    thread = std::thread([this, o] {
      result = RunProgram("/usr/bin/strace", o);
      done = true;
    });
  }
  ~TracedRun() {
    if (thread.joinable()) thread.join();
  }

  std::string Trace() const { return ReadFile(trace); }

  // Waits until the program has stopped for the nth time (from 1); false when
  // it ended first.
  bool WaitForStop(int n) {
    const auto deadline = Clock::now() + kLimit;
    while (Clock::now() < deadline) {
      if (Occurrences(Trace(), "--- stopped by SIGSTOP ---") >= n) return true;
      if (done) return Occurrences(Trace(), "--- stopped by SIGSTOP ---") >= n;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The system call after which the program made its nth stop, as strace shows
  // it ("fsync(3</.../00F00005.REQ>) = 0").
  std::string StoppedAfter(int n) const {
    const std::string t = Trace();
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
      at = t.find("--- stopped by SIGSTOP ---", i == 0 ? 0 : at + 1);
      if (at == std::string::npos) return "";
    }
    std::size_t line = t.rfind('\n', at - 1);
    while (line != std::string::npos && line > 0) {
      std::size_t prev = t.rfind('\n', line - 1);
      std::size_t start = prev == std::string::npos ? 0 : prev + 1;
      std::string l = t.substr(start, line - start);
      if (l.rfind("---", 0) != 0) return l;
      if (prev == std::string::npos) break;
      line = prev;
    }
    return "";
  }

  // Lets the program go on after its nth stop: SIGCONT, and again only when
  // strace has shown for a long while neither that it arrived nor a later stop.
  // A SIGCONT sent again while strace merely lags behind would let the program
  // go on from its next stop too, before the writer has had its turn there.
  void Continue(int n) {
    const auto deadline = Clock::now() + kLimit;
    while (Clock::now() < deadline && !done) {
      if (program == 0) {
        for (pid_t strace : ChildrenOf(getpid())) {
          std::vector<pid_t> kids = ChildrenOf(strace);
          if (!kids.empty()) program = kids.front();
        }
      }
      if (program == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      const int continued = Occurrences(Trace(), "--- SIGCONT");
      kill(program, SIGCONT);
      const auto again = Clock::now() + std::chrono::seconds(5);
      while (Clock::now() < again && !done) {
        const std::string t = Trace();
        if (Occurrences(t, "--- SIGCONT") > continued || Occurrences(t, "--- stopped by SIGSTOP ---") > n) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
};

// A program that writes the list while the conversion runs.
enum class Writer {
  Appends,   // appends without asking for the hold, as a plain ">>" does
  Replaces,  // writes a new list and renames it over the old one
  Waits,     // asks for the hold (a write lock) first and appends only with it
};

// The record that the writer adds at its nth turn: a request for this server
// and one for another.
std::string Late(int n) {
  const std::string k = std::to_string(n);
  return "2:240/5\r\nLATE" + k + ".ZIP\r\n\r\n1:1/1\r\n" + kCrash + "\r\nLATE" + k + ".OTH\r\n\r\n";
}

void AppendTo(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// Asks for a write lock on the list as it is now, as a program that honours the
// hold does; appends with it. False when the hold is refused.
bool AppendWithTheHold(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  bool got = fcntl(fd, F_OFD_SETLK, &lk) == 0;
  // The lock must be on the file that the name stands for now; one that was
  // replaced in between is no longer the list.
  struct stat held {}, named {};
  if (got && (fstat(fd, &held) != 0 || stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino)) got = false;
  if (got) got = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return got;
}

// The requests of a list read as Crosspoint reads it, by node line; a leading
// ">" of a request is dropped.
std::multimap<std::string, std::string> ListRequests(const std::string& list) {
  std::multimap<std::string, std::string> found;
  std::vector<std::string> lines = CrLfLines(list);
  std::size_t i = 0;
  while (i < lines.size()) {
    if (lines[i].empty()) {
      ++i;
      continue;
    }
    const std::string node = lines[i++];
    if (i < lines.size() && lines[i] == kCrash) ++i;
    if (i < lines.size() && !lines[i].empty()) {
      std::string words = lines[i++];
      for (std::size_t p = 0; p <= words.size();) {
        std::size_t q = words.find(' ', p);
        if (q == std::string::npos) q = words.size();
        std::string w = words.substr(p, q - p);
        if (!w.empty() && w[0] == '>') w.erase(0, 1);
        if (!w.empty()) found.emplace(w, node);
        p = q + 1;
      }
    }
  }
  return found;
}

// Every request, old or added by the writer, is in the list or in the request
// file exactly once; the other servers' requests are in the list.
void ExpectEachRequestOnce(const RequestSite& s, int lateRecords) {
  const std::multimap<std::string, std::string> inList = ListRequests(ReadFile(s.List()));
  std::map<std::string, int> inReq;
  for (const std::string& l : CrLfLines(ReadFile(s.Req()))) ++inReq[l];
  std::vector<std::pair<std::string, bool>> all = {{"FILES.ZIP", true},     {"NODEDIFF.A23/GEHEIM", true},
                                                   {"DEFER.ZIP", true},     {"ALLFILES.ZIP", false},
                                                   {"KEEP.ZIP", false}};
  for (int k = 1; k <= lateRecords; ++k) {
    all.emplace_back("LATE" + std::to_string(k) + ".ZIP", true);
    all.emplace_back("LATE" + std::to_string(k) + ".OTH", false);
  }
  for (const auto& [word, mine] : all) {
    std::string asRequest = word;
    if (std::size_t slash = asRequest.find('/'); slash != std::string::npos) asRequest.replace(slash, 1, " !");
    const int listed = static_cast<int>(inList.count(word));
    const int requested = inReq.count(asRequest) ? inReq.at(asRequest) : 0;
    EXPECT_EQ(listed + requested, 1) << word << ": " << listed << " in the list, " << requested
                                     << " in the request file";
    if (!mine) {
      EXPECT_EQ(requested, 0) << word;
    }
  }
  EXPECT_EQ(inReq.size() + inList.size(), all.size()) << "list:\n" << ReadFile(s.List()) << "\nrequests:\n"
                                                      << ReadFile(s.Req());
}

TEST(RequestProgram, AWriterDuringTheConversionLosesNothing) {
  if (!HaveStrace()) GTEST_SKIP() << "no strace";
  struct Case {
    const char* name;
    Writer writer;
    std::vector<std::string> injections;
    bool givesUp;  // the list keeps changing: the conversion leaves it as it is
  } cases[] = {
      {"a writer that appends without the hold", Writer::Appends, {"inject=fsync:signal=SIGSTOP:when=1"}, false},
      {"a writer that replaces the list", Writer::Replaces, {"inject=fsync:signal=SIGSTOP:when=1"}, false},
      {"a writer that waits for the hold",
       Writer::Waits,
       {"inject=fsync:signal=SIGSTOP:when=1+", "inject=close:signal=SIGSTOP:when=1+"},
       false},
      {"a writer that appends in every round", Writer::Appends, {"inject=fsync:signal=SIGSTOP:when=1+"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestSite s;
    WriteFile(s.List(), kCrosspointList);
    std::string expectedList = kCrosspointList;
    int late = 0;
    int heldAtSync = 0, syncStops = 0;
    {
      TracedRun run(s, c.injections);
      for (int stop = 1; run.WaitForStop(stop); ++stop) {
        ASSERT_LE(stop, 50) << "the program stops without end";
        const std::string call = run.StoppedAfter(stop);
        const bool atSync = call.rfind("fsync(", 0) == 0;
        switch (c.writer) {
          case Writer::Appends:
            AppendTo(s.List(), Late(++late));
            break;
          case Writer::Replaces: {
            const std::string next = s.xp + "/NEW.LST";
            WriteFile(next, ReadFile(s.List()) + Late(++late));
            ASSERT_EQ(rename(next.c_str(), s.List().c_str()), 0);
            break;
          }
          case Writer::Waits:
            // Between the read and the replace the hold is the conversion's;
            // wherever it is free, the record goes in.
            if (AppendWithTheHold(s.List(), Late(late + 1))) {
              ++late;
            } else if (atSync) {
              ++heldAtSync;
            }
            break;
        }
        if (atSync) ++syncStops;
        if (c.writer != Writer::Waits) expectedList += Late(late);
        run.Continue(stop);
      }
      run.thread.join();
      ASSERT_FALSE(run.result.timedOut);
      const std::string trace = run.Trace();
      EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
      ASSERT_GT(syncStops, 0) << "never stopped between the read and the replace\n" << trace;
      if (c.writer == Writer::Waits) {
        EXPECT_EQ(heldAtSync, syncStops) << "the hold was free between the read and the replace";
        EXPECT_GT(late, 0);
      }
      if (c.givesUp) {
        EXPECT_EQ(PreparationPart(run.result.out),
                  "Erzeuge REQ-File ....... Fehler 32, REQUEST.DAT bleibt unver\x84ndert\n" + kCloLine);
        EXPECT_GT(syncStops, 1);
        EXPECT_LE(syncStops, 10);
        EXPECT_EQ(ReadFile(s.List()), expectedList);
        EXPECT_FALSE(Exists(s.Req()));
      } else {
        const long requested = static_cast<long>(CrLfLines(ReadFile(s.Req())).size());
        EXPECT_EQ(PreparationPart(run.result.out), CountLine(requested) + kCloLine);
      }
    }
    ExpectEachRequestOnce(s, late);
    std::vector<std::string> names = ListDir(s.xp);
    EXPECT_EQ(names, (std::vector<std::string>{"02400005.BFG", "REQUEST.DAT", "XP.EXE", "XPOINT.CFG"}));
  }
}

// Killed between the request file's sync and the list's replacement, and at
// the replacement itself: after one more run every request stands once in the
// list or the request file, and nothing of the killed run's new list is left.
TEST(RequestProgram, KilledBeforeTheListIsReplacedDoublesNoRequest) {
  if (!HaveStrace()) GTEST_SKIP() << "no strace";
  struct Case {
    const char* name;
    std::vector<std::string> strace;
  } cases[] = {
      // Only calls on the request file and the list count.
      {"at the request file's sync", {"-P", "<req>", "-P", "<list>", "-e", "inject=fsync:signal=KILL:when=1"}},
      // The first rename of a run is the list's (the new list comes under its
      // own name, which no -P can name).
      {"at the rename over the list", {"-e", "inject=rename:signal=KILL:when=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestSite s;
    WriteFile(s.List(), kCrosspointList);
    s.Install();
    RunOptions o = s.Options();
    std::vector<std::string> a = {"-qq", "-y"};
    for (const std::string& w : c.strace) a.push_back(w == "<req>" ? s.Req() : w == "<list>" ? s.List() : w);
    a.insert(a.end(), {"--", RUVANE_BINARY});
    a.insert(a.end(), o.args.begin(), o.args.end());
    o.args = a;
    RunResult killed = RunProgram("/usr/bin/strace", o);
    ASSERT_FALSE(killed.timedOut);
    ASSERT_EQ(s.Attempts(), 0) << "the kill came too late\n" << killed.out << killed.err;
    EXPECT_EQ(CrLfLines(ReadFile(s.Req())).size(), 3u) << "the requests had not reached the request file";
    EXPECT_EQ(ReadFile(s.List()), kCrosspointList);

    RunResult r = s.Start();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(PreparationPart(r.out), CountLine(3) + kCloLine);
    ExpectEachRequestOnce(s, 0);
    EXPECT_EQ(ListDir(s.xp), (std::vector<std::string>{"02400005.BFG", "REQUEST.DAT", "XP.EXE", "XPOINT.CFG"}));
  }
}

}  // namespace
}  // namespace driver_tests
