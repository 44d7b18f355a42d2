#pragma once
// Text, number and address helpers. Pure: they never fail; text that is no number
// gives 0, a missing delimiter gives the whole text.

#include <cstdint>
#include <string_view>

#include "platform/shortstr.h"

struct FidoAddress {
  std::uint16_t Zone = 0;
  std::uint16_t Net = 0;
  std::uint16_t Node = 0;
  std::uint16_t Point = 0;
};

// The text before the first delimiter; `text` keeps what follows it.
Str ExtractToken(Str& text, char delim);
Str TrimBlanks(const Str& text);
Str UpperStr(const Str& text);
// A lower-case ASCII letter in capitals; any other byte as it is.
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// `text` is `upper` (given in capitals) in any case of its ASCII letters.
inline bool SameAsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (UpperAscii(text[i]) != upper[i]) return false;
  }
  return true;
}
Str ReplaceAll(const Str& text, const Str& pattern, const Str& replacement);
// Decimal, "$"-hexadecimal or "-"-negated decimal; 0 for anything else and for a
// number above 65535.
std::uint16_t StrToWord(const Str& text);
// The same rules with a 32-bit range (line speeds).
std::uint32_t StrToDWord(const Str& text);
// Decimal, at least four digits with leading zeros; written unsigned.
Str Dec4(std::uint16_t n);
Str Hex4(std::uint16_t n);
// Zone, net, node and point of an address text; a domain ("@fidonet") behind
// the address is left aside.
void ParseAddress(const Str& text, FidoAddress& addr);
// The longest domain name an address may carry.
inline constexpr std::size_t kMaxDomain = 31;
// The text is a whole address as FidoNet writes it: zone:net/node, optionally
// ".point", optionally "@domain" (letters, digits, "-" and "_", at most
// kMaxDomain of them); no blanks, every number from 0 to 65535.
bool IsAddressText(std::string_view text);
inline bool IsAddressText(const Str& text) { return IsAddressText(text.view()); }
// The point's address on a server: the server address with ".point" put in
// before its domain ("2:240/5@fidonet" and "7" give "2:240/5.7@fidonet").
Str PointAddress(const Str& server, const Str& point);
// Plain decimal texts for lines and messages.
Str DecStr(std::int64_t n);
