// The mailer configuration that ruvane writes, the addresses in it and the
// names that go with the boss.

#include "mailerconfig.h"

#include <algorithm>
#include <cctype>

#include "fidonet/names.h"

namespace btbinkd {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Reads a decimal number of at most 5 digits; false when there is none or it is
// larger than `max`.
bool ReadNumber(std::string_view s, std::size_t& pos, unsigned max, unsigned& out) {
  std::size_t start = pos;
  unsigned long v = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 6) {
    v = v * 10 + static_cast<unsigned>(s[pos] - '0');
    ++pos;
  }
  if (pos == start || v > max) return false;
  out = static_cast<unsigned>(v);
  return true;
}

}  // namespace

bool ReadCount(std::string_view s, std::size_t& pos, unsigned long long& out) {
  std::size_t start = pos;
  unsigned long long v = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 19) {
    v = v * 10 + static_cast<unsigned>(s[pos] - '0');
    ++pos;
  }
  if (pos == start) return false;
  out = v;
  return true;
}

MailerSettings ParseMailerConfig(std::string_view text) {
  MailerSettings s;
  std::size_t pos = 0;
  std::string_view line;
  while (NextTextLine(text, pos, line)) {
    std::size_t k = 0;
    while (k < line.size() && IsBlank(line[k])) ++k;
    std::size_t kend = k;
    while (kend < line.size() && !IsBlank(line[kend])) ++kend;
    std::string key = fidonet::UpperAscii(line.substr(k, kend - k));
    std::string value = Trim(line.substr(kend));
    if (key.empty()) continue;
    if (key == "ADDRESS") {
      if (!value.empty()) s.Addresses.push_back(value);
    } else if (key == "BOSSPHONE") {
      s.BossPhone = value;
    } else if (key == "BOSSPWD") {
      s.BossPwd = value;
    } else if (key == "NETFILE") {
      s.NetFile = value;
    } else if (key == "HOLD") {
      s.Hold = value;
    } else if (key == "SYSOP") {
      s.Sysop = value;
    } else if (key == "SYSTEM") {
      s.System = value;
    } else if (key == "FLAGS") {
      s.Flags = value;
    } else if (key == "STATUSLOG") {
      s.StatusLog = value;
    } else if (key == "INCLUDE") {
      s.Include = value;
    }
  }
  return s;
}

bool ParseCallAddress(std::string_view text, FtnAddress& out) {
  FtnAddress a;
  if (!fidonet::ParseFtnAddress(text, a) || a.Zone == 0) return false;
  out = a;
  return true;
}

std::string BoxFileName(const FtnAddress& boss) { return fidonet::BoxFileBase(boss.Net, boss.Node) + ".BFG"; }

std::string OutboundBase(const FtnAddress& boss) {
  return fidonet::OutboundBase(boss.Net, boss.Node, fidonet::LetterCase::kSmall);
}

namespace {

// An IPv6 address as written between brackets: hexadecimal digits, colons
// (at least two) and the dots of an IPv4 tail.
bool IsIpv6Literal(std::string_view s) {
  std::size_t colons = 0;
  for (char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (c == ':') {
      ++colons;
    } else if (!hex && c != '.') {
      return false;
    }
  }
  return colons >= 2;
}

// ":port" from `pos` to the end of `s`, 1 to 65535.
bool ReadPort(std::string_view s, std::size_t pos, unsigned& port) {
  if (pos >= s.size() || s[pos] != ':') return false;
  ++pos;
  unsigned v = 0;
  if (!ReadNumber(s, pos, 65535, v) || pos != s.size() || v == 0) return false;
  port = v;
  return true;
}

}  // namespace

bool BossHostPort(std::string_view phone, std::string& host, unsigned& port) {
  std::string p = Trim(phone);
  if (p.empty()) return false;
  for (char c : p) {
    unsigned char u = static_cast<unsigned char>(c);
    // Characters that would end or split a word of binkd's host list.
    if (u <= ' ' || u == 0x7F || c == '"' || c == '\\' || c == '#' || c == ';' || c == ',') return false;
  }
  unsigned v = 24554;
  if (p[0] == '[') {
    const std::size_t close = p.find(']');
    if (close == std::string::npos || !IsIpv6Literal(std::string_view(p).substr(1, close - 1))) return false;
    if (close + 1 != p.size() && !ReadPort(p, close + 1, v)) return false;
    host = p.substr(1, close - 1);
    port = v;
    return true;
  }
  if (p.find_first_of("[]") != std::string::npos) return false;
  const std::size_t colon = p.find(':');
  if (colon != std::string::npos && p.find(':', colon + 1) != std::string::npos) {
    // Two colons or more: an IPv6 address, which has no port unless bracketed.
    if (!IsIpv6Literal(p)) return false;
    host = p;
    port = v;
    return true;
  }
  if (colon == 0) return false;
  if (colon != std::string::npos && !ReadPort(p, colon, v)) return false;
  host = p.substr(0, colon);
  port = v;
  return true;
}

std::string HostPortText(const std::string& host, unsigned port) {
  const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

std::string AsciiName(std::string_view cp850) {
  // Code page 850 from 0x80 on; "" where the character has no ASCII spelling.
  static const char* const kHigh[128] = {
      "C",  "ue", "e", "a", "ae", "a", "a", "c", "e", "e", "e", "i", "i", "i", "Ae", "A",   // 80
      "E",  "ae", "AE", "o", "oe", "o", "u", "u", "y", "Oe", "Ue", "o", "",  "O", "",  "",  // 90
      "a",  "i",  "o", "u", "n",  "N", "",  "",  "",  "",  "",  "",  "",  "",  "",  "",     // A0
      "",   "",   "",  "",  "",   "A", "A", "A", "",  "",  "",  "",  "",  "",  "",  "",     // B0
      "",   "",   "",  "",  "",   "",  "a", "A", "",  "",  "",  "",  "",  "",  "",  "",     // C0
      "d",  "D",  "E", "E", "E",  "i", "I", "I", "I", "",  "",  "",  "",  "",  "I", "",     // D0
      "O",  "ss", "O", "O", "o",  "O", "",  "th", "Th", "U", "U", "U", "y", "Y", "", "",    // E0
      "",   "",   "",  "",  "",   "",  "",  "",  "",  "",  "",  "",  "",  "",  "",  " ",    // F0
  };
  std::string r;
  for (char c : cp850) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      const char* spelt = kHigh[u - 0x80];
      r += *spelt != '\0' ? spelt : "?";
    } else {
      r += u < 0x20 || u == 0x7F ? '?' : c;
    }
  }
  return r;
}

}  // namespace btbinkd
