#pragma once
// Text, number and address helpers. Pure: they never fail; text that is no number
// gives 0, a missing delimiter gives the whole text.

#include <cstdint>

#include "fidonet/address.h"
#include "platform/shortstr.h"

// The text before the first delimiter; `text` keeps what follows it.
Str ExtractToken(Str& text, char delim);
Str TrimBlanks(const Str& text);
Str UpperStr(const Str& text);
Str ReplaceAll(const Str& text, const Str& pattern, const Str& replacement);
// Decimal, "$"-hexadecimal or "-"-negated decimal; 0 for anything else and for a
// number above 65535.
std::uint16_t StrToWord(const Str& text);
// The same rules with a 32-bit range (line speeds).
std::uint32_t StrToDWord(const Str& text);
// Decimal, at least four digits with leading zeros; written unsigned
// (fidonet::Decimal4).
Str Dec4(std::uint16_t n);
// Four hexadecimal digits in capitals (fidonet::Hex4).
Str Hex4(std::uint16_t n);
// Zone, net, node and point of an address text, read as far as it goes: a
// part the text lacks, or that is no number by the StrToWord rules, is 0, and
// a domain ("@fidonet") behind the address is left aside (the domain is "").
// Whether the text is a whole address says fidonet::IsAddressText.
void ParseAddress(const Str& text, fidonet::FtnAddress& addr);
// The point's address on a server: the server address with ".point" put in
// before its domain ("2:240/5@fidonet" and "7" give "2:240/5.7@fidonet").
Str PointAddress(const Str& server, const Str& point);
// Plain decimal texts for lines and messages.
Str DecStr(std::int64_t n);
