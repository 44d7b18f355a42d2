// Wildcard matching of file names.

#include "fidonet/wildcard.h"

#include "fidonet/ascii.h"

namespace fidonet {

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // One pass with a single point to go back to, the last "*": a later "*"
  // covers whatever an earlier one would, so no deeper search is needed.
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool HasWildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

}  // namespace fidonet
