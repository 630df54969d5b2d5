// The line read of a text, once for every reader of one: the file slots'
// line read and the DOS-to-WordStar conversion's lines. A line ends at 13
// (the 10 right after it is taken with it) or at the end of the text, and
// holds at most 255 bytes; bytes 0 are skipped, and a 13 right after 10s
// stays inside the line.
//
// The text is read through a view of its unread bytes (`Text`):
//   at_end()        the end test: the next byte is 26 or there is none; may
//                   bring the next unread bytes, and fail
//   begin(), end()  the unread bytes; 32 bytes behind end() may be read
//   take_to(p)      the bytes before p are read
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/end_of_text.h"
#include "runtime/error.h"

namespace korvane {

inline constexpr std::size_t text_line_limit = 255;
// A line's memory: the line and the scratch bytes of the read behind it.
inline constexpr std::size_t text_line_room = text_line_limit + 32;

// Bytes that the line read looks at one by one: 0 (skipped), 10 and 13
// (line ends) and 26 (end of text). Everything else is copied in runs.
constexpr bool special_in_line(std::uint8_t b) {
    return b == 0 || b == 10 || b == 13 || b == end_of_text;
}

// The run of ordinary bytes at the front of p[0, most), copied to `to`. It
// may read 32 bytes past p + most - 1 and write 32 bytes past to + most - 1.
inline std::size_t copy_ordinary(const std::uint8_t* p, std::size_t most, char* to) {
#if defined(__SSE2__)
    // A byte below 27 stops the run; the few of them that are ordinary
    // (a tab, say) let it go on. One branch for 32 bytes: a line is a few
    // of them, and which holds its end is anybody's guess.
    const __m128i highest_special = _mm_set1_epi8(static_cast<char>(end_of_text));
    auto below_27 = [&](__m128i v) {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, highest_special), v)));
    };
    for (std::size_t run = 0;;) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + run));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + run + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + run), v0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + run + 16), v1);
        const std::uint64_t low = below_27(v0) | std::uint64_t{below_27(v1)} << 16;
        const std::size_t left = most - run;
        const auto stop = static_cast<unsigned>(std::min<std::size_t>(left, 32));
        const auto first = static_cast<unsigned>(__builtin_ctzll(low | (std::uint64_t{1} << stop)));
        if ((first < 32) | (left <= 32)) {
            if (first < stop && !special_in_line(p[run + first])) {
                run += first + 1;
                continue;
            }
            return run + first;
        }
        run += 32;
    }
#else
    std::size_t i = 0;
    // Eight bytes at a time: a word without a byte below 27 holds none.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    for (; i + 8 <= most; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (((word - ones * 27) & ~word & highs) != 0) break;
    }
    while (i < most && !special_in_line(p[i])) ++i;
    std::memcpy(to, p, i);
    return i;
#endif
}

// One line of `text` into `line` (text_line_room bytes); gives its length.
// A read that meets the end before any byte is error 62.
template <class Text>
std::size_t read_text_line(Text& text, char* line) {
    std::size_t size = 0;
    bool fetched = false;   // a byte came, 0 or not
    bool after_10 = false;  // a 13 right after 10s stays inside the line
    for (;;) {
        if (text.at_end()) {
            if (!fetched) throw Error(error::input_past_end);
            return size;
        }
        const std::uint8_t* p = text.begin();
        const std::uint8_t* const end = text.end();
        while (p != end) {
            // Runs of ordinary bytes go straight into the line.
            const std::size_t run = copy_ordinary(
                p, std::min<std::size_t>(static_cast<std::size_t>(end - p), text_line_limit - size),
                line + size);
            if (run > 0) {
                size += run;
                p += run;
                fetched = true;
                after_10 = false;
                if (size == text_line_limit) {
                    text.take_to(p);
                    return size;
                }
                if (p == end) break;
            }
            const std::uint8_t b = *p;
            if (b == end_of_text) {
                text.take_to(p);
                if (!fetched) throw Error(error::input_past_end);
                return size;
            }
            ++p;
            fetched = true;
            if (b == 0) continue;
            if (b == 13 && !after_10) {
                text.take_to(p);
                // The 10 after it, wherever it is.
                if (!text.at_end() && *text.begin() == 10) text.take_to(text.begin() + 1);
                return size;
            }
            after_10 = b == 10;
            line[size++] = static_cast<char>(b);
            if (size == text_line_limit) {
                text.take_to(p);
                return size;
            }
        }
        text.take_to(end);
    }
}

}  // namespace korvane
