// UTF-8 as Unicode's table of well-formed byte sequences gives it: the
// first byte says how many follow and the range of the second; every
// further byte is 128 to 191.
#include "convert/document/unicode_text.h"

#include <cstdint>

namespace korvane {

Utf8Step decode_utf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t follow = 0;
    std::uint8_t low = 0x80;  // the second byte's range
    std::uint8_t high = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        follow = 1;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        follow = 2;
        c = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        follow = 3;
        c = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return {replacement_character, 1, false};
    }

    std::size_t taken = 1;
    for (std::size_t i = 0; i < follow; ++i, ++taken) {
        if (at + taken >= text.size()) return {replacement_character, taken, false};
        const std::uint8_t b = byte(at + taken);
        const bool in_range = i == 0 ? b >= low && b <= high : b >= 0x80 && b <= 0xBF;
        if (!in_range) return {replacement_character, taken, false};
        c = (c << 6) | (b & 0x3Fu);
    }
    return {c, taken, true};
}

}  // namespace korvane
