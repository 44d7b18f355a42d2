// binkd's configuration for one call: the plan made from the mailer
// configuration and the text that binkd reads.

#include "binkdconfig.h"

#include "mailerconfig.h"

#include <algorithm>

namespace btbinkd {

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
    if (!ParseCallAddress(s.Addresses[i], a)) {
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
