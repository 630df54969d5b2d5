#include "platform/utf8.h"

namespace korvane {

Utf8Step decode_utf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t first = byte(at);
    if (first < 0x80) return {first, 1, true};
    const Utf8Lead lead = utf8_lead(first);
    if (lead.length == 0) return {replacement_character, 1, false};

    // The bits the first byte holds: 5 of a 2-byte sequence, 4 of 3, 3 of 4.
    char32_t c = first & (0x7Fu >> lead.length);
    std::size_t taken = 1;
    for (; taken < static_cast<std::size_t>(lead.length); ++taken) {
        if (at + taken >= text.size()) return {replacement_character, taken, false};
        const std::uint8_t b = byte(at + taken);
        const bool in_range = taken == 1 ? b >= lead.low && b <= lead.high : (b & 0xC0) == 0x80;
        if (!in_range) return {replacement_character, taken, false};
        c = (c << 6) | (b & 0x3Fu);
    }
    return {c, taken, true};
}

}  // namespace korvane
