// FidoNet addresses.

#include "fidonet/address.h"

#include "fidonet/ascii.h"

namespace fidonet {
namespace {

// One number of an address at `pos`: 1 to 5 digits, at most 65535; `pos`
// moves behind it.
inline bool TakeNumber(std::string_view text, std::size_t& pos, std::uint16_t& value) {
  const std::size_t start = pos;
  std::uint32_t v = 0;
  for (; pos < text.size(); ++pos) {
    const std::uint32_t digit = static_cast<unsigned char>(text[pos]) - static_cast<std::uint32_t>('0');
    if (digit > 9) break;
    if (pos - start == 5) return false;  // a sixth digit
    v = v * 10 + digit;
  }
  if (pos == start || v > 65535) return false;
  value = static_cast<std::uint16_t>(v);
  return true;
}

bool IsDomainChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The numbers of an address, as the scan reads them.
struct Numbers {
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
};

// Reads a whole address: its numbers into `n`, and the domain's place in the
// text into `domain` ("" for none). No copy, so that asking a line costs no
// allocation.
bool ScanAddress(std::string_view v, Numbers& n, std::string_view& domain) {
  std::size_t pos = 0;
  if (!TakeNumber(v, pos, n.zone) || pos >= v.size() || v[pos++] != ':') return false;
  if (!TakeNumber(v, pos, n.net) || pos >= v.size() || v[pos++] != '/') return false;
  if (!TakeNumber(v, pos, n.node)) return false;
  if (pos < v.size() && v[pos] == '.') {
    ++pos;
    if (!TakeNumber(v, pos, n.point)) return false;
  }
  domain = v.substr(pos, 0);
  if (pos == v.size()) return true;
  if (v[pos++] != '@') return false;
  const std::size_t start = pos;
  while (pos < v.size() && IsDomainChar(v[pos])) ++pos;
  domain = v.substr(start, pos - start);
  return pos > start && pos - start <= kMaxDomain && pos == v.size();
}

}  // namespace

bool IsAddressText(std::string_view text) {
  Numbers n;
  std::string_view domain;
  return ScanAddress(text, n, domain);
}

bool ParseFtnAddress(std::string_view text, FtnAddress& out) {
  Numbers n;
  std::string_view domain;
  if (!ScanAddress(text, n, domain)) return false;
  out.Zone = n.zone;
  out.Net = n.net;
  out.Node = n.node;
  out.Point = n.point;
  out.Domain = LowerAscii(domain);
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

}  // namespace fidonet
