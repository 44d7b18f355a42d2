// The file request conversion: selection, the request file, the rewritten list,
// the count line, and that no request is ever lost when something fails.

#include "mailer/requests.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mailer_fixture.h"

namespace {

using namespace mailer_test;

const char kBase[] = "00F00005";
const char kUnchanged[] = ", REQUEST.DAT bleibt unver\x84ndert\n";

std::string Passed(const std::string& node, const std::string& text) {
  return "REQUEST.DAT" + (node.empty() ? "" : ", " + node) + ": nicht als Request gelesen: " + text + "\n";
}

std::string CountLine(int n) {
  return "Erzeuge REQ-File ....... " + std::to_string(n) + " Datei(en)\n";
}

struct RequestsTest : ::testing::Test {
  TempDir dir;
  std::string xp;
  std::string out;
  BoxConfig cfg;
  void SetUp() override {
    xp = dir / "xp";
    out = dir / "out";
    MakeDir(xp);
    MakeDir(out);
    cfg.OutboundDir = out;
    cfg.Addresses = "2:240/5.7 2:2426/1.3";
  }
  std::string ListPath() { return xp + "/REQUEST.DAT"; }
  std::string ReqPath() { return out + "/" + kBase + ".REQ"; }
  std::string Convert() {
    return CaptureOutput([&] { ConvertFileRequests(kBase, cfg, xp); });
  }
};

TEST_F(RequestsTest, NoListDoesNothing) {
  EXPECT_EQ(Convert(), "");
  EXPECT_TRUE(ListDir(out).empty());
  EXPECT_TRUE(ListDir(xp).empty());
}

TEST_F(RequestsTest, ThreeRequestsOneWithPassword) {
  WriteFile(ListPath(),
            "2:240/5\r\nFILES NODELIST.Z99/geheim ALLFILES.ZIP\r\nnotiz\r\n"
            "2:999/1\r\nOTHER.ZIP\r\nx\r\n");
  EXPECT_EQ(Convert(), Passed("2:240/5", "notiz") + Passed("2:999/1", "x") + CountLine(3));
  EXPECT_EQ(ReadFile(ReqPath()), "FILES\r\nNODELIST.Z99 !geheim\r\nALLFILES.ZIP\r\n");
  // What is no request stays in the list where it stood.
  EXPECT_EQ(ReadFile(ListPath()), "notiz\r\n\r\n2:999/1\r\nOTHER.ZIP\r\nx\r\n\r\n");
  EXPECT_EQ(ListDir(xp), std::vector<std::string>{"REQUEST.DAT"});
}

TEST_F(RequestsTest, SlashesEverywhereBecomeBlankBang) {
  WriteFile(ListPath(), "2:240/5\r\nA/B/C /X\r\n\r\n");
  EXPECT_EQ(Convert(), CountLine(2));
  EXPECT_EQ(ReadFile(ReqPath()), "A !B !C\r\n !X\r\n");
}

TEST_F(RequestsTest, OtherServersOnlyLeavesNoRequestFile) {
  WriteFile(ListPath(), "2:999/1\r\nONE.ZIP TWO.ZIP\r\nthird\r\n1:1/1\r\nX\r\nkeep?\r\n");
  EXPECT_EQ(Convert(), Passed("2:999/1", "third") + Passed("1:1/1", "keep?") + CountLine(0));
  EXPECT_FALSE(Exists(ReqPath()));
  EXPECT_EQ(ReadFile(ListPath()), "2:999/1\r\nONE.ZIP TWO.ZIP\r\nthird\r\n\r\n1:1/1\r\nX\r\nkeep?\r\n\r\n");
}

TEST_F(RequestsTest, EmptyListLeavesAnEmptyList) {
  WriteFile(ListPath(), "");
  EXPECT_EQ(Convert(), CountLine(0));
  EXPECT_FALSE(Exists(ReqPath()));
  ASSERT_TRUE(Exists(ListPath()));
  EXPECT_EQ(ReadFile(ListPath()), "");
  EXPECT_EQ(ListDir(xp), std::vector<std::string>{"REQUEST.DAT"});
}

// The new requests follow what the request file holds; a torn last line gets
// its line end before anything follows it, a lone CR or LF counts as one.
TEST_F(RequestsTest, ExistingRequestFileIsAddedTo) {
  struct Case {
    const char* before;
    int count;
    const char* after;
  } cases[] = {
      {"OLD1\r\nOLD2 !pw\r\n", 3, "OLD1\r\nOLD2 !pw\r\nNEW.ZIP\r\n"},
      {"OLD1\r\nOLD2", 3, "OLD1\r\nOLD2\r\nNEW.ZIP\r\n"},
      {"OLD\r", 2, "OLD\rNEW.ZIP\r\n"},
      {"OLD\n", 2, "OLD\nNEW.ZIP\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    WriteFile(ReqPath(), c.before);
    WriteFile(ListPath(), "2:240/5\r\nNEW.ZIP\r\n\r\n");
    EXPECT_EQ(Convert(), CountLine(c.count));
    EXPECT_EQ(ReadFile(ReqPath()), c.after);
    EXPECT_EQ(ReadFile(ListPath()), "");
  }
}

TEST_F(RequestsTest, EmptyRequestLineDropsTheRecord) {
  WriteFile(ListPath(), "2:240/5\r\n\r\n\r\n2:999/1\r\nX\r\n\r\n");
  EXPECT_EQ(Convert(), CountLine(0));
  EXPECT_FALSE(Exists(ReqPath()));
  EXPECT_EQ(ReadFile(ListPath()), "2:999/1\r\nX\r\n\r\n");
}

// A record is for this server when one of the point's addresses is a point of
// its node; a domain on the node line must be the address's (none is FidoNet's).
TEST_F(RequestsTest, SelectionByAddress) {
  const char* plain = "2:240/5.7 2:2426/1.3 ";
  const char* domains = "2:240/5.7@fidonet 21:1/100.5@fsxnet ";
  struct Case {
    const char* addresses;
    const char* node;
    bool matches;
  } cases[] = {
      {plain, "2:240/5", true},            // own address
      {plain, "2:2426/1", true},           // an AKA
      {plain, "2:240/55", false},          // a longer node number
      {plain, "12:240/5", false},          // tail of a longer address
      {plain, " 2:240/5 ", true},          // blanks around a typed node line
      {plain, "2:240/5@fidonet", true},    // no domain is FidoNet
      {plain, "2:2426/1@FidoNet", true},   // domains in any case
      {plain, "2:240/5@othernet", false},  // another network
      {domains, "2:240/5", true},          // without a domain, any
      {domains, "2:240/5@fidonet", true},  // the box's domain
      {domains, "2:240/5@othernet", false},
      {domains, "21:1/100@fsxnet", true},  // an AKA in another domain
      {domains, "21:1/100", true},         // and without one
      {domains, "21:1/100@fidonet", false},
      {domains, "2:240/5@fsxnet", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.addresses) + " and node '" + c.node + "'");
    cfg.Addresses = c.addresses;
    const std::string list = std::string(c.node) + "\r\nFILE.ZIP\r\n\r\n";
    WriteFile(ListPath(), list);
    unlink(ReqPath().c_str());
    EXPECT_EQ(Convert(), CountLine(c.matches ? 1 : 0));
    EXPECT_EQ(ReadFile(ListPath()), c.matches ? "" : list);
    EXPECT_EQ(Exists(ReqPath()), c.matches);
  }
}

// A line that is no node address begins no record: it stays in the list, and
// so does what follows it up to the next node line.
TEST_F(RequestsTest, LineThatIsNoNodeAddressBeginsNoRecord) {
  for (const char* line : {"2:240/5.7", "2:240", "2:240/5@", "Hallo"}) {
    SCOPED_TRACE(line);
    unlink(ReqPath().c_str());
    const std::string list = std::string(line) + "\r\nFILE.ZIP\r\n\r\n";
    WriteFile(ListPath(), list);
    EXPECT_EQ(Convert(), Passed("", line) + Passed("", "FILE.ZIP") + CountLine(0));
    EXPECT_EQ(ReadFile(ListPath()), list);
    EXPECT_FALSE(Exists(ReqPath()));
  }
}

TEST_F(RequestsTest, RecordCutShortByTheEndOfTheList) {
  WriteFile(ListPath(), "2:999/1\r\nX\r\n\r\n2:998/1\r\nY");
  EXPECT_EQ(Convert(), CountLine(0));
  EXPECT_EQ(ReadFile(ListPath()), "2:999/1\r\nX\r\n\r\n2:998/1\r\nY\r\n\r\n");
}

TEST_F(RequestsTest, LeftoverTemporaryListStaysUntouched) {
  WriteFile(xp + "/REQUEST.TMP", "leftover");
  WriteFile(ListPath(), "2:240/5\r\nA.ZIP\r\n\r\n2:999/1\r\nB.ZIP\r\n\r\n");
  EXPECT_EQ(Convert(), CountLine(1));
  EXPECT_EQ(ReadFile(xp + "/REQUEST.TMP"), "leftover");
  EXPECT_EQ(ReadFile(ListPath()), "2:999/1\r\nB.ZIP\r\n\r\n");
  EXPECT_EQ(ListDir(xp), (std::vector<std::string>{"REQUEST.DAT", "REQUEST.TMP"}));
}

// A run killed after the requests reached the request file and before the new
// list took the old one's place leaves them in both. Each line that the request
// file held before a run covers one appearance of its request in the list;
// everything else is written as the list has it, a request named twice twice.
// So a second run over the same list, as after such a kill, appends nothing.
TEST_F(RequestsTest, RequestLineTheFileHeldIsNotAppendedAgain) {
  const std::string list = "2:240/5\r\nA.ZIP B.ZIP/pw A.ZIP\r\n\r\n2:999/1\r\nO.ZIP/x\r\n\r\n";
  struct Case {
    const char* name;
    std::string before;  // the request file before the run
    std::string after;
    int count;
  } cases[] = {
      {"all of them there (killed before the rename)", "OLD\r\nA.ZIP\r\nB.ZIP !pw\r\nA.ZIP\r\n",
       "OLD\r\nA.ZIP\r\nB.ZIP !pw\r\nA.ZIP\r\n", 4},
      {"a line held once covers one of two", "OLD\r\nA.ZIP\r\n", "OLD\r\nA.ZIP\r\nB.ZIP !pw\r\nA.ZIP\r\n", 4},
      {"a line held twice covers both", "A.ZIP\r\nA.ZIP\r\n", "A.ZIP\r\nA.ZIP\r\nB.ZIP !pw\r\n", 3},
      {"none there: a word twice in the list is requested twice", "OLD\r\n",
       "OLD\r\nA.ZIP\r\nB.ZIP !pw\r\nA.ZIP\r\n", 4},
      {"another password or case is another request", "b.zip !pw\r\nB.ZIP !PW\r\n",
       "b.zip !pw\r\nB.ZIP !PW\r\nA.ZIP\r\nB.ZIP !pw\r\nA.ZIP\r\n", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(ListPath(), list);
    WriteFile(ReqPath(), c.before);
    EXPECT_EQ(Convert(), CountLine(c.count));
    EXPECT_EQ(ReadFile(ReqPath()), c.after);
    EXPECT_EQ(ReadFile(ListPath()), "2:999/1\r\nO.ZIP/x\r\n\r\n");
    // The old list back, as a kill before its replacement leaves it.
    WriteFile(ListPath(), list);
    EXPECT_EQ(Convert(), CountLine(c.count));
    EXPECT_EQ(ReadFile(ReqPath()), c.after);
  }
}

// A ^Z ends a request file for the line reader (and for a peer that reads it
// so): nothing is appended behind one, where it would never be asked for, nor
// seen by the next run, which after a kill would append it a second time.
TEST_F(RequestsTest, RequestFileEndedByCtrlZIsNotAppendedTo) {
  const std::string list = "2:240/5\r\nA.ZIP\r\n\r\n2:999/1\r\nO.ZIP\r\n\r\n";
  for (const std::string& before : {std::string("OLD\r\n\x1a"), std::string("OLD\r\n\x1a" "A.ZIP\r\n"),
                                   std::string("\x1a")}) {
    SCOPED_TRACE(before);
    WriteFile(ReqPath(), before);
    WriteFile(ListPath(), list);
    EXPECT_EQ(Convert(), std::string("Erzeuge REQ-File ....... Fehler 13") + kUnchanged);
    EXPECT_EQ(ReadFile(ReqPath()), before);
    EXPECT_EQ(ReadFile(ListPath()), list);
  }
}

// The new list is made under a name of its own beside the list; one that a
// killed run left (with other servers' request passwords) is removed, a
// REQUEST.TMP (which another program may have made) is not.
TEST_F(RequestsTest, NewListLeftByAKilledRunIsRemoved) {
  WriteFile(xp + "/.REQUEST.DAT.k1lled", "2:999/1\r\nO.ZIP/x\r\n\r\n", 0600);
  WriteFile(xp + "/REQUEST.TMP", "leftover");
  WriteFile(ListPath(), "2:240/5\r\nA.ZIP\r\n\r\n2:999/1\r\nO.ZIP/x\r\n\r\n");
  EXPECT_EQ(Convert(), CountLine(1));
  EXPECT_EQ(ReadFile(ListPath()), "2:999/1\r\nO.ZIP/x\r\n\r\n");
  EXPECT_EQ(ListDir(xp), (std::vector<std::string>{"REQUEST.DAT", "REQUEST.TMP"}));
}

TEST_F(RequestsTest, OverlongLineUndoesEverything) {
  struct Case {
    std::string list;
  } cases[] = {
      {"2:240/5\r\nA.ZIP\r\n\r\n2:999/1\r\n" + std::string(300, 'R') + "\r\n\r\n"},
      {"2:240/5\r\nA.ZIP\r\n\r\n" + std::string(256, 'N') + "\r\nB\r\n\r\n"},
      // A request that grows beyond a line when "/" becomes " !".
      {"2:240/5\r\n" + std::string(250, 'F') + "/pass/x\r\n\r\n"},
      // A line that stays in the list must stay whole, wherever it stands.
      {"2:999/1\r\nB\r\n" + std::string(400, 'T') + "\r\n2:240/5\r\nA\r\n\r\n"},
      {"2:240/5\r\nA\r\n" + std::string(400, 'T') + "\r\n"},
  };
  for (const auto& c : cases) {
    WriteFile(ReqPath(), "OLD\r\n");
    WriteFile(ListPath(), c.list);
    EXPECT_EQ(Convert(), std::string("Erzeuge REQ-File ....... Zeile zu lang") + kUnchanged);
    EXPECT_EQ(ReadFile(ListPath()), c.list);
    EXPECT_EQ(ReadFile(ReqPath()), "OLD\r\n");
    EXPECT_EQ(ListDir(xp), std::vector<std::string>{"REQUEST.DAT"});
  }
}

TEST_F(RequestsTest, OverlongLineUndoRemovesARequestFileItCreated) {
  const std::string list = "2:240/5\r\nA.ZIP\r\n\r\n2:240/5\r\n" + std::string(300, 'R') + "\r\n\r\n";
  WriteFile(ListPath(), list);
  EXPECT_EQ(Convert(), std::string("Erzeuge REQ-File ....... Zeile zu lang") + kUnchanged);
  EXPECT_FALSE(Exists(ReqPath()));
  EXPECT_EQ(ReadFile(ListPath()), list);
}

TEST_F(RequestsTest, RequestFileThatCannotBeOpenedIsFatal) {
  const std::string list = "2:240/5\r\nA.ZIP\r\n\r\n";
  WriteFile(ListPath(), list);
  cfg.OutboundDir = out + "/missing";
  const std::string printed = dir / "printed.txt";
  EXPECT_EXIT(
      {
        NoKeyboard();
        OutputTo(printed);
        ConvertFileRequests(kBase, cfg, xp);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_NE(ReadFile(printed).find(
                "Fataler Fehler: Datei 00F00005.REQ kann nicht ge\x94" "ffnet werden. <Taste>"),
            std::string::npos)
      << ReadFile(printed);
  EXPECT_EQ(ReadFile(ListPath()), list);
}

TEST_F(RequestsTest, TemporaryListThatCannotBeCreatedIsFatal) {
  const std::string list = "2:240/5\r\nA.ZIP\r\n\r\n";
  WriteFile(ListPath(), list);
  WriteFile(ReqPath(), "OLD\r\n");
  const std::string printed = dir / "printed.txt";
  // A directory with read but no write permission: the list can be read, no
  // file can be created beside it. Root ignores permissions, so the child drops
  // them first where it can.
  chmod(xp.c_str(), 0555);
  EXPECT_EXIT(
      {
        NoKeyboard();
        OutputTo(printed);
        if (geteuid() == 0) {
          chmod(printed.c_str(), 0666);
          chmod(out.c_str(), 0777);
          chmod(ReqPath().c_str(), 0666);
          chmod(dir.path.c_str(), 0755);
          if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        }
        ConvertFileRequests(kBase, cfg, xp);
      },
      ::testing::ExitedWithCode(1), "");
  chmod(xp.c_str(), 0755);
  EXPECT_NE(ReadFile(printed).find(
                "Fataler Fehler: Datei REQUEST.TMP kann nicht erzeugt werden. <Taste>"),
            std::string::npos)
      << ReadFile(printed);
  EXPECT_EQ(ReadFile(ListPath()), list);
  EXPECT_EQ(ReadFile(ReqPath()), "OLD\r\n");
  EXPECT_EQ(ListDir(xp), std::vector<std::string>{"REQUEST.DAT"});
}

// ---------------------------------------------------------------------------
// Lists as Crosspoint writes them: a record is the node line, the crash mark
// when a direct call is pending, the request line when there are requests
// (">" before requests kept back from an earlier call), and an empty line.

const std::string kCrash = "\xAE" "crash" "\xAF";

TEST_F(RequestsTest, CrosspointListForms) {
  struct Case {
    const char* name;
    std::string list;
    std::string requests;  // the request file afterwards ("" = none)
    int count;
    std::string listAfter;
  } cases[] = {
      {"records of two, three and four lines",
       "2:240/5\r\n" + kCrash + "\r\nFILES.ZIP NODEDIFF.A23/GEHEIM\r\n\r\n"
       "2:2426/1000\r\n" + kCrash + "\r\nALLFILES.ZIP\r\n\r\n"
       "2:240/5\r\n>DEFER.ZIP\r\n\r\n"
       "2:999/9\r\nKEEP.ZIP\r\n\r\n",
       "FILES.ZIP\r\nNODEDIFF.A23 !GEHEIM\r\nDEFER.ZIP\r\n", 3,
       "2:2426/1000\r\n" + kCrash + "\r\nALLFILES.ZIP\r\n\r\n2:999/9\r\nKEEP.ZIP\r\n\r\n"},
      {"records without requests between others",
       "1:1/1\r\nA.ZIP\r\n\r\n2:999/1\r\n\r\n2:240/5\r\n" + kCrash + "\r\n\r\n3:3/3\r\n" + kCrash +
       "\r\n\r\n2:240/5\r\n\r\n4:4/4\r\nB.ZIP\r\n\r\n2:240/5\r\nX.ZIP\r\n\r\n",
       "X.ZIP\r\n", 1,
       "1:1/1\r\nA.ZIP\r\n\r\n2:999/1\r\n\r\n3:3/3\r\n" + kCrash + "\r\n\r\n4:4/4\r\nB.ZIP\r\n\r\n"},
      {"a leading > on the line and on words",
       "2:240/5\r\n>A.ZIP >B.ZIP/pw C>D.ZIP\r\n\r\n1:1/1\r\n>KEPT.ZIP\r\n\r\n",
       "A.ZIP\r\nB.ZIP !pw\r\nC>D.ZIP\r\n", 3, "1:1/1\r\n>KEPT.ZIP\r\n\r\n"},
      {"the crash mark in any case and with blanks, kept as it stood",
       "2:240/5\r\n\xAE" "Crash\xAF\r\nA\r\n\r\n1:1/1\r\n" + kCrash + " \r\n\r\n",
       "A\r\n", 1, "1:1/1\r\n" + kCrash + " \r\n\r\n"},
      {"empty lines between records and at the end",
       "\r\n\r\n1:1/1\r\nA\r\n\r\n\r\n\r\n2:240/5\r\nB\r\n\r\n\r\n", "B\r\n", 1, "1:1/1\r\nA\r\n\r\n"},
      {"last record cut short after its crash mark",
       "2:240/5\r\nA\r\n\r\n1:1/1\r\n" + kCrash, "A\r\n", 1, "1:1/1\r\n" + kCrash + "\r\n\r\n"},
      {"lone CR line ends", "2:240/5\r" + kCrash + "\rA B\r\r1:1/1\r" + kCrash + "\rC\r\r", "A\r\nB\r\n", 2,
       "1:1/1\r\n" + kCrash + "\r\nC\r\n\r\n"},
      {"lone LF line ends", "2:240/5\n" + kCrash + "\nA B\n\n1:1/1\n" + kCrash + "\nC\n\n", "A\r\nB\r\n", 2,
       "1:1/1\r\n" + kCrash + "\r\nC\r\n\r\n"},
      {"two blanks in a row name no request", "2:240/5\r\n  A  B \r\n\r\n", "A\r\nB\r\n", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(ReqPath().c_str());
    WriteFile(ListPath(), c.list);
    EXPECT_EQ(Convert(), CountLine(c.count));
    EXPECT_EQ(ReadFile(ReqPath()), c.requests);
    EXPECT_EQ(Exists(ReqPath()), !c.requests.empty());
    EXPECT_EQ(ReadFile(ListPath()), c.listAfter);
    EXPECT_EQ(ListDir(xp), std::vector<std::string>{"REQUEST.DAT"});
    // The list written back reads the same once more: nothing is taken from it.
    Convert();
    EXPECT_EQ(ReadFile(ListPath()), c.listAfter);
  }
}

// Lists not as Crosspoint writes them: every line is requested or stays in the
// list where it stood, named on the console when it holds text.
TEST_F(RequestsTest, HandWrittenListForms) {
  struct Case {
    const char* name;
    std::string list;
    std::string requests;
    std::string printed;  // the lines before the count
    std::string listAfter;
  } cases[] = {
      {"three-line layout", "2:998/1\r\n\r\nX.ZIP\r\n2:240/5\r\nA.ZIP\r\n\r\n", "A.ZIP\r\n", "",
       "2:998/1\r\n\r\nX.ZIP\r\n\r\n"},
      {"another node's hand-written crash line stays verbatim",
       "2:999/1\r\ncrash\r\nOTHER.ZIP\r\n\r\n2:240/5\r\nA.ZIP\r\n\r\n", "A.ZIP\r\n", "",
       "2:999/1\r\ncrash\r\nOTHER.ZIP\r\n\r\n"},
      {"this server's hand-written crash line is no request", "2:240/5\r\nCRASH\r\nA.ZIP\r\n\r\n", "A.ZIP\r\n",
       "", ""},
      {"a crash line further down stays", "2:240/5\r\n\r\ncrash\r\nA.ZIP\r\n", "A.ZIP\r\n",
       Passed("2:240/5", "crash"), "crash\r\n\r\n"},
      {"one name a line: the first is the request, the others stay",
       "2:240/5\r\nA.ZIP\r\nB.ZIP\r\nC.ZIP\r\n\r\n1:1/1\r\nD.ZIP\r\n", "A.ZIP\r\n",
       Passed("2:240/5", "B.ZIP") + Passed("2:240/5", "C.ZIP"), "B.ZIP\r\nC.ZIP\r\n\r\n1:1/1\r\nD.ZIP\r\n\r\n"},
      {"text before the first node line", "Meine Requests\r\n\r\n2:240/5\r\nA.ZIP\r\n", "A.ZIP\r\n",
       Passed("", "Meine Requests"), "Meine Requests\r\n\r\n"},
      {"a node line with a point begins no record", "2:240/5.7\r\nA.ZIP\r\n\r\n", "",
       Passed("", "2:240/5.7") + Passed("", "A.ZIP"), "2:240/5.7\r\nA.ZIP\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(ReqPath().c_str());
    WriteFile(ListPath(), c.list);
    int count = 0;
    for (std::size_t at = c.requests.find("\r\n"); at != std::string::npos; at = c.requests.find("\r\n", at + 2)) ++count;
    EXPECT_EQ(Convert(), c.printed + CountLine(count));
    EXPECT_EQ(ReadFile(ReqPath()), c.requests);
    EXPECT_EQ(ReadFile(ListPath()), c.listAfter);
    // The list written back reads the same once more: nothing is taken from it.
    unlink(ReqPath().c_str());
    Convert();
    EXPECT_EQ(ReadFile(ListPath()), c.listAfter);
    EXPECT_FALSE(Exists(ReqPath()));
  }
}

// The count covers every line of the request file; a count that wrapped at 16
// bits would show a negative number, or 0 and delete a full request file.
TEST_F(RequestsTest, CountBeyondSixteenBits) {
  for (int old : {32767, 65535}) {
    SCOPED_TRACE(old);
    std::string before;
    for (int i = 0; i < old; ++i) before += "R" + std::to_string(i) + "\r\n";
    WriteFile(ReqPath(), before);
    WriteFile(ListPath(), "2:240/5\r\nNEW.ZIP\r\n\r\n");
    EXPECT_EQ(Convert(), CountLine(old + 1));
    EXPECT_TRUE(ReadFile(ReqPath()) == before + "NEW.ZIP\r\n");
    EXPECT_EQ(ReadFile(ListPath()), "");
  }
}

// ---------------------------------------------------------------------------
// The list and the request file hold request passwords.

struct Umask {
  explicit Umask(mode_t m) : saved(umask(m)) {}
  ~Umask() { umask(saved); }
  mode_t saved;
};

TEST_F(RequestsTest, NewListKeepsTheModeAndNewRequestFileGetsIt) {
  struct Case {
    int listMode;
    mode_t mask;
  } cases[] = {{0600, 000}, {0600, 022}, {0640, 000}, {0644, 077}, {0400, 022}};
  for (const auto& c : cases) {
    SCOPED_TRACE("list " + std::to_string(c.listMode) + " umask " + std::to_string(c.mask));
    Umask mask(c.mask);
    // A read-only file cannot be written over by a normal user: made anew.
    unlink(ReqPath().c_str());
    unlink(ListPath().c_str());
    WriteFile(ListPath(), "2:240/5\r\nA.ZIP/pw\r\n\r\n1:1/1\r\nB.ZIP/pw\r\n\r\n", c.listMode);
    EXPECT_EQ(Convert(), CountLine(1));
    EXPECT_EQ(FileMode(ListPath()), c.listMode);
    // The list's permissions and its owner's write bit: a read-only list
    // gives a request file that the next run can still append to.
    EXPECT_EQ(FileMode(ReqPath()), c.listMode | 0200);
    EXPECT_EQ(ReadFile(ListPath()), "1:1/1\r\nB.ZIP/pw\r\n\r\n");
    // A second run appends to it, as after a failed call.
    unlink(ListPath().c_str());
    WriteFile(ListPath(), "2:240/5\r\nC.ZIP\r\n\r\n", c.listMode);
    EXPECT_EQ(Convert(), CountLine(2));
    EXPECT_EQ(ReadFile(ReqPath()), "A.ZIP !pw\r\nC.ZIP\r\n");
  }
  // A request file that was there before keeps its own mode.
  unlink(ReqPath().c_str());
  unlink(ListPath().c_str());
  WriteFile(ReqPath(), "OLD\r\n", 0640);
  WriteFile(ListPath(), "2:240/5\r\nA.ZIP\r\n\r\n", 0600);
  Convert();
  EXPECT_EQ(FileMode(ReqPath()), 0640);
}

// A request file of the user's own that its owner may not write (left by an
// earlier version from a read-only list) gets the owner's write bit back
// instead of stopping every run.
TEST_F(RequestsTest, ReadOnlyRequestFileOfTheUserGetsItsWriteBit) {
  for (int mode : {0400, 0444, 0440, 0000, 0200}) {
    SCOPED_TRACE(mode);
    unlink(ReqPath().c_str());
    WriteFile(ReqPath(), "OLD\r\n", 0600);
    ASSERT_EQ(chmod(ReqPath().c_str(), static_cast<mode_t>(mode)), 0);
    unlink(ListPath().c_str());
    WriteFile(ListPath(), "2:240/5\r\nA.ZIP\r\n\r\n", 0400);
    EXPECT_EQ(Convert(), CountLine(2));
    EXPECT_EQ(ReadFile(ReqPath()), "OLD\r\nA.ZIP\r\n");
    // The owner reads it too, to count what it holds.
    EXPECT_EQ(FileMode(ReqPath()), mode | 0600);
  }
}

bool IsRoot() { return geteuid() == 0; }

struct Owner {
  uid_t uid = 0;
  gid_t gid = 0;
};

Owner OwnerOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return {st.st_uid, st.st_gid};
}

TEST_F(RequestsTest, NewListKeepsOwnerAndGroup) {
  if (!IsRoot()) GTEST_SKIP() << "only root may give a file to another owner";
  WriteFile(ListPath(), "2:240/5\r\nA.ZIP/pw\r\n\r\n1:1/1\r\nB\r\n\r\n", 0640);
  ASSERT_EQ(chown(ListPath().c_str(), 65534, 65533), 0);
  EXPECT_EQ(Convert(), CountLine(1));
  EXPECT_EQ(OwnerOf(ListPath()).uid, 65534u);
  EXPECT_EQ(OwnerOf(ListPath()).gid, 65533u);
  EXPECT_EQ(FileMode(ListPath()), 0640);
  EXPECT_EQ(OwnerOf(ReqPath()).uid, 65534u);
  EXPECT_EQ(FileMode(ReqPath()), 0640);
}

// A program that may not give the new list the old one's group gives it no
// group permissions either: its own group is not the one the list was meant for.
TEST_F(RequestsTest, GroupThatCannotBeGivenGetsNoPermissions) {
  if (!IsRoot()) GTEST_SKIP() << "needs a second user";
  WriteFile(ListPath(), "2:240/5\r\nA.ZIP/pw\r\n\r\n1:1/1\r\nB/pw\r\n\r\n", 0664);
  ASSERT_EQ(chown(ListPath().c_str(), 65534, 0), 0);
  chmod(xp.c_str(), 0777);
  chmod(out.c_str(), 0777);
  chmod(dir.path.c_str(), 0755);
  ChildResult r = RunInChild(-1, [&] {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    ConvertFileRequests(kBase, cfg, xp);
  });
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, CountLine(1));
  EXPECT_EQ(ReadFile(ListPath()), "1:1/1\r\nB/pw\r\n\r\n");
  EXPECT_EQ(OwnerOf(ListPath()).uid, 65534u);
  EXPECT_EQ(OwnerOf(ListPath()).gid, 65534u);
  EXPECT_EQ(FileMode(ListPath()), 0604);
  EXPECT_EQ(FileMode(ReqPath()), 0604);
}

TEST_F(RequestsTest, LinkedListIsRewrittenWhereTheLinkLeads) {
  const std::string lists = dir / "lists";
  MakeDir(lists);
  MakeDir(dir / "more");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it says
    std::string target;
  } cases[] = {
      {"relative link", {{ListPath(), "../lists/req.lst"}}, lists + "/req.lst"},
      {"absolute link", {{ListPath(), lists + "/req.lst"}}, lists + "/req.lst"},
      {"link to a link", {{ListPath(), dir / "more/hop"}, {dir / "more/hop", "../lists/req.lst"}},
       lists + "/req.lst"},
      {"link beside the list", {{ListPath(), "XP.REQ"}}, xp + "/XP.REQ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [link, to] : c.links) {
      unlink(link.c_str());
      ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0);
    }
    unlink(ReqPath().c_str());
    WriteFile(c.target, "2:240/5\r\nA.ZIP/pw\r\n\r\n1:1/1\r\nB.ZIP/pw\r\n\r\n", 0600);
    EXPECT_EQ(Convert(), CountLine(1));
    for (const auto& [link, to] : c.links) {
      char buf[512];
      ssize_t n = readlink(link.c_str(), buf, sizeof buf);
      ASSERT_GT(n, 0) << link << " is no link any more";
      EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), to);
    }
    EXPECT_EQ(ReadFile(c.target), "1:1/1\r\nB.ZIP/pw\r\n\r\n");
    EXPECT_EQ(FileMode(c.target), 0600);
    EXPECT_EQ(FileMode(ReqPath()), 0600);
    EXPECT_EQ(ReadFile(ReqPath()), "A.ZIP !pw\r\n");
    // Run again: the requests that went are not requested a second time.
    EXPECT_EQ(Convert(), CountLine(1));
    EXPECT_EQ(ReadFile(ReqPath()), "A.ZIP !pw\r\n");
    for (const std::string& d : {xp, lists, dir / "more"}) {
      for (const std::string& n : ListDir(d)) EXPECT_EQ(n.find("REQUEST.T"), std::string::npos) << d << "/" << n;
    }
    for (const auto& [link, to] : c.links) unlink(link.c_str());
    unlink(c.target.c_str());
  }
}

TEST_F(RequestsTest, LinkedListWithALeftoverTemporaryListBesideItsTarget) {
  const std::string lists = dir / "lists";
  MakeDir(lists);
  WriteFile(lists + "/REQUEST.TMP", "leftover");
  WriteFile(lists + "/req.lst", "2:240/5\r\nA\r\n\r\n1:1/1\r\nB\r\n\r\n");
  ASSERT_EQ(symlink("../lists/req.lst", ListPath().c_str()), 0);
  EXPECT_EQ(Convert(), CountLine(1));
  EXPECT_EQ(ReadFile(lists + "/req.lst"), "1:1/1\r\nB\r\n\r\n");
  EXPECT_EQ(ReadFile(lists + "/REQUEST.TMP"), "leftover");
  EXPECT_EQ(ListDir(lists), (std::vector<std::string>{"REQUEST.TMP", "req.lst"}));
}

TEST_F(RequestsTest, DanglingLinkIsNoList) {
  ASSERT_EQ(symlink("nowhere", ListPath().c_str()), 0);
  EXPECT_EQ(Convert(), "");
  EXPECT_TRUE(ListDir(out).empty());
  EXPECT_EQ(ListDir(xp), std::vector<std::string>{"REQUEST.DAT"});
}

// ---------------------------------------------------------------------------
// A full disk at every byte: the file-size limit of a child process is swept
// over every count from 0 to beyond what a complete conversion writes.

using Request = std::pair<std::string, std::string>;  // node line, request word

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

struct FullDiskCase {
  const char* name;
  std::string requestFile;  // "" = none before the run
};

TEST_F(RequestsTest, FullDiskAtEveryByteLosesNothing) {
  std::string list;
  for (int i = 0; i < 6; ++i) {
    list += (i % 2 ? "2:999/" : "2:240/5") + std::string(i % 2 ? std::to_string(i) : "") + "\r\n";
    list += "F" + std::to_string(i) + "A.ZIP F" + std::to_string(i) + "B.LZH/pw\r\n\r\n";
  }
  const FullDiskCase cases[] = {{"no request file", ""},
                                {"two old requests", "OLD1\r\nOLD2 !x\r\n"},
                                {"torn old request", "OLD1\r\nOL"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result of a clean run.
    unlink(ReqPath().c_str());
    if (!c.requestFile.empty()) WriteFile(ReqPath(), c.requestFile);
    WriteFile(ListPath(), list);
    Convert();
    const std::string doneList = ReadFile(ListPath());
    const std::string doneReq = ReadFile(ReqPath());
    ASSERT_FALSE(doneReq.empty());
    const long full = static_cast<long>(std::max(doneList.size(), doneReq.size()));

    for (long limit = 0; limit <= full + 1; ++limit) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      unlink(ReqPath().c_str());
      if (!c.requestFile.empty()) WriteFile(ReqPath(), c.requestFile);
      WriteFile(ListPath(), list);
      ChildResult r = RunInChild(limit, [&] { ConvertFileRequests(kBase, cfg, xp); });
      ASSERT_TRUE(WIFEXITED(r.status));
      ASSERT_EQ(WEXITSTATUS(r.status), 0);
      ASSERT_EQ(ListDir(xp), std::vector<std::string>{"REQUEST.DAT"});
      const std::string nowList = ReadFile(ListPath());
      const std::string nowReq = ReadFile(ReqPath());
      const bool done = nowList == doneList && nowReq == doneReq;
      const bool undone =
          nowList == list && nowReq == c.requestFile && Exists(ReqPath()) == !c.requestFile.empty();
      ASSERT_TRUE(done || undone) << "list:\n" << nowList << "\nrequest file:\n" << nowReq;
      if (undone) {
        EXPECT_EQ(r.out, std::string("Erzeuge REQ-File ....... Fehler 112") + kUnchanged);
      } else {
        EXPECT_EQ(r.out.rfind("Erzeuge REQ-File ....... ", 0), 0u);
        EXPECT_NE(r.out.find(" Datei(en)\n"), std::string::npos);
      }
      // Every original request is in the list or in the request file.
      std::set<std::string> reqLines;
      for (const auto& l : SplitCrLf(nowReq)) reqLines.insert(l);
      std::vector<std::string> listLines = SplitCrLf(nowList);
      ASSERT_EQ(listLines.size() % 3, 0u);
      for (int i = 0; i < 6; ++i) {
        const std::string a = "F" + std::to_string(i) + "A.ZIP";
        const std::string b = "F" + std::to_string(i) + "B.LZH";
        const bool inList = nowList.find(a + " " + b + "/pw") != std::string::npos;
        const bool inReq = reqLines.count(a) && reqLines.count(b + " !pw");
        EXPECT_TRUE(inList || inReq) << "request " << i;
      }
      // A second clean run completes the work, without duplicates.
      Convert();
      EXPECT_EQ(ReadFile(ListPath()), doneList);
      EXPECT_EQ(ReadFile(ReqPath()), doneReq);
      ASSERT_EQ(ListDir(xp), std::vector<std::string>{"REQUEST.DAT"});
    }
  }
}

TEST_F(RequestsTest, RequestCounterCoversOldAndNewAcrossManyRecords) {
  std::string list;
  std::string expectedList;
  std::string expectedReq = "OLD\r\n";
  for (int i = 0; i < 200; ++i) {
    const std::string word = "FILE" + std::to_string(i) + ".ZIP";
    if (i % 3 == 0) {
      list += "2:2426/1\r\n" + word + "\r\n\r\n";
      expectedReq += word + "\r\n";
    } else {
      list += "3:" + std::to_string(i) + "/1\r\n" + word + "\r\ncomment\r\n";
      expectedList += "3:" + std::to_string(i) + "/1\r\n" + word + "\r\ncomment\r\n\r\n";
    }
  }
  WriteFile(ReqPath(), "OLD\r\n");
  WriteFile(ListPath(), list);
  // The first twenty lines passed over are named, the others counted.
  std::string passed;
  for (int i = 1, named = 0; named < 20; ++i) {
    if (i % 3 == 0) continue;
    passed += Passed("3:" + std::to_string(i) + "/1", "comment");
    ++named;
  }
  passed += "REQUEST.DAT: 113 weitere Zeilen nicht als Request gelesen\n";
  EXPECT_EQ(Convert(), passed + CountLine(1 + 67));
  EXPECT_EQ(ReadFile(ReqPath()), expectedReq);
  EXPECT_EQ(ReadFile(ListPath()), expectedList);
}

}  // namespace
