// The scanner of plain text of bytes: UTF-8, where the file is valid
// UTF-8 (each byte of a broken sequence then a character of the code
// page), else the code page the reader is given for every byte above 127.
// Plain text knows no soft marks, toggles or dot commands: its controls
// are the hard line ends (CR, LF, CR LF), the tab and the form feed; a 26
// ends it, and every other control character is dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/document/code_pages.h"
#include "convert/document/line_text.h"
#include "platform/utf8.h"

namespace korvane::reader {

// What plain text of any encoding shares: a character given by its code.
class PlainText : public LineText {
public:
    static constexpr bool reads_blocks = false;

protected:
    using LineText::LineText;

    // Controls as plain text reads them (C1 controls dropped like the
    // others), the rest as text.
    void plain_code(char32_t c) {
        if (after_cr_) {
            after_cr_ = false;
            if (c == 10) return;
        }
        if (c >= 128) {
            if (c >= 0xA0) character(c);
            return;
        }
        if (c >= 32 && c < 127) {
            if (c == 32) {
                space();
            } else {
                ascii(static_cast<char>(c));
            }
            return;
        }
        if (line_control(static_cast<std::uint8_t>(c))) return;
        if (c == end_of_text) ended_ = true;
    }
};

class PlainTextScanner : public PlainText {
public:
    // `utf8`: the text is UTF-8; else every byte above 127 is a character
    // of the code page.
    PlainTextScanner(DocumentEvents& events, WantedEvents wanted, const UpperHalf& upper_half,
                     bool utf8)
        : PlainText(events, wanted, false), upper_half_(&upper_half), utf8_(utf8) {}

    // Scans bytes [p, end) and returns how many it took: all of them, or
    // those up to an end-of-text byte (ended() then says so).
    std::size_t scan(const std::uint8_t* p, const std::uint8_t* end, bool /*final*/) {
        const std::uint8_t* const start = p;
        span_.forget();
        while (p < end) {
            // Runs of characters and spaces in one go, where nothing waits
            // that a byte could complete (a CR, a UTF-8 character).
            if (!after_cr_ && have_ == 0) {
                while (p < end && (*p == 32 || is_ascii_character(*p, 255))) {
                    p = text_run(p, end, 255);
                }
                if (p == end) break;
            }
            plain_byte(*p++);
            if (ended_) break;
        }
        return static_cast<std::size_t>(p - start);
    }

    // The end of the text: a UTF-8 character begun is its bytes' characters.
    void finish() {
        if (have_ > 0) flush_partial_utf8();
        finish_line();
    }

private:
    void plain_byte(std::uint8_t c) {
        if (have_ > 0) {
            if ((c & 0xC0) == 0x80) {
                continuation_byte(c);
                return;
            }
            flush_partial_utf8();
        }
        if (c < 128) {
            plain_code(c);
            return;
        }
        after_cr_ = false;
        if (utf8_ && utf8_length(c) != 0) {
            bytes_[0] = c;
            have_ = 1;
            need_ = utf8_length(c);
            return;
        }
        character(upper(c));
    }

    // A byte that goes on the UTF-8 character begun: the character is
    // whole with the last.
    void continuation_byte(std::uint8_t c) {
        bytes_[have_++] = c;
        if (have_ < need_) return;
        if (!utf8_character(bytes_.data(), need_)) {
            flush_partial_utf8();
            return;
        }
        have_ = 0;
        // Dropped like the control bytes.
        if (utf8_c1_control(bytes_.data(), need_)) return;
        put_utf8(bytes_.data(), static_cast<std::size_t>(need_));
    }

    // Bytes that began a UTF-8 character and did not finish it (each above
    // 127): each is a character of the code page.
    void flush_partial_utf8() {
        const int have = have_;
        have_ = 0;
        for (int i = 0; i < have; ++i) character(upper(bytes_[i]));
    }

    char32_t upper(std::uint8_t code) const { return (*upper_half_)[code - 128]; }

    const UpperHalf* upper_half_;
    bool utf8_;
    std::array<std::uint8_t, 4> bytes_{};  // a UTF-8 character begun
    int have_ = 0;
    int need_ = 0;
};

}  // namespace korvane::reader
