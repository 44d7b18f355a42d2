// The names of FidoNet's files.

#include "fidonet/names.h"

#include "fidonet/ascii.h"

namespace fidonet {
namespace {

// Bundles are named by the weekday they were made on.
constexpr std::string_view kWeekdays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

std::string_view ExtensionOf(std::string_view name) {
  for (std::size_t i = name.size(); i-- > 0;) {
    if (name[i] == '.') return name.substr(i);
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':') break;
  }
  return name.substr(name.size());
}

}  // namespace

bool IsMailName(std::string_view name, bool anyThird) {
  const std::string_view ext = ExtensionOf(name);
  if (SameAsUpper(ext, ".PKT")) return true;
  if (ext.size() != 4) return false;
  if (!anyThird && (ext[3] < '0' || ext[3] > '9')) return false;
  for (std::string_view day : kWeekdays) {
    if (SameAsUpper(ext.substr(1, 2), day)) return true;
  }
  return false;
}

bool ExtFidoFNamesSet(std::string_view value) { return SameAsUpper(value, "J"); }

std::string Decimal4(std::uint16_t n) {
  std::string s = std::to_string(static_cast<unsigned>(n));
  if (s.size() < 4) s.insert(0, 4 - s.size(), '0');
  return s;
}

std::string Hex4(std::uint16_t n, LetterCase letters) {
  const char* digits = letters == LetterCase::kCapitals ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s(4, '0');
  for (std::size_t i = 0; i < 4; ++i) s[i] = digits[(n >> (12 - 4 * i)) & 0xF];
  return s;
}

std::string BoxFileBase(std::uint16_t net, std::uint16_t node) { return (Decimal4(net) + Decimal4(node)).substr(0, 8); }

std::string OutboundBase(std::uint16_t net, std::uint16_t node, LetterCase letters) {
  return Hex4(net, letters) + Hex4(node, letters);
}

}  // namespace fidonet
