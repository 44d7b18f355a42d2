// binkd's console output split into log lines and percent lines, and what
// they say of the files under way.

#include "console.h"

#include <vector>

#include "binkdlog.h"
#include "mailerconfig.h"
#include "progress.h"

namespace btbinkd {
namespace {

bool AllBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t') return false;
  return true;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// "<name> <digits>%": the percent line of `percents`.
bool ParsePercent(std::string_view piece, std::string& name, int& percent) {
  if (piece.size() < 4 || piece.back() != '%') return false;
  std::size_t end = piece.size() - 1, pos = end;
  while (pos > 0 && piece[pos - 1] >= '0' && piece[pos - 1] <= '9') --pos;
  if (pos == end || end - pos > 3 || pos == 0 || piece[pos - 1] != ' ') return false;
  int v = 0;
  for (std::size_t i = pos; i < end; ++i) v = v * 10 + (piece[i] - '0');
  if (v > 100) return false;
  std::size_t nameEnd = pos;
  while (nameEnd > 0 && piece[nameEnd - 1] == ' ') --nameEnd;
  if (nameEnd == 0) return false;
  name = std::string(piece.substr(0, nameEnd));
  percent = v;
  return true;
}

void AddPiece(std::string_view piece, std::vector<ConsoleItem>& out) {
  if (AllBlank(piece)) return;
  ConsoleItem item;
  std::string_view text;
  if (SplitLogLine(piece, item.Mark, text)) {
    item.Kind = ConsoleItem::kLog;
    item.Text = std::string(text);
  } else if (ParsePercent(piece, item.Name, item.Percent)) {
    item.Kind = ConsoleItem::kPercent;
  } else {
    item.Kind = ConsoleItem::kOther;
    item.Text = std::string(piece);
  }
  out.push_back(std::move(item));
}

// The first transfer of that direction with that path (sending) or name. A
// name is received once at a time, and the one received is mostly the last
// begun, so that search goes from the end.
int FindTransfer(const ProgressState& state, bool sending, std::string_view key, bool byPath) {
  if (!sending) {
    if (state.Receiving == 0) return -1;
    for (std::size_t i = state.Active.size(); i-- > 0;) {
      const Transfer& t = state.Active[i];
      if (!t.Sending && (byPath ? t.Path : t.Name) == key) return static_cast<int>(i);
    }
    return -1;
  }
  for (std::size_t i = 0; i < state.Active.size(); ++i) {
    const Transfer& t = state.Active[i];
    if (t.Sending && (byPath ? t.Path : t.Name) == key) return static_cast<int>(i);
  }
  return -1;
}

void Remove(ProgressState& state, int index) {
  if (!state.Active[index].Sending) --state.Receiving;
  state.Active.erase(state.Active.begin() + index);
  if (state.Shown == index) state.Shown = -1;
  else if (state.Shown > index) --state.Shown;
}

// The name part of "sent: <path> (6, 6.00 CPS, ...)" and "rcvd: <name> (...)".
std::string_view BeforeDetails(std::string_view s) {
  std::size_t paren = s.rfind(" (");
  return paren == std::string_view::npos ? s : s.substr(0, paren);
}

}  // namespace

void FeedConsole(ConsoleSplitter& split, std::string_view data, std::vector<ConsoleItem>& out) {
  // The pieces are taken from the data where they lie; only the start of one
  // that an earlier chunk began is kept in between.
  std::size_t start = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c != '\r' && c != '\n') continue;
    if (split.Pending.empty()) {
      AddPiece(data.substr(start, i - start), out);
    } else {
      split.Pending.append(data.substr(start, i - start));
      AddPiece(split.Pending, out);
      split.Pending.clear();
    }
    start = i + 1;
  }
  split.Pending.append(data.substr(start));
  // A line that never ends must not grow without bound.
  if (split.Pending.size() > 4096) {
    AddPiece(split.Pending, out);
    split.Pending.clear();
  }
}

void FlushConsole(ConsoleSplitter& split, std::vector<ConsoleItem>& out) {
  AddPiece(split.Pending, out);
  split.Pending.clear();
}

bool ShowLogLine(char mark, std::string_view text) {
  if (mark == '!' || mark == '?') return true;
  // Of the ordinary lines only the milestones of the call: what moved is in the
  // progress line while it moves and in the summary afterwards.
  return mark == '+' && (StartsWith(text, "call to ") || StartsWith(text, "outgoing session with ") ||
                         StartsWith(text, "done ("));
}

bool NoteLogMessage(ProgressState& state, std::string_view text, long long nowMs, char mark) {
  if (mark == '-' && !StartsWith(text, "receiving ")) return false;
  if (StartsWith(text, "sending ")) {
    // "sending <path> as <name> (<size>)"
    std::string_view rest = text.substr(8);
    std::size_t as = rest.rfind(" as ");
    std::size_t paren = rest.rfind(" (");
    if (as == std::string_view::npos || paren == std::string_view::npos || paren < as) return false;
    std::size_t pos = paren + 2;
    Transfer t;
    if (!ReadCount(rest, pos, t.Size)) return false;
    t.Sending = true;
    t.Path = std::string(rest.substr(0, as));
    t.Name = std::string(rest.substr(as + 4, paren - as - 4));
    t.StartMs = t.PercentMs = nowMs;
    state.Active.push_back(std::move(t));
    return true;
  }
  if (StartsWith(text, "receiving ")) {
    // "receiving <name> (<size> byte(s), off <offset>)"
    std::string_view rest = text.substr(10);
    std::size_t paren = rest.rfind(" (");
    if (paren == std::string_view::npos) return false;
    std::size_t pos = paren + 2;
    Transfer t;
    if (!ReadCount(rest, pos, t.Size)) return false;
    std::size_t off = rest.find(", off ", pos);
    if (off != std::string_view::npos) {
      pos = off + 6;
      ReadCount(rest, pos, t.Offset);
    }
    t.Name = std::string(rest.substr(0, paren));
    t.StartMs = t.PercentMs = nowMs;
    int old = FindTransfer(state, false, t.Name, false);
    if (old >= 0) Remove(state, old);
    state.Active.push_back(std::move(t));
    ++state.Receiving;
    return true;
  }
  if (StartsWith(text, "sent: ") || StartsWith(text, "rcvd: ")) {
    const bool sending = text[0] == 's';
    int i = FindTransfer(state, sending, BeforeDetails(text.substr(6)), sending);
    if (i < 0) return false;
    Remove(state, i);
    return true;
  }
  if (StartsWith(text, "done (") || text == "session closed, quitting...") {
    bool had = !state.Active.empty();
    state.Active.clear();
    state.Receiving = 0;
    state.Shown = -1;
    return had;
  }
  return false;
}

bool NotePercent(ProgressState& state, std::string_view name, int percent, long long nowMs) {
  // A name on both sides at once is rare; the one not yet at this percent wins.
  int found = -1;
  for (std::size_t i = 0; i < state.Active.size(); ++i) {
    if (state.Active[i].Name != name) continue;
    found = static_cast<int>(i);
    if (state.Active[i].Percent <= percent) break;
  }
  if (found < 0) return false;
  Transfer& t = state.Active[found];
  if (t.Percent != percent) t.PercentMs = nowMs;
  t.Percent = percent;
  state.Shown = found;
  return true;
}

}  // namespace btbinkd
