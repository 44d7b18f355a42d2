// The lines of a text held in memory.

#include "fidonet/textline.h"

namespace fidonet {

bool NextTextLine(std::string_view text, std::size_t& pos, std::string_view& line) {
  if (pos >= text.size() || text[pos] == kEndOfText) return false;
  std::size_t end = text.find_first_of("\r\n\x1A", pos);
  if (end == std::string_view::npos) end = text.size();
  line = text.substr(pos, end - pos);
  pos = end;
  if (pos < text.size() && text[pos] == '\r') ++pos;
  if (pos < text.size() && text[pos] == '\n') ++pos;
  return true;
}

}  // namespace fidonet
