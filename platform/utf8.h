// UTF-8 as Unicode's table of well-formed byte sequences gives it: the
// first byte says how many follow and the range of the second; every
// further byte is 128 to 191. Encoded surrogates (U+D800 to U+DFFF),
// overlong forms and anything past U+10FFFF are no characters. One
// decoder for every part of the program that reads UTF-8: host names,
// plain text documents, the text the writers of markup pass on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvane {

inline constexpr char32_t replacement_character = 0xFFFD;

// What a first byte says: how long its sequence is (0: it starts none)
// and the range of the byte after it.
struct Utf8Lead {
    int length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
};

constexpr Utf8Lead utf8_lead(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};  // no overlong forms
    if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};  // no overlong forms
    if (lead == 0xF4) return {4, 0x80, 0x8F};  // nothing past U+10FFFF
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    return {};
}

// The length of the sequence that `lead` starts, 0 for a byte above 127
// that starts none (and for ASCII, which is a character of its own).
constexpr int utf8_length(std::uint8_t lead) {
    return utf8_lead(lead).length;
}

// Whether bytes[0..n) are one well-formed character of two bytes or more.
constexpr bool utf8_character(const std::uint8_t* bytes, int n) {
    const Utf8Lead lead = utf8_lead(bytes[0]);
    if (n != lead.length || n == 0) return false;
    if (bytes[1] < lead.low || bytes[1] > lead.high) return false;
    for (int i = 2; i < n; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return false;
    }
    return true;
}

// Whether bytes[0..n), one well-formed character, is a C1 control
// (U+0080 to U+009F): a control character like those below 32.
constexpr bool utf8_c1_control(const std::uint8_t* bytes, int n) {
    return n == 2 && bytes[0] == 0xC2 && bytes[1] < 0xA0;
}

struct Utf8Step {
    char32_t character;  // U+FFFD for an invalid sequence
    std::size_t length;  // bytes taken, at least 1
    bool valid;
};

// The character that starts at text[at] (at < text.size()). Each invalid
// sequence becomes one U+FFFD, as Unicode recommends (the longest start of
// a valid sequence counts as one), so that the text around it stays as it
// was.
Utf8Step decode_utf8(std::string_view text, std::size_t at);

}  // namespace korvane
