#pragma once
// The lines of binkd's log and console output.

#include <cstddef>
#include <string_view>

namespace btbinkd {

// Splits a line of binkd's log or console output, "<mark> <date and time>
// [<pid>] <text>", into its mark (the first character: '!', '?', '+', '-' or
// ' ', from the most to the least important) and its text without trailing
// CR and blanks. False when the line has not that form.
bool SplitLogLine(std::string_view line, char& mark, std::string_view& text);
// The next line of binkd's log from `pos` on that has that form, split; `pos`
// moves behind it. False when no such line is left.
bool NextLogLine(std::string_view log, std::size_t& pos, char& mark, std::string_view& text);

}  // namespace btbinkd
