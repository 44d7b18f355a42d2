// The lines of binkd's log and console output.

#include "binkdlog.h"

namespace btbinkd {

bool SplitLogLine(std::string_view line, char& mark, std::string_view& text) {
  // The pid in brackets ends the date and time; it is the first "[" there.
  if (line.size() < 2 || line[1] != ' ') return false;
  const std::size_t open = line.find(" [");
  if (open == std::string_view::npos) return false;
  std::size_t pos = open + 2;
  const std::size_t digits = pos;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
  if (pos == digits || line.substr(pos, 2) != "] ") return false;
  mark = line[0];
  text = line.substr(pos + 2);
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  return true;
}

bool NextLogLine(std::string_view log, std::size_t& pos, char& mark, std::string_view& text) {
  while (pos < log.size()) {
    std::size_t end = log.find('\n', pos);
    if (end == std::string_view::npos) end = log.size();
    std::string_view line = log.substr(pos, end - pos);
    pos = end + 1;
    if (SplitLogLine(line, mark, text)) return true;
  }
  return false;
}

}  // namespace btbinkd
