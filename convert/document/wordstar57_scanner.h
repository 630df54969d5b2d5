// WordStar 5 to 7 text: the extended characters come as 27 x 28 and the
// high bit is kept for the line controls only: the soft return 141 with
// its 10 (or 138), the 138 after a 13, the 140 after either (a line feed
// at the end of a page, where the page happened to end: no page break),
// and the soft space 160. Any other byte above 127, as editors that read
// and write the format put them, is a character of the code page (137 is
// no tab here, 141 alone no soft return). The notes of a document are
// this text too, inside their blocks.
#pragma once

#include <cstdint>

#include "convert/document/wordstar_scanner.h"

namespace korvane::reader {

struct WordStar57Bytes {
    static constexpr std::uint8_t text_mask = 255;
    static constexpr bool high_bytes_are_characters = true;
    static constexpr bool soft_return_waits_for_line_feed = true;

    // The control or the ASCII character that byte `c` stands for: a soft
    // space is a space and a soft return the 13 of a return; any other
    // byte above 127 is a character of its own, none of those (it stands
    // for itself).
    static constexpr std::uint8_t code_of(std::uint8_t c) {
        if (c == soft_space) return 32;
        if (c == soft_return) return 13;
        return c;
    }

    // Whether `c`, after a return, is its line feed; 140 is the one at the
    // end of a page, where the page happened to end: no page break.
    static constexpr bool is_line_feed_of_return(std::uint8_t c) {
        return c == 10 || c == 138 || c == 140;
    }
};

using WordStar57Scanner = WordStarScanner<WordStar57Bytes>;

}  // namespace korvane::reader
