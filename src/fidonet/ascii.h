#pragma once
// ASCII letter case, as FidoNet's names, keywords and domains compare: only the
// letters A to Z and a to z change; every other byte, code page 850's own
// letters too, stays as it is. One rule for ruvane and bt-binkd.

#include <cstddef>
#include <string>
#include <string_view>

namespace fidonet {

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// The text with its ASCII letters in small letters (in capitals): names that
// differ only in the case of ASCII letters give one text.
std::string LowerAscii(std::string_view text);
std::string UpperAscii(std::string_view text);

// `a` and `b` are one text but for the case of their ASCII letters.
constexpr bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// `text` is `upper` (given in capitals) in any case of its ASCII letters.
constexpr bool SameAsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (UpperAscii(text[i]) != upper[i]) return false;
  }
  return true;
}

}  // namespace fidonet
