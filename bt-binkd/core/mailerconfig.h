#pragma once
// bt-binkd: BinkleyTerm's side of the mailer interface, carried out by binkd.
//
// Called as `bt-binkd mail config <file>`, it reads the mailer configuration that
// ruvane wrote, writes a binkd configuration for this one call, runs `binkd -p`
// once and turns what binkd wrote into its log into an exit code.
//
// This header holds the portable part: reading the mailer configuration text,
// building binkd's configuration text and judging binkd's log. It touches no
// file and no host call; the host part (host.cpp) does that.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace btbinkd {

// Exit codes of bt-binkd. ruvane shows them in its result line.
enum ExitCode : int {
  kSessionOk = 0,           // binkd reported a good session with the boss
  kConfigError = 1,         // the mailer configuration or binkd's configuration is unusable
  kSessionFailed = 2,       // connected, but the session broke off
  kNoConnection = 3,        // the boss could not be reached (for another reason than below)
  kNodeBusy = 4,            // the boss is busy: another mailer holds its busy flag, or it says so
  kBinkdNotRun = 5,         // binkd is missing, could not be started, or was ended by a signal
  kCallBrokenOff = 6,       // the user ended the call with Esc
  kPasswordRefused = 7,     // the boss refused the session password
  kTooManyCallers = 8,      // the boss takes no more callers now
  kNoAnswer = 9,            // the boss did not answer within the time
  kHostNotFound = 10,       // the boss's host name was not found
  kConnectionRefused = 11,  // the boss's host refused the connection
};

// The settings of the mailer configuration file that matter for a binkp call.
// Values are as written (code page 850 bytes, paths in OS/2 or Linux form).
struct MailerSettings {
  std::vector<std::string> Addresses;  // every "Address" line, in order
  std::string BossPhone;
  std::string BossPwd;
  std::string NetFile;    // inbound directory
  std::string Hold;       // outbound directory
  std::string Sysop;
  std::string System;
  std::string Flags;      // directory for the mailer's own files
  std::string StatusLog;
  std::string Include;    // further settings of the user (RUVANE.INI)
};

// Reads the lines of the mailer configuration ("Keyword value", CR LF, LF or CR
// line ends, ^Z ends the text). Keywords compare case-insensitively; the
// value is the rest of the line after the blanks that follow the keyword, with
// trailing blanks removed. Unknown keywords (the modem settings) are ignored.
MailerSettings ParseMailerConfig(std::string_view text);

struct FtnAddress {
  unsigned Zone = 0, Net = 0, Node = 0, Point = 0;
  std::string Domain;  // in small letters; "" when the address names none
};
// The domain of an address that names none.
inline constexpr const char* kDefaultDomain = "fidonet";
// "z:n/f[.p][@domain]"; false when the text is not such an address. A domain
// is 1 to 31 letters, digits, "-" and "_".
bool ParseFtnAddress(std::string_view text, FtnAddress& out);
// "z:n/f" or "z:n/f.p" (the point only when it is not 0), without the domain.
std::string FormatFtnAddress(const FtnAddress& a);
// The same with "@" and the domain, kDefaultDomain when it has none.
std::string FormatFtnAddress5D(const FtnAddress& a);

// The boss's internet address from BossPhone: a host name or an IPv4 address,
// "host" or "host:port"; an IPv6 address bare ("::1", "2001:db8::1") or in
// brackets ("[::1]", "[::1]:port"). The port is 24554 when none is given; the
// host comes without brackets. False when the text is empty or holds
// characters that cannot stand in binkd's host list.
bool BossHostPort(std::string_view phone, std::string& host, unsigned& port);
// Host and port as binkd's node line and the console write them: an IPv6
// address in brackets ("[::1]:24554").
std::string HostPortText(const std::string& host, unsigned port);

// A name of the mailer configuration (code page 850) in the plain ASCII that
// binkp peers expect: umlauts and sharp s spelt out (ae, oe, ue, ss), other
// accented letters without their accent, anything else (controls included) '?'.
std::string AsciiName(std::string_view cp850);

// ASCII letters in lower case, every other byte as it is: names compare
// case-insensitively by this.
char LowerAscii(char c);
std::string LowerAscii(std::string_view s);

// The next line of a text in the form ruvane writes (code page 850, CR LF; a
// ^Z ends the text, and CR LF, a lone CR or a lone LF end a line) from `pos` on;
// `pos` moves behind its line end. False when the text has no more.
bool NextTextLine(std::string_view text, std::size_t& pos, std::string_view& line);

// Reads a decimal number at `pos` (at most 19 digits, so that it never
// overflows), and `pos` moves behind it; false when no digit stands there.
bool ReadCount(std::string_view s, std::size_t& pos, unsigned long long& out);

// Splits a line of binkd's log or console output, "<mark> <date and time>
// [<pid>] <text>", into its mark (the first character: '!', '?', '+', '-' or
// ' ', from the most to the least important) and its text without trailing
// CR and blanks. False when the line has not that form.
bool SplitLogLine(std::string_view line, char& mark, std::string_view& text);
// The next line of binkd's log from `pos` on that has that form, split; `pos`
// moves behind it. False when no such line is left.
bool NextLogLine(std::string_view log, std::size_t& pos, char& mark, std::string_view& text);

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

// How the call went, judged from binkd's log.
struct Verdict {
  ExitCode Code = kNodeBusy;
  std::string Reason;     // binkd's words for the failure ("Connection refused"), "" for none
  bool Unsecure = false;  // the boss took the session as one without password
};

// Judges the part of binkd's log that this call wrote. `boss` is the boss's
// address as binkd writes it ("2:240/5"). Only the lines that binkd writes
// about its own work count: binkd logs the remote's texts (M_NUL) under the
// mark '-', so no line of that mark is looked at; the remote's words after
// binkd's own "rerror: " or "got M_BSY: " give the cause, never the verdict.
Verdict JudgeCall(std::string_view log, const std::string& boss);

// A line for the user that explains an exit code.
const char* ExitCodeText(ExitCode code);

// What the verdict line names besides binkd's words.
struct CallFacts {
  std::string BoxFile;  // the boss's box file, "02400005.BFG"
  std::string LogFile;  // binkd's log, as the user finds it
  std::string Host;     // the boss's host and port as called
  unsigned Port = 0;
};
// The box file of a boss: its net and node, four decimal digits each, ".BFG".
std::string BoxFileName(const FtnAddress& boss);
// The base name of the boss's files in the outbound (flow files, request file,
// busy flags): its net and node, four hexadecimal digits each in small letters,
// "00f00005" for 2:240/5.
std::string OutboundBase(const FtnAddress& boss);
// The last line of a call for the user, without the "bt-binkd: ":
//   "the boss refused the session password (Bad password): check PASSWORT in
//    the box file 02400005.BFG (exit code 7)"
// It names the setting to look at, or the log where the details are.
std::string VerdictLine(const Verdict& verdict, const CallFacts& facts);
// The warning for a session that the boss took as unsecure although the point
// has a password (the boss does not know it).
std::string UnsecureWarning(const CallFacts& facts);

}  // namespace btbinkd
