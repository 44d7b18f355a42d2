#pragma once
// The names of FidoNet's files that ruvane and bt-binkd both make or read:
// which received names are mail, and the base names of a boss's box file and
// of its files in the outbound.

#include <cstdint>
#include <string>
#include <string_view>

namespace fidonet {

// Mail is what the point's software takes in after a call: packets (".PKT")
// and bundles, whose extension is a weekday ("MO" to "SU") and a digit, or a
// weekday and any character when the point's software names its bundles so
// (`anyThird`: Crosspoint's ExtFidoFNames=J). Letters compare in any case.
// The extension is the text from the last dot of `name` on; a name that still
// holds a "\", "/" or ":" behind its last dot has none.
bool IsMailName(std::string_view name, bool anyThird);
// How the mailer learns that setting: ruvane sets this environment variable
// for the mailer it runs, to "J" when the box says ExtFidoFNames=J and to "N"
// otherwise, so that bt-binkd counts as mail what ruvane leaves in the inbound.
inline constexpr const char kExtFidoFNamesVariable[] = "RUVANE_EXTFIDOFNAMES";
// Whether a value of that variable says J (in either case); an empty value
// (the variable unset) or any other means that a bundle's extension ends in
// a digit.
bool ExtFidoFNamesSet(std::string_view value);

// A number in decimal with leading zeros to at least four digits ("0240",
// "24000").
std::string Decimal4(std::uint16_t n);

// The base name of a boss's box file: its net and node in decimal, each with
// leading zeros to at least four digits, cut after the eighth character. Net
// 240, node 5 give "02400005"; net 24000, node 5 give "24000000".
std::string BoxFileBase(std::uint16_t net, std::uint16_t node);

// How the outbound's names are spelt: in capitals for the point's software
// (ruvane's flow and request files) or in small letters, as binkd looks for
// them.
enum class LetterCase { kCapitals, kSmall };
// A number as four hexadecimal digits ("00F0", or "00f0" in small letters).
std::string Hex4(std::uint16_t n, LetterCase letters);
// The base name of a boss's files in the outbound (flow file, request file,
// busy flags): its net and node, four hexadecimal digits each. Net 240, node
// 5 give "00F00005", or "00f00005" in small letters.
std::string OutboundBase(std::uint16_t net, std::uint16_t node, LetterCase letters);

}  // namespace fidonet
