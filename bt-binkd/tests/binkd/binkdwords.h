#pragma once
// A model of how binkd 1.1a reads the words of a line of its configuration,
// for the part of its syntax that bt-binkd writes, taken from binkd's
// behaviour (each rule below was seen with `binkd -d`):
//   - blanks (space, tab) separate words; inside double quotes they do not,
//     and a quote may open and close anywhere in a word ("a"b -> ab);
//   - a backslash makes the next character literal for '\', '"' and '%';
//     any other escape (\t, \n, \b, \x41, ...) means a control character;
//   - "%%" is one '%'; "%NAME%" is the environment variable NAME, and a lone
//     '%' swallows the rest of the word;
//   - a quoted empty word counts as a missing one;
//   - an unquoted '#' at the start of a word begins a comment.
// The model reads only what it knows: any other escape, a '%' that is not
// doubled, a quote left open, an empty word, a comment or a control character make it
// give up (false), so that a text it accepts reads the same in binkd.

#include <string>
#include <string_view>
#include <vector>

namespace btbinkd {

bool ReadBinkdWords(std::string_view line, std::vector<std::string>& words);

}  // namespace btbinkd
