// Unicode text as the writers of markup (XML, RTF) pass it on: they read
// it with the program's one UTF-8 decoder (platform/utf8.h), which never
// lets a byte sequence that is not a character through, and show each
// character as text_character says.
#pragma once

#include "platform/utf8.h"

namespace korvane {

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
