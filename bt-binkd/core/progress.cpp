// binkd's console output split into log lines and percent lines, and the
// progress line that stands for the percent lines on a terminal.

#include "progress.h"

#include <vector>

#include "mailerconfig.h"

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

namespace {

// "<whole><decimal point><tenth>" of `value` / 2^`shift`, rounded to tenths.
std::string Tenths(unsigned long long value, unsigned shift, const NumberStyle& style) {
  const unsigned long long unit = 1ull << shift;
  unsigned long long whole = value >> shift;
  unsigned long long tenth = ((value & (unit - 1)) * 10 + unit / 2) >> shift;
  if (tenth >= 10) {
    ++whole;
    tenth -= 10;
  }
  return GroupedNumber(whole, style) + style.Decimal + std::to_string(tenth);
}

// The length of the UTF-8 character that starts with `lead` (1 for any other byte).
std::size_t CharLength(unsigned char lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1; }

// The code point of the character at `pos` of a text that Printable made.
unsigned long CodePoint(std::string_view s, std::size_t pos, std::size_t len) {
  const unsigned char lead = static_cast<unsigned char>(s[pos]);
  unsigned long cp = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t k = 1; k < len && pos + k < s.size(); ++k)
    cp = cp << 6 | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
  return cp;
}

std::size_t CharColumns(unsigned long cp) {
  const bool wide =
      (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
      (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE10 && cp <= 0xFE6F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F000 && cp <= 0x1FAFF) || (cp >= 0x20000 && cp <= 0x3FFFD);
  return wide ? 2 : 1;
}

// The characters of a text, each with its byte offset, length and columns.
struct Glyph {
  std::size_t Pos, Len, Columns;
};
// The character at `pos` (within the text).
Glyph GlyphAt(std::string_view s, std::size_t pos) {
  std::size_t len = CharLength(static_cast<unsigned char>(s[pos]));
  if (pos + len > s.size()) len = s.size() - pos;
  return {pos, len, CharColumns(CodePoint(s, pos, len))};
}
std::vector<Glyph> Glyphs(std::string_view s) {
  std::vector<Glyph> g;
  for (std::size_t i = 0; i < s.size(); i += g.back().Len) g.push_back(GlyphAt(s, i));
  return g;
}

}  // namespace

std::string GroupedNumber(unsigned long long n, const NumberStyle& style) {
  std::string digits = std::to_string(n), r;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) r += style.Thousands;
    r += digits[i];
  }
  return r;
}

unsigned long long BytesPerSecond(unsigned long long bytes, long long ms) {
  if (ms <= 0) return 0;
  const unsigned long long m = static_cast<unsigned long long>(ms);
  if (bytes <= ~0ull / 1000) return bytes * 1000 / m;
  // Near the top of the range: whole milliseconds first, then the rest.
  const unsigned long long perMs = bytes / m, rest = bytes % m;
  if (perMs > ~0ull / 1000) return ~0ull;
  return perMs * 1000 + rest * 1000 / m;
}

std::string HumanSize(unsigned long long bytes, const NumberStyle& style) {
  if (bytes < 1024) return GroupedNumber(bytes, style) + " bytes";
  if (bytes < 1024ull * 1024) return GroupedNumber((bytes + 512) / 1024, style) + " KB";
  if (bytes < 1024ull * 1024 * 1024) return Tenths(bytes, 20, style) + " MB";
  return Tenths(bytes, 30, style) + " GB";
}

std::string HumanRate(unsigned long long bytesPerSecond, const NumberStyle& style) {
  if (bytesPerSecond < 1024) return GroupedNumber(bytesPerSecond, style) + " bytes/s";
  if (bytesPerSecond < 1024ull * 1024) return GroupedNumber((bytesPerSecond + 512) / 1024, style) + " KB/s";
  return Tenths(bytesPerSecond, 20, style) + " MB/s";
}

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const Glyph g = GlyphAt(utf8, i);
    w += g.Columns;
    i += g.Len;
  }
  return w;
}

std::string_view FitColumns(std::string_view utf8, std::size_t columns) {
  std::size_t end = 0, used = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const Glyph g = GlyphAt(utf8, i);
    if (used + g.Columns > columns) break;
    used += g.Columns;
    i += g.Len;
    end = i;
  }
  return utf8.substr(0, end);
}

std::string_view FitColumnsFromEnd(std::string_view utf8, std::size_t columns) {
  const std::vector<Glyph> glyphs = Glyphs(utf8);
  std::size_t start = utf8.size(), used = 0;
  for (std::size_t i = glyphs.size(); i-- > 0;) {
    if (used + glyphs[i].Columns > columns) break;
    used += glyphs[i].Columns;
    start = glyphs[i].Pos;
  }
  return utf8.substr(start);
}

std::string ProgressText(const ProgressState& state, unsigned width) {
  int index = state.Shown;
  if (index < 0 || index >= static_cast<int>(state.Active.size())) {
    if (state.Active.empty()) return "";
    index = static_cast<int>(state.Active.size()) - 1;
  }
  const Transfer& t = state.Active[index];
  const NumberStyle& style = state.Style;
  const int percent = t.Percent < 0 ? 0 : t.Percent;
  unsigned long long done = t.Size / 100 * percent + t.Size % 100 * percent / 100;
  if (done < t.Offset) done = t.Offset;
  const std::string pct = "  " + std::to_string(percent) + "%";
  const std::string amount = "  " + HumanSize(done, style) + " of " + HumanSize(t.Size, style);
  std::string rate;
  // The rate up to the last percent; the percent lines come block by block.
  const long long ms = t.PercentMs - t.StartMs;
  if (ms >= 1000 && done > t.Offset) rate = "  " + HumanRate(BytesPerSecond(done - t.Offset, ms), style);

  const std::string head = std::string("bt-binkd: ") + (t.Sending ? "sending " : "receiving ");
  const std::string name = Printable(NetNameBytes(t.Name));
  const std::size_t nameWidth = DisplayWidth(name);
  const std::size_t room = width > 1 ? width - 1 : 0;
  // What does not fit gives way: first the middle of a long name (down to a
  // few characters, both ends stay readable), then the rate, then the amount.
  // The name is cut between characters, never inside one.
  auto fitName = [&](std::size_t fixed) {
    if (fixed + nameWidth <= room || nameWidth <= 12) return name;
    std::size_t keep = room > fixed + 12 ? room - fixed : 12;
    std::size_t front = (keep - 1) / 2, back = keep - 1 - front;
    return std::string(FitColumns(name, front)) + "~" + std::string(FitColumnsFromEnd(name, back));
  };
  const std::string tails[] = {amount + pct + rate, amount + pct, pct};
  std::string line;
  for (const std::string& tail : tails) {
    line = head + fitName(DisplayWidth(head) + DisplayWidth(tail)) + tail;
    if (DisplayWidth(line) <= room) return line;
  }
  return std::string(FitColumns(line, room));
}

std::string NetNameBytes(std::string_view netname) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string r;
  r.reserve(netname.size());
  for (std::size_t i = 0; i < netname.size();) {
    // The two hex digits after a backslash and "x", else after a backslash.
    const std::size_t at = i + 1 < netname.size() && netname[i + 1] == 'x' ? i + 2 : i + 1;
    if (netname[i] == '\\' && at + 1 < netname.size() && hex(netname[at]) >= 0 && hex(netname[at + 1]) >= 0) {
      r += static_cast<char>(hex(netname[at]) * 16 + hex(netname[at + 1]));
      i = at + 2;
    } else {
      r += netname[i++];
    }
  }
  return r;
}

std::string Printable(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char u = static_cast<unsigned char>(text[i]);
    if (u < 0x80) {
      r += u < 0x20 || u == 0x7F ? '?' : static_cast<char>(u);
      ++i;
      continue;
    }
    // A whole UTF-8 character passes; anything else is one '?'.
    std::size_t len = u >= 0xC2 && u <= 0xDF ? 2 : u >= 0xE0 && u <= 0xEF ? 3 : u >= 0xF0 && u <= 0xF4 ? 4 : 0;
    bool ok = len != 0 && i + len <= text.size();
    unsigned long cp = len == 2 ? u & 0x1F : len == 3 ? u & 0x0F : u & 0x07;
    for (std::size_t k = 1; ok && k < len; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = cp << 6 | (c & 0x3F);
    }
    // Overlong forms, surrogates, beyond U+10FFFF and the C1 controls.
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x80 && cp <= 0x9F)))
      ok = false;
    if (!ok) {
      r += '?';
      ++i;
      continue;
    }
    r.append(text.substr(i, len));
    i += len;
  }
  return r;
}

}  // namespace btbinkd
