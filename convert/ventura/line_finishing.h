// Finishing a WordStar line that a line end has closed: its soft hyphens
// (byte 31) are taken out except in the last two places, a soft hyphen in
// the last place becomes a plain "-", and a line that is a WordStar dot
// command is recognised so that it can be left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/ventura/ventura_tables.h"

namespace korvane {

// The soft-hyphen rules applied in place to `piece`, which holds the bytes
// of a line from byte `first` (counting from 0) on; the whole line is
// `line_length` bytes long. Returns the piece's new length. Called on the
// whole line at once (first 0, line_length == length) or on consecutive
// pieces of a line too long to hold, it gives the same bytes.
std::size_t finish_soft_hyphens(char* piece, std::size_t length, std::uint64_t first,
                                std::uint64_t line_length, char soft_hyphen);

// The same on a whole line of `size` bytes, whose first soft hyphen is at
// `front` (the bytes before it are left as they are).
inline std::size_t finish_whole_line_soft_hyphens(char* line, std::size_t size, std::size_t front,
                                                  char soft_hyphen) {
    return front + finish_soft_hyphens(line + front, size - front, front, size, soft_hyphen);
}

// True when a finished line is a dot command: "." first, then two bytes
// that, upper-case letters lowered, equal one of the table's codes. A line
// shorter than three bytes has no such pair and is never a dot command.
bool is_ventura_dot_command(std::string_view line, const DotCommandTable& dot_commands);
// The same, asked of every line: most answers come from the first byte.
inline bool may_be_ventura_dot_command(std::string_view line) {
    return line.size() >= 3 && line[0] == '.';
}

}  // namespace korvane
