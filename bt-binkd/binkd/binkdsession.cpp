// binkd's console as the reader of the call's session.

#include "binkdsession.h"

#include <string>
#include <string_view>

#include "progress.h"

namespace btbinkd {
namespace {

// The pieces of binkd's console: percent lines feed the progress line, the
// important log lines are shown above it.
void Show(ChildSession& s, const std::vector<ConsoleItem>& list, long long now) {
  bool changed = false;
  for (const ConsoleItem& it : list) {
    if (it.Kind == ConsoleItem::kPercent) {
      NotePercent(s.progress, it.Name, it.Percent, now);
      continue;
    }
    if (it.Kind == ConsoleItem::kLog) changed = NoteLogMessage(s.progress, it.Text, now, it.Mark) || changed;
    if (it.Kind == ConsoleItem::kLog && !ShowLogLine(it.Mark, it.Text)) continue;
    // binkd's processes each log the signal that bt-binkd sent them.
    if (s.stopMs >= 0 && it.Kind == ConsoleItem::kLog && it.Text.rfind("got signal", 0) == 0) continue;
    ShowAbove(s, it.Kind == ConsoleItem::kLog ? std::string(1, it.Mark) + " " + it.Text : it.Text);
  }
  DrawProgress(s, now, changed);
}

}  // namespace

OutputReader BinkdConsoleReader(BinkdConsole& console) {
  OutputReader reader;
  reader.Feed = [&console](std::string_view chunk) { FeedConsole(console.Split, chunk, console.Items); };
  reader.Show = [&console](ChildSession& s, bool end, long long nowMs) {
    if (end) FlushConsole(console.Split, console.Items);
    Show(s, console.Items, nowMs);
    console.Items.clear();
  };
  return reader;
}

}  // namespace btbinkd
