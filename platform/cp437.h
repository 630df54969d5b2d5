// Code page 437, the PC's character set: each code 0-255 and its Unicode
// character. Codes 1-31 and 127 are the PC's graphic glyphs (smileys,
// arrows, the house), not control characters.
#pragma once

#include <cstdint>
#include <optional>

namespace korvane {

char32_t cp437_to_unicode(std::uint8_t code);

// The code of a Unicode character in code page 437; nothing when it has none.
// Plain ASCII 32-126 maps to itself.
std::optional<std::uint8_t> unicode_to_cp437(char32_t character);

}  // namespace korvane
