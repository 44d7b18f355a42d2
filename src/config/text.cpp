// Text, number and address helpers shared by every subsystem.

#include "config/text.h"

#include <string_view>

#include <string>

#include "fidonet/ascii.h"
#include "fidonet/names.h"

// The delimiter itself is dropped: "a/b/c" cut at '/' returns "a" and leaves "b/c". Both "a/" and
// "a" return "a" and leave nothing, so a caller that must know whether the delimiter was there
// looks for it first, as ParseAddress does.
Str ExtractToken(Str& text, char delim) {
  std::size_t p = text.find(delim);
  if (p == Str::npos) {
    Str whole = text;
    // The mark is read before clear() and set again after it, so the emptied rest still tells that
    // its source was cut.
    bool wasCut = text.cut();
    text.clear();
    if (wasCut) text.MarkCut();
    return whole;
  }
  Str token = text.substr(0, p);
  text = text.substr(p + 1);
  return token;
}

Str TrimBlanks(const Str& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  return text.substr(first, last - first);
}

Str UpperStr(const Str& text) {
  Str r = text;
  for (std::size_t i = 0; i < r.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(r[i]);
    if (c >= 'a' && c <= 'z') {
      c = static_cast<unsigned char>(fidonet::UpperAscii(static_cast<char>(c)));
    } else if (c == 0x84) {  // a umlaut -> A umlaut
      c = 0x8E;
    } else if (c == 0x94) {  // o umlaut -> O umlaut
      c = 0x99;
    } else if (c == 0x81) {  // u umlaut -> U umlaut
      c = 0x9A;
    }
    r.set(i, static_cast<char>(c));
  }
  return r;
}

Str ReplaceAll(const Str& text, const Str& pattern, const Str& replacement) {
  // An empty pattern would be found at every position without moving `from` on, and the loop below
  // would not end.
  if (pattern.empty()) return text;
  const std::string& s = text.str();
  std::string out;
  std::size_t from = 0;
  for (;;) {
    std::size_t p = s.find(pattern.str(), from);
    if (p == std::string::npos) break;
    out.append(s, from, p - from);
    out.append(replacement.str());
    // The search goes on behind the match in the source, so a replacement is not searched again:
    // "a" to "aa" in "aba" gives "aabaa".
    from = p + pattern.size();
  }
  out.append(s, from, std::string::npos);
  Str r(out);  // cuts at 255
  if (text.cut() || replacement.cut()) r.MarkCut();
  return r;
}

namespace {

// Reads text as a number by the StrToWord rules with `limit` as the largest
// value; false when the text is no such number.
bool ParseNumber(const Str& text, std::uint64_t limit, std::uint64_t& value, bool& negative) {
  Str t = TrimBlanks(text);
  value = 0;
  negative = false;
  if (t.empty()) return false;
  std::size_t i = 0;
  unsigned base = 10;
  if (t[0] == '$') {
    base = 16;
    i = 1;
  } else if (t[0] == '-') {
    negative = true;
    i = 1;
  }
  if (i >= t.size()) return false;  // a lone "$" or "-"
  for (; i < t.size(); ++i) {
    char c = t[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return false;
    }
    // Both callers pass a limit of at most 32 bits and the value is checked after each digit, so
    // this step cannot overflow 64 bits. For "65536" under the limit 65535 the value goes from
    // 6553 to 65536 and is refused.
    value = value * base + d;
    if (value > limit) return false;  // too large: no partial value
  }
  return true;
}

}  // namespace

std::uint16_t StrToWord(const Str& text) {
  std::uint64_t v;
  bool neg;
  if (!ParseNumber(text, 0xFFFFu, v, neg)) return 0;
  std::uint16_t w = static_cast<std::uint16_t>(v);
  // The negation wraps modulo 65536: "-1" gives 65535 and "-65535" gives 1.
  if (neg) w = static_cast<std::uint16_t>(0u - w);
  return w;
}

std::uint32_t StrToDWord(const Str& text) {
  std::uint64_t v;
  bool neg;
  if (!ParseNumber(text, 0xFFFFFFFFu, v, neg)) return 0;
  std::uint32_t d = static_cast<std::uint32_t>(v);
  if (neg) d = 0u - d;
  return d;
}

Str Dec4(std::uint16_t n) { return Str(fidonet::Decimal4(n)); }

Str Hex4(std::uint16_t n) { return Str(fidonet::Hex4(n, fidonet::LetterCase::kCapitals)); }

void ParseAddress(const Str& text, fidonet::FtnAddress& addr) {
  // A domain ("@fidonet") names the network, not a number: it is left aside.
  Str rest = text;
  if (rest.find('@') != Str::npos) rest = ExtractToken(rest, '@');
  addr.Zone = 0;
  addr.Net = 0;
  addr.Point = 0;
  addr.Domain.clear();
  // Each part is cut off only when its delimiter is there. Without the test, ExtractToken would
  // take all of "240/5" as the zone and leave nothing for net and node.
  if (rest.find(':') != Str::npos) addr.Zone = StrToWord(ExtractToken(rest, ':'));
  if (rest.find('/') != Str::npos) addr.Net = StrToWord(ExtractToken(rest, '/'));
  if (rest.find('.') != Str::npos) {
    addr.Node = StrToWord(ExtractToken(rest, '.'));
    addr.Point = StrToWord(rest);
  } else {
    addr.Node = StrToWord(rest);
  }
}

Str PointAddress(const Str& server, const Str& point) {
  Str address = server;
  Str domain;
  if (address.find('@') != Str::npos) {
    // `domain` starts as the whole address; ExtractToken returns the part before '@' and leaves
    // the real domain here.
    domain = address;
    address = ExtractToken(domain, '@');
    return address + "." + point + "@" + domain;
  }
  return address + "." + point;
}

Str DecStr(std::int64_t n) { return Str(std::to_string(n)); }
