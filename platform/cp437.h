// Code page 437, the PC's character set: each code 0-255 and its Unicode
// character. Codes 1-31 and 127 are the PC's graphic glyphs (smileys,
// arrows, the house), not control characters; code 0 shows as a blank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

char32_t cp437_to_unicode(std::uint8_t code);

// The code of a Unicode character in code page 437; nothing when it has none.
// Plain ASCII 32-126 maps to itself; a blank is 32, never 0.
std::optional<std::uint8_t> unicode_to_cp437(char32_t character);

// A plain ASCII character (32-126) that stands in for the glyph where the
// terminal cannot show Unicode: letters without their accents, "+", "-" and
// "|" for the box lines, "#" for the shaded blocks.
char cp437_ascii_stand_in(std::uint8_t code);

// Writes `character` as UTF-8 into `out`, which has room for 4 bytes, and
// returns how many it took.
std::size_t encode_utf8(char32_t character, char* out);

inline void append_utf8(std::string& out, char32_t character) {
    char bytes[4];
    out.append(bytes, encode_utf8(character, bytes));
}

}  // namespace korvane
