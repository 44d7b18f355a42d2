#pragma once
// FidoNet addresses as both programs write and read them:
// zone:net/node, optionally ".point", optionally "@domain".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fidonet {

struct FtnAddress {
  std::uint16_t Zone = 0;
  std::uint16_t Net = 0;
  std::uint16_t Node = 0;
  std::uint16_t Point = 0;
  std::string Domain;  // in small letters; "" when the address names none
};

// The longest domain name an address may carry.
inline constexpr std::size_t kMaxDomain = 31;
// The domain of an address that names none.
inline constexpr const char* kDefaultDomain = "fidonet";

// The text is a whole address: zone:net/node, optionally ".point", optionally
// "@domain" (1 to kMaxDomain letters, digits, "-" and "_"); every number 1 to
// 5 digits from 0 to 65535, no blanks. Every line of a request list is asked
// this, so it makes no copy.
bool IsAddressText(std::string_view text);
// The same, and `out` gets the address (its domain in small letters); `out`
// stays as it was when the text is none.
bool ParseFtnAddress(std::string_view text, FtnAddress& out);
// "z:n/f" or "z:n/f.p" (the point only when it is not 0), without the domain.
std::string FormatFtnAddress(const FtnAddress& a);
// The same with "@" and the domain, kDefaultDomain when it has none.
std::string FormatFtnAddress5D(const FtnAddress& a);

}  // namespace fidonet
