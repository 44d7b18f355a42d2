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

#include "fidonet/address.h"
#include "fidonet/ascii.h"
#include "fidonet/textline.h"

namespace btbinkd {

// FidoNet's rules as ruvane has them (src/fidonet): addresses, ASCII case
// (names compare case-insensitively by LowerAscii), and the lines of a text
// in the form ruvane writes.
using fidonet::FormatFtnAddress;
using fidonet::FormatFtnAddress5D;
using fidonet::FtnAddress;
using fidonet::kDefaultDomain;
using fidonet::LowerAscii;
using fidonet::NextTextLine;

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

// An address that a call can use: a whole address (fidonet::ParseFtnAddress)
// in a zone from 1 up, as binkd knows no zone 0. False, and `out` as it was,
// for any other text.
bool ParseCallAddress(std::string_view text, FtnAddress& out);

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

// Reads a decimal number at `pos` (at most 19 digits, so that it never
// overflows), and `pos` moves behind it; false when no digit stands there.
bool ReadCount(std::string_view s, std::size_t& pos, unsigned long long& out);

// The box file of a boss as ruvane opens it: fidonet::BoxFileBase and ".BFG"
// ("02400005.BFG"; "24000000.BFG" for net 24000, node 5).
std::string BoxFileName(const FtnAddress& boss);
// The base name of the boss's files in the outbound (flow files, request file,
// busy flags) as binkd looks for them: fidonet::OutboundBase in small letters,
// "00f00005" for 2:240/5.
std::string OutboundBase(const FtnAddress& boss);

}  // namespace btbinkd
