#pragma once
// What every mailer adapter reads from ruvane: the mailer configuration that
// ruvane writes (RUVANE.TMP), the FidoNet addresses in it, the boss's internet
// address, and the names that go with the boss (its box file, its files in
// the outbound).
//
// It touches no file and no host call; the host part does that.

#include <string>
#include <string_view>
#include <vector>

namespace btbinkd {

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

// The box file of a boss: its net and node, four decimal digits each, ".BFG".
std::string BoxFileName(const FtnAddress& boss);
// The base name of the boss's files in the outbound (flow files, request file,
// busy flags): its net and node, four hexadecimal digits each in small letters,
// "00f00005" for 2:240/5.
std::string OutboundBase(const FtnAddress& boss);

}  // namespace btbinkd
