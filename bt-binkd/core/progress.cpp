// The progress line of the files under way on a terminal, and numbers and
// names as a terminal shows them.

#include "progress.h"

#include <vector>

#include "adaptername.h"

namespace btbinkd {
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

  const std::string head = std::string(kAdapterName) + ": " + (t.Sending ? "sending " : "receiving ");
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
