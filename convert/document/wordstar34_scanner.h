// WordStar 3 and 4 text: the high bit of a byte is a word end or a soft
// mark and is masked off, but on the soft marks themselves (the soft
// return 141 and the soft space 160); so 137 is a tab, 141 a soft return
// with or without its line feed, and the characters above 127 come as
// 27 x 28.
#pragma once

#include <cstdint>

#include "convert/document/wordstar_scanner.h"

namespace korvane::reader {

struct WordStar34Bytes {
    static constexpr std::uint8_t text_mask = 127;
    static constexpr bool high_bytes_are_characters = false;
    static constexpr bool soft_return_waits_for_line_feed = false;

    // The control or the ASCII character that byte `c` stands for.
    static constexpr std::uint8_t code_of(std::uint8_t c) { return c & 127; }

    // Whether `c`, after a return, is its line feed.
    static constexpr bool is_line_feed_of_return(std::uint8_t c) { return c == 10 || c == 138; }
};

using WordStar34Scanner = WordStarScanner<WordStar34Bytes>;

}  // namespace korvane::reader
