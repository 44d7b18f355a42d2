// Text, number and address helpers shared by every subsystem.

#include "config/text.h"

#include <string_view>

#include <string>

Str ExtractToken(Str& text, char delim) {
  std::size_t p = text.find(delim);
  if (p == Str::npos) {
    Str whole = text;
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
      c = static_cast<unsigned char>(UpperAscii(static_cast<char>(c)));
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
  if (pattern.empty()) return text;
  const std::string& s = text.str();
  std::string out;
  std::size_t from = 0;
  for (;;) {
    std::size_t p = s.find(pattern.str(), from);
    if (p == std::string::npos) break;
    out.append(s, from, p - from);
    out.append(replacement.str());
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

Str Dec4(std::uint16_t n) {
  std::string s = std::to_string(static_cast<unsigned>(n));
  while (s.size() < 4) s.insert(s.begin(), '0');
  return Str(s);
}

Str Hex4(std::uint16_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  char buf[4];
  buf[0] = kDigits[(n >> 12) & 0xF];
  buf[1] = kDigits[(n >> 8) & 0xF];
  buf[2] = kDigits[(n >> 4) & 0xF];
  buf[3] = kDigits[n & 0xF];
  return Str(std::string_view(buf, 4));
}

void ParseAddress(const Str& text, FidoAddress& addr) {
  // A domain ("@fidonet") names the network, not a number: it is left aside.
  Str rest = text;
  if (rest.find('@') != Str::npos) rest = ExtractToken(rest, '@');
  addr.Zone = 0;
  addr.Net = 0;
  addr.Point = 0;
  if (rest.find(':') != Str::npos) addr.Zone = StrToWord(ExtractToken(rest, ':'));
  if (rest.find('/') != Str::npos) addr.Net = StrToWord(ExtractToken(rest, '/'));
  if (rest.find('.') != Str::npos) {
    addr.Node = StrToWord(ExtractToken(rest, '.'));
    addr.Point = StrToWord(rest);
  } else {
    addr.Node = StrToWord(rest);
  }
}

namespace {

// One number of an address: 1 to 5 digits, at most 65535. Every line of a
// request list is asked whether it is an address, so this stays one tight loop.
inline bool TakeAddressNumber(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  std::uint32_t v = 0;
  for (; pos < text.size(); ++pos) {
    const std::uint32_t digit = static_cast<unsigned char>(text[pos]) - static_cast<std::uint32_t>('0');
    if (digit > 9) break;
    if (pos - start == 5) return false;  // a sixth digit
    v = v * 10 + digit;
  }
  return pos > start && v <= 65535;
}

bool IsDomainChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

bool IsAddressText(std::string_view v) {
  std::size_t pos = 0;
  if (!TakeAddressNumber(v, pos) || pos >= v.size() || v[pos++] != ':') return false;
  if (!TakeAddressNumber(v, pos) || pos >= v.size() || v[pos++] != '/') return false;
  if (!TakeAddressNumber(v, pos)) return false;
  if (pos < v.size() && v[pos] == '.') {
    ++pos;
    if (!TakeAddressNumber(v, pos)) return false;
  }
  if (pos == v.size()) return true;
  if (v[pos++] != '@') return false;
  const std::size_t start = pos;
  while (pos < v.size() && IsDomainChar(v[pos])) ++pos;
  return pos > start && pos - start <= kMaxDomain && pos == v.size();
}

Str PointAddress(const Str& server, const Str& point) {
  Str address = server;
  Str domain;
  if (address.find('@') != Str::npos) {
    domain = address;
    address = ExtractToken(domain, '@');
    return address + "." + point + "@" + domain;
  }
  return address + "." + point;
}

Str DecStr(std::int64_t n) { return Str(std::to_string(n)); }
