// The portable part of bt-binkd: reading the mailer configuration, planning the
// call and writing binkd's configuration text (verdict.cpp judges its log).

#include "mailerconfig.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "progress.h"

namespace btbinkd {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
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

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LowerAscii(c);
  return r;
}

bool NextTextLine(std::string_view text, std::size_t& pos, std::string_view& line) {
  if (pos >= text.size() || text[pos] == '\x1A') return false;
  std::size_t end = text.find_first_of("\r\n\x1A", pos);
  if (end == std::string_view::npos) end = text.size();
  line = text.substr(pos, end - pos);
  pos = end;
  if (pos < text.size() && text[pos] == '\r') ++pos;
  if (pos < text.size() && text[pos] == '\n') ++pos;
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
    std::string key = Upper(line.substr(k, kend - k));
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

bool ParseFtnAddress(std::string_view text, FtnAddress& out) {
  FtnAddress a;
  std::size_t at = text.find('@');
  if (at != std::string_view::npos) {
    const std::string_view domain = text.substr(at + 1);
    if (domain.empty() || domain.size() > 31) return false;
    for (char c : domain) {
      const bool ok =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      if (!ok) return false;
    }
    a.Domain = LowerAscii(domain);
    text = text.substr(0, at);
  }
  std::size_t pos = 0;
  if (!ReadNumber(text, pos, 65535, a.Zone) || pos >= text.size() || text[pos] != ':') return false;
  ++pos;
  if (!ReadNumber(text, pos, 65535, a.Net) || pos >= text.size() || text[pos] != '/') return false;
  ++pos;
  if (!ReadNumber(text, pos, 65535, a.Node)) return false;
  if (pos < text.size()) {
    if (text[pos] != '.') return false;
    ++pos;
    if (!ReadNumber(text, pos, 65535, a.Point)) return false;
  }
  if (pos != text.size() || a.Zone == 0) return false;
  out = a;
  return true;
}

std::string FormatFtnAddress(const FtnAddress& a) {
  std::string r = std::to_string(a.Zone) + ":" + std::to_string(a.Net) + "/" + std::to_string(a.Node);
  if (a.Point != 0) r += "." + std::to_string(a.Point);
  return r;
}

std::string FormatFtnAddress5D(const FtnAddress& a) {
  return FormatFtnAddress(a) + "@" + (a.Domain.empty() ? std::string(kDefaultDomain) : a.Domain);
}

std::string BoxFileName(const FtnAddress& boss) {
  char b[32];
  std::snprintf(b, sizeof b, "%04u%04u.BFG", boss.Net, boss.Node);
  return b;
}

std::string OutboundBase(const FtnAddress& boss) {
  char b[16];
  std::snprintf(b, sizeof b, "%04x%04x", boss.Net & 0xFFFFu, boss.Node & 0xFFFFu);
  return b;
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

bool SplitLogLine(std::string_view line, char& mark, std::string_view& text) {
  // The pid in brackets ends the date and time; it is the first "[" there.
  if (line.size() < 2 || line[1] != ' ') return false;
  const std::size_t open = line.find(" [");
  if (open == std::string_view::npos) return false;
  std::size_t pos = open + 2;
  const std::size_t digits = pos;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
  if (pos == digits || line.substr(pos, 2) != "] ") return false;
  mark = line[0];
  text = line.substr(pos + 2);
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  return true;
}

std::string EscapeBinkd(std::string_view text) {
  std::string r;
  for (char c : text) {
    if (c == '\\' || c == '"') r += '\\';
    if (c == '%') r += '%';
    r += c;
  }
  return r;
}

std::string QuoteBinkd(std::string_view text) { return "\"" + EscapeBinkd(text) + "\""; }

std::string PlanCall(const MailerSettings& s, CallPlan& plan) {
  if (s.Addresses.empty()) return "the mailer configuration names no Address";
  plan.Addresses.clear();
  plan.Ignored.clear();
  for (std::size_t i = 0; i < s.Addresses.size(); ++i) {
    FtnAddress a;
    if (!ParseFtnAddress(s.Addresses[i], a)) {
      if (i == 0) return "the first Address is no FidoNet address: " + s.Addresses[i];
      // An unreadable further address costs the call nothing; binkd would refuse it.
      plan.Ignored.push_back(s.Addresses[i]);
      continue;
    }
    if (i == 0) {
      if (a.Point == 0) return "the first Address is no point address: " + s.Addresses[i];
      plan.Boss = a;
      plan.Boss.Point = 0;
      if (plan.Boss.Domain.empty()) plan.Boss.Domain = kDefaultDomain;
    }
    plan.Addresses.push_back(FormatFtnAddress5D(a));
  }
  if (!BossHostPort(s.BossPhone, plan.Host, plan.Port))
    return "BossPhone is no internet address (host, host:port, [IPv6]:port): " + s.BossPhone;
  if (s.BossPwd.find(',') != std::string::npos)
    return "binkd cannot use a session password that holds a comma";
  // binkd reads a lone "-" as no password, and a control character cannot
  // stand in its configuration as it is.
  if (s.BossPwd == "-") return "binkd cannot use the session password \"-\" (it means none)";
  for (char c : s.BossPwd)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return "the session password (BossPwd) holds a control character";
  plan.Password = s.BossPwd;
  plan.SysName = s.System.empty() ? "Ruvane" : AsciiName(s.System);
  plan.Sysop = s.Sysop.empty() ? "Unknown" : AsciiName(s.Sysop);
  return "";
}

std::string UnwritableValue(const CallPlan& plan) {
  std::vector<std::pair<const char*, const std::string*>> values = {
      {"the system name", &plan.SysName},   {"the sysop name", &plan.Sysop},
      {"the host name", &plan.Host},        {"the outbound directory", &plan.Outbound},
      {"the inbound directory", &plan.Inbound}, {"the directory for partial files", &plan.TempInbound},
      {"the log file", &plan.LogFile}};
  if (!plan.Password.empty()) values.emplace_back("the session password", &plan.Password);
  if (!plan.IncludeFile.empty()) values.emplace_back("the settings file", &plan.IncludeFile);
  for (const auto& t : plan.Translations) {
    values.emplace_back("a path of the flow file", &t.first);
    values.emplace_back("a drive's directory", &t.second);
  }
  for (const auto& [what, value] : values) {
    if (value->empty()) return std::string(what) + " is empty";
    for (char c : *value)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::string(what) + " holds a control character";
  }
  return "";
}

std::vector<std::string> OtherDomains(const CallPlan& plan) {
  std::vector<std::string> others;
  for (const std::string& a : plan.Addresses) {
    const std::string d = a.substr(a.find('@') + 1);
    if (d != plan.Boss.Domain && std::find(others.begin(), others.end(), d) == others.end()) others.push_back(d);
  }
  return others;
}

std::string DomainOutboundName(const std::string& domain) { return "bt-binkd-" + domain; }

std::string BuildBinkdConfig(const CallPlan& plan) {
  std::string c;
  auto line = [&c](const std::string& l) { c += l + "\n"; };
  line("# binkd configuration for one call, written by bt-binkd before every call");
  line("sysname " + QuoteBinkd(plan.SysName));
  line("sysop " + QuoteBinkd(plan.Sysop));
  line("location " + QuoteBinkd("Ruvane point"));
  line("nodeinfo 115200,TCP,BINKP");
  // The boss's domain owns the outbound. binkd presents each address of the
  // point with its own domain only when that domain is one of its own, not an
  // alias, so every further domain gets a domain line too, with an outbound
  // that is never made: binkd finds nothing to send there, and a name without
  // extension in the outbound, as binkd wants it, keeps it from looking
  // anywhere else. Its zone is that of its first address.
  const std::string& domain = plan.Boss.Domain;
  line("domain " + domain + " " + QuoteBinkd(plan.Outbound) + " " + std::to_string(plan.Boss.Zone));
  std::vector<std::string> others = OtherDomains(plan);
  std::string addresses;
  for (const std::string& a : plan.Addresses) {
    addresses += " " + a;
    const std::string d = a.substr(a.find('@') + 1);
    const auto other = std::find(others.begin(), others.end(), d);
    if (other == others.end()) continue;
    others.erase(other);
    line("domain " + d + " " + QuoteBinkd(plan.Outbound + "/" + DomainOutboundName(d)) + " " +
         a.substr(0, a.find(':')));
  }
  line("address" + addresses);
  line("inbound " + QuoteBinkd(plan.Inbound));
  line("inbound-nonsecure " + QuoteBinkd(plan.Inbound));
  line("temp-inbound " + QuoteBinkd(plan.TempInbound));
  line("log " + QuoteBinkd(plan.LogFile));
  line("loglevel 4");
  // bt-binkd reads binkd's console: every log line, and a percent line per block.
  line("conlog 4");
  if (plan.Percents) line("percents");
  line("connect-timeout " + std::to_string(plan.ConnectTimeout));
  line("timeout " + std::to_string(plan.Timeout));
  // binkd touches the busy flags of a running session, so an old one is stale.
  line("kill-old-bsy 10m");
  line("kill-dup-partial-files");
  // With a password, binkd must prove it by CRAM-MD5 ("-md"): a boss that
  // cannot do that never gets it in plain text. The user's settings, included
  // below, may allow that with a node line of their own ("-nomd").
  line("node " + FormatFtnAddress5D(plan.Boss) + " " + (plan.Password.empty() ? "" : "-md ") +
       EscapeBinkd(HostPortText(plan.Host, plan.Port)) + " " +
       (plan.Password.empty() ? std::string("-") : QuoteBinkd(plan.Password)));
  for (const auto& t : plan.Translations) line("ftrans " + QuoteBinkd(t.first) + " " + QuoteBinkd(t.second));
  line("ftrans " + QuoteBinkd("\\") + " " + QuoteBinkd("/"));
  if (!plan.IncludeFile.empty()) line("include " + QuoteBinkd(plan.IncludeFile));
  return c;
}

}  // namespace btbinkd
