/*
 * Splits one configuration line into words in a single left-to-right pass, undoing quotes,
 * backslash escapes and doubled percents as it copies the characters, and gives up at the first
 * thing it cannot read for certain.
 */
#include "binkdwords.h"

namespace btbinkd {

bool ReadBinkdWords(std::string_view line, std::vector<std::string>& words) {
  words.clear();
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return true;
    if (line[i] == '#') return false;  // a comment to the end of the line
    std::string word;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      const unsigned char u = static_cast<unsigned char>(c);
      if (!quoted && (c == ' ' || c == '\t')) break;
      if ((u < 0x20 && c != '\t') || u == 0x7F) return false;
      if (c == '"') {
        quoted = !quoted;
      } else if (c == '\\') {
        if (i + 1 >= line.size()) return false;
        const char next = line[++i];
        if (next != '\\' && next != '"' && next != '%') return false;
        word += next;
      } else if (c == '%') {
        if (i + 1 >= line.size() || line[i + 1] != '%') return false;
        ++i;
        word += '%';
      } else {
        word += c;
      }
    }
    // After a false return, words still holds what was read before the failure; only a true return
    // makes it complete.
    if (quoted || word.empty()) return false;
    words.push_back(word);
  }
}

}  // namespace btbinkd
