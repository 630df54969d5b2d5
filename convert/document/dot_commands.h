// The dot commands of WordStar 3 to 7: which names are commands, of which
// kind, and what may follow a name for the line to be one. The scanners
// of WordStar text (wordstar_scanner.h) read dot lines with these rules,
// and the recognition of the format (format_recognition.h) counts them as
// marks of WordStar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "convert/document/wordstar_reader.h"

namespace korvane::reader {

inline constexpr std::size_t longest_dot_command = 3;

constexpr char lower_case(std::uint8_t c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

// The kind of the dot command named `name` (lower case), if there is one.
std::optional<DotLine> wordstar_dot_command(std::string_view name);

// Whether some command's name begins with `name` (lower case).
bool wordstar_dot_command_prefix(std::string_view name);

// Whether the two bytes after a "." begin the name of a dot command.
bool is_wordstar_dot_command(std::uint8_t a, std::uint8_t b);

// Whether `c` (the high bit masked off) may follow the name `name` of a
// dot command: the end of the line, a blank, any other control byte (a
// print control, a tab, the 29 of a block), or what begins an argument,
// a digit, a sign or a decimal point; a ruler line's own marks after
// ".rr". A letter or any other mark makes the line text: ".COM file." is
// no ".co", ". . ." no comment.
bool may_follow_dot_command(std::string_view name, std::uint8_t c);

// Whether `c` (lower case) may stand in a command's name.
constexpr bool dot_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '#';
}

}  // namespace korvane::reader
