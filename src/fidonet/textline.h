#pragma once
// The lines of a text in the form the point's software writes and reads them:
// code page 850, lines ended by CR LF, a lone CR or a lone LF, and a ^Z that
// ends the text even when bytes follow it. For a text held whole in memory;
// ruvane's line files (fileio/handlefile.h) read by the same rule from a
// handle.

#include <cstddef>
#include <string_view>

namespace fidonet {

// The ^Z that ends a text.
inline constexpr char kEndOfText = '\x1A';

// The next line of `text` from `pos` on, without its line end; `pos` moves
// behind the line end. False when the text has no more.
bool NextTextLine(std::string_view text, std::size_t& pos, std::string_view& line);

}  // namespace fidonet
