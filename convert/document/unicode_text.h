// Reading UTF-8 one character at a time, for the writers of markup (XML,
// RTF) that must never pass on a byte sequence that is not a character:
// each invalid sequence becomes one U+FFFD, as Unicode recommends (the
// longest start of a valid sequence counts as one), so that the text
// around it stays as it was. Encoded surrogates (U+D800 to U+DFFF) and
// overlong forms are invalid sequences here, as UTF-8 defines them.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvane {

inline constexpr char32_t replacement_character = 0xFFFD;

struct Utf8Step {
    char32_t character;  // U+FFFD for an invalid sequence
    std::size_t length;  // bytes taken, at least 1
    bool valid;
};

// The character that starts at text[at] (at < text.size()).
Utf8Step decode_utf8(std::string_view text, std::size_t at);

// What a writer of a document's text shows in the place of a character:
// the character itself, or U+FFFD for a control character (below 32
// other than tab, line feed and carriage return, 127, U+0080 to U+009F,
// as the WordStar reader counts them) and for U+FFFE and U+FFFF, which
// no XML document may hold.
constexpr char32_t text_character(char32_t c) {
    if (c < 32) return c == 9 || c == 10 || c == 13 ? c : replacement_character;
    if (c >= 127 && c <= 0x9F) return replacement_character;
    if (c == 0xFFFE || c == 0xFFFF) return replacement_character;
    return c;
}

}  // namespace korvane
