#pragma once
// binkd's configuration for one call: the plan made from the mailer
// configuration, and the text of binkd's configuration built from it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mailerconfig.h"

namespace btbinkd {

// A text as it must stand in a word of binkd's configuration for binkd to read
// it back as it is: backslash and quote escaped with a backslash, and percent
// doubled (binkd replaces %NAME% in every word with the environment variable).
std::string EscapeBinkd(std::string_view text);
// The same, as a quoted word (blanks then stay in it).
std::string QuoteBinkd(std::string_view text);

// The resolved values that the binkd configuration is built from. Paths are host
// paths; the password is the session password as written.
struct CallPlan {
  std::vector<std::string> Addresses;  // the point's own addresses, "z:n/f.p@domain"
  std::vector<std::string> Ignored;    // further addresses as written that are none: left out
  FtnAddress Boss;                     // its domain is always set
  std::string Host;
  unsigned Port = 24554;
  std::string Password;
  std::string SysName;
  std::string Sysop;
  std::string Outbound;      // host path of the outbound directory
  std::string Inbound;       // host path of the inbound directory
  std::string TempInbound;   // host path of the directory for partial files
  std::string LogFile;       // host path of binkd's log
  std::string IncludeFile;   // host path of the user's settings, "" for none
  // Prefix mappings for paths in the flow file: (as written, host path).
  std::vector<std::pair<std::string, std::string>> Translations;
  unsigned ConnectTimeout = 60;  // seconds
  unsigned Timeout = 300;        // seconds without traffic before binkd gives up
  bool Percents = true;          // binkd writes a percent line per block (for the progress line)
};

// Fills the call plan's parts that come from the settings alone (addresses, boss,
// host and port, password, names). Returns why no call can be made, or "" when it
// can; the text never holds the password.
std::string PlanCall(const MailerSettings& s, CallPlan& plan);

// What keeps a value of the plan from standing in binkd's configuration (a
// control character, which would end or break its line, or an empty word,
// which binkd takes for a missing one), "" when every value can. The text
// never holds a value.
std::string UnwritableValue(const CallPlan& plan);

// The text of binkd's configuration for this call. Every value stands in it
// as binkd reads it back, when UnwritableValue finds nothing.
std::string BuildBinkdConfig(const CallPlan& plan);

// The domains of the point's addresses besides the boss's, in the order of the
// addresses, each once. binkd gets a domain line for each, with an outbound
// of its own below the outbound (DomainOutboundName), which it makes for the
// busy flags of a boss that has an address there too.
std::vector<std::string> OtherDomains(const CallPlan& plan);
std::string DomainOutboundName(const std::string& domain);

}  // namespace btbinkd
