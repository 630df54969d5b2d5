// The scanner of UTF-16 plain text, behind its byte-order mark (FF FE
// little-endian, FE FF big-endian): two bytes make a code unit, a high
// surrogate and the low one after it a character, and a surrogate
// without its other half is U+FFFD. Its characters are plain text's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/document/plain_text_scanner.h"

namespace korvane::reader {

class Utf16TextScanner : public PlainText {
public:
    Utf16TextScanner(DocumentEvents& events, WantedEvents wanted, bool little_endian)
        : PlainText(events, wanted, false), little_endian_(little_endian) {}

    // Scans bytes [p, end) and returns how many it took: all of them, or
    // those up to the code unit 26 (ended() then says so).
    std::size_t scan(const std::uint8_t* p, const std::uint8_t* end, bool /*final*/) {
        const std::uint8_t* const start = p;
        while (p < end) {
            utf16_byte(*p++);
            if (ended_) break;
        }
        return static_cast<std::size_t>(p - start);
    }

    // The end of the text: a code unit or a surrogate pair begun is U+FFFD.
    void finish() {
        if (have_ > 0 || high_surrogate_ != 0) {
            have_ = 0;
            high_surrogate_ = 0;
            character(replacement_character);
        }
        finish_line();
    }

private:
    // A byte of a code unit: the unit is whole with the second, a
    // character with the unit (or, for a high surrogate, the low one after
    // it).
    void utf16_byte(std::uint8_t c) {
        if (have_ == 0) {
            first_ = c;
            have_ = 1;
            return;
        }
        have_ = 0;
        const auto unit =
            static_cast<char32_t>(little_endian_ ? first_ | (c << 8) : (first_ << 8) | c);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high_surrogate_ != 0) {
            const char32_t first = high_surrogate_;
            high_surrogate_ = 0;
            if (low) {
                plain_code(0x10000 + ((first - 0xD800) << 10) + (unit - 0xDC00));
                return;
            }
            plain_code(replacement_character);
        }
        if (high) {
            high_surrogate_ = unit;
        } else {
            plain_code(low ? replacement_character : unit);
        }
    }

    bool little_endian_;
    std::uint8_t first_ = 0;  // the first byte of a code unit
    int have_ = 0;
    char32_t high_surrogate_ = 0;  // waiting for its low surrogate
};

}  // namespace korvane::reader
