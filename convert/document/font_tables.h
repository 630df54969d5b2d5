// The fonts of a WordStar 5-7 document that are not text fonts: text set
// in them is not the letters of its codes but the font's own signs. A font
// tag (block type 2) names its font by WordStar's typestyle number, the
// low 9 bits of its third word (after the width and the height); in
// WordStar 7's list of typestyles 82 is Zapf Dingbats and 192 Symbol.
// Every other typestyle is a text font, whose codes are code page 437.
#pragma once

#include <cstdint>

#include "convert/document/unicode_text.h"

namespace korvane {

enum class Font : std::uint8_t { text, symbol, dingbats };

constexpr Font font_of_typestyle(std::uint16_t typestyle) {
    switch (typestyle & 0x1FF) {
    case 82: return Font::dingbats;
    case 192: return Font::symbol;
    default: return Font::text;
    }
}

// The character that code `code` draws in `font` (symbol or dingbats):
// Greek and mathematical signs, or the dingbats of U+2700 and around;
// U+FFFD for a code the font has no character for (and below 32).
char32_t font_character(Font font, std::uint8_t code);

}  // namespace korvane
