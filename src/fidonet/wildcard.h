#pragma once
// Wildcards in a file name, as a directory search and a file request take
// them: "*" matches any run of characters, "?" exactly one, and ASCII letters
// match in either case (ascii.h).

#include <string_view>

namespace fidonet {

// `pattern` matches all of `name`. The wildcards are the pattern's: a "*" or
// "?" in the name is a character like any other.
bool WildcardMatch(std::string_view pattern, std::string_view name);
// The text holds a "*" or "?".
bool HasWildcards(std::string_view text);

}  // namespace fidonet
