// bt-binkd's reading of binkd's console and log over arbitrary bytes. The
// first input bytes choose the terminal's width, the number style and how the
// output is cut into pieces; the rest is what binkd wrote.
//   - pieces of any size give the same items as the whole in one piece;
//   - the progress line is clean UTF-8 and no wider than the terminal;
//   - the verdict is one of the exit codes and does not change when the lines
//     under the remote's mark '-' go; the summary lines are clean UTF-8;
//   - a requested name matches itself and its upper case, and "*" matches it.

#include <string>
#include <string_view>
#include <vector>

#include "binkdlog.h"
#include "console.h"
#include "exitcodes.h"
#include "fidonet/wildcard.h"
#include "fuzzsupport.h"
#include "progress.h"
#include "summary.h"
#include "verdict.h"

namespace {

using namespace btbinkd;

bool SameItems(const std::vector<ConsoleItem>& a, const std::vector<ConsoleItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].Kind != b[i].Kind || a[i].Mark != b[i].Mark || a[i].Text != b[i].Text || a[i].Name != b[i].Name ||
        a[i].Percent != b[i].Percent)
      return false;
  return true;
}

bool Clean(const std::string& line) { return Printable(line) == line; }

// The log without the lines that the remote could have written.
std::string WithoutRemoteLines(std::string_view log) {
  std::string r;
  std::size_t pos = 0;
  while (pos < log.size()) {
    std::size_t end = log.find('\n', pos);
    if (end == std::string_view::npos) end = log.size();
    std::string_view line = log.substr(pos, end - pos);
    char mark = ' ';
    std::string_view text;
    if (!(SplitLogLine(line, mark, text) && mark == '-')) {
      r.append(line);
      r += '\n';
    }
    pos = end + 1;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const unsigned width = data[0];
  const NumberStyle styles[] = {NumberStyle{}, NumberStyle{",", "."}, NumberStyle{".", ","},
                                NumberStyle{"\xE2\x80\xAF", ","}};
  const NumberStyle& style = styles[data[1] % 4];
  unsigned seed = data[2] | 1u;
  fuzz::Input in(data + 3, size - 3);
  std::string_view text = in.view();
  // Longer than the splitter's bound for a line without end, pieces and the
  // whole may cut it differently; the project's fuzz run stays below.
  if (text.size() > 4000) text = text.substr(0, 4000);

  std::vector<ConsoleItem> whole, pieces;
  ConsoleSplitter a, b;
  FeedConsole(a, text, whole);
  FlushConsole(a, whole);
  for (std::size_t pos = 0; pos < text.size();) {
    seed = seed * 1103515245u + 12345u;
    std::size_t n = 1 + (seed >> 16) % 97;
    if (n > text.size() - pos) n = text.size() - pos;
    FeedConsole(b, text.substr(pos, n), pieces);
    pos += n;
  }
  FlushConsole(b, pieces);
  fuzz::Check(SameItems(whole, pieces), "pieces give the same console items as the whole");

  ProgressState progress;
  progress.Style = style;
  long long now = 0;
  for (const ConsoleItem& it : whole) {
    now += 300;
    if (it.Kind == ConsoleItem::kPercent) NotePercent(progress, it.Name, it.Percent, now);
    if (it.Kind == ConsoleItem::kLog) NoteLogMessage(progress, it.Text, now, it.Mark);
    const std::string line = ProgressText(progress, width);
    fuzz::Check(Clean(line), "the progress line is clean UTF-8");
    fuzz::Check(DisplayWidth(line) <= (width > 0 ? width - 1 : 0), "the progress line fits the terminal");
  }

  const Verdict v = JudgeCall(text, "2:240/5");
  fuzz::Check(v.Code >= kSessionOk && v.Code <= kConnectionRefused && v.Code != kConfigError &&
                  v.Code != kBinkdNotRun && v.Code != kCallBrokenOff,
              "the verdict is a code of a call");
  const Verdict own = JudgeCall(WithoutRemoteLines(text), "2:240/5");
  fuzz::Check(own.Code == v.Code && own.Reason == v.Reason && own.Unsecure == v.Unsecure,
              "the remote's lines change no verdict");
  CallFacts facts{"02400005.BFG", "/p/BINKLEY.LOG", "boss.example", 24554};
  fuzz::Check(Clean(VerdictLine(v, facts)), "the verdict line is clean UTF-8");

  const std::vector<std::string> requests = RequestedNames(text);
  const CallSummary sum = SummarizeLog(text, "00F00005.REQ");
  const CallSummary ownSum = SummarizeLog(WithoutRemoteLines(text), "00F00005.REQ");
  fuzz::Check(sum.Sent.size() == ownSum.Sent.size() && sum.Received.size() == ownSum.Received.size() &&
                  sum.RequestSent == ownSum.RequestSent,
              "the remote's lines move no file");
  for (std::size_t i = 0; i < sum.Received.size() && i < ownSum.Received.size(); ++i)
    fuzz::Check(sum.Received[i].Name == ownSum.Received[i].Name && sum.Received[i].SentAs == ownSum.Received[i].SentAs,
                "the remote's lines name no received file");
  for (const std::string& line : SummaryLines(sum, requests, v.Code == kSessionOk,
                                              static_cast<long long>(seed % 100000), style, ((seed >> 8) & 1) != 0))
    fuzz::Check(Clean(line), "a summary line is clean UTF-8");
  for (std::size_t i = 0; i < requests.size() && i < 8; ++i) {
    const std::string& r = requests[i];
    std::string upper = r;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    fuzz::Check(fidonet::WildcardMatch(r, r), "a requested name matches itself");
    fuzz::Check(fidonet::WildcardMatch(r, upper), "a requested name matches its upper case");
    fuzz::Check(fidonet::WildcardMatch("*", r), "* matches every name");
  }
  return 0;
}
