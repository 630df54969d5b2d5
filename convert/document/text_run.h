// The characters a scanner has read since its last event, given to the
// events as one text run of whole UTF-8 characters; and the vector steps
// that tell, 64 bytes at a time, how far a run of characters and spaces
// goes, so that the scanners can take it in one go.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/document/wordstar_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane::reader {

// Which of the 64 bytes from p on are characters (with the high bit masked
// off by `mask`, codes 33 to 126) or spaces (32): bit i for p[i].
inline std::uint64_t text_bits(const std::uint8_t* p, std::uint8_t mask) {
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128i masks = _mm_set1_epi8(static_cast<char>(mask));
    const __m128i first = _mm_set1_epi8(33);
    const __m128i range = _mm_set1_epi8(93);
    const __m128i spaces = _mm_set1_epi8(32);
    for (std::size_t k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i from_first = _mm_sub_epi8(_mm_and_si128(v, masks), first);
        const __m128i is_char = _mm_cmpeq_epi8(_mm_min_epu8(from_first, range), from_first);
        const __m128i is_space = _mm_cmpeq_epi8(v, spaces);
        bits |= static_cast<std::uint64_t>(
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is_char, is_space))))
                << (16 * k);
    }
#else
    for (int i = 0; i < 64; ++i) {
        const std::uint8_t c = p[i];
        const bool text = c == 32 || static_cast<std::uint8_t>((c & mask) - 33) < 94;
        bits |= static_cast<std::uint64_t>(text) << i;
    }
#endif
    return bits;
}

// Whether `c`, with `mask` applied, is a character of ASCII (33 to 126).
constexpr bool is_ascii_character(std::uint8_t c, std::uint8_t mask) {
    return static_cast<std::uint8_t>((c & mask) - 33) < 94;
}

// Bytes with `mask` applied (255: as they are). Reads and writes whole
// vectors of 16: up to 15 bytes past the end of either side must be there
// (the file's buffers and the text run keep `slack` bytes for that; the
// few bytes of one character go another way, TextRun::put_character).
inline constexpr std::size_t slack = 16;

inline void copy_masked(std::uint8_t* out, const std::uint8_t* p, std::size_t n,
                        std::uint8_t mask) {
#if defined(__SSE2__)
    const __m128i masks = _mm_set1_epi8(static_cast<char>(mask));
    for (std::size_t i = 0; i < n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(v, masks));
    }
#else
    for (std::size_t i = 0; i < n; ++i) out[i] = p[i] & mask;
#endif
}

// How many bytes from p on are characters or spaces, in a row. The bytes
// are looked at 64 at a time, and the last 64 are remembered: the next run
// usually starts among them, after one byte of another kind.
class TextSpan {
public:
    // The bytes may have moved since the last call: none are remembered.
    void forget() { window_ = nullptr; }

    std::size_t length(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t mask) {
        const std::uint8_t* q = p;
        for (;;) {
            if (window_ != nullptr && q >= window_ && q < window_ + 64) {
                const auto offset = static_cast<unsigned>(q - window_);
                const std::uint64_t other = ~window_bits_ >> offset;
                if (other != 0) {
                    return static_cast<std::size_t>(q - p) +
                           static_cast<std::size_t>(__builtin_ctzll(other));
                }
                q = window_ + 64;
                continue;
            }
            if (end - q < 64) break;
            window_ = q;
            window_bits_ = text_bits(q, mask);
        }
        while (q < end && (*q == 32 || is_ascii_character(*q, mask))) ++q;
        return static_cast<std::size_t>(q - p);
    }

private:
    // The 64 bytes last looked at, and which are text.
    const std::uint8_t* window_ = nullptr;
    std::uint64_t window_bits_ = 0;
};

class TextRun {
public:
    explicit TextRun(DocumentEvents& events) : events_(events) {}

    void put(char c) {
        if (size_ == room) flush();
        run_[size_++] = c;
    }

    void put_spaces(std::size_t count) {
        if (count <= 4 && size_ + 4 <= room) {
            for (std::size_t i = 0; i < count; ++i) run_[size_ + i] = ' ';
            size_ += count;
            return;
        }
        while (count > 0) {
            if (size_ == room) flush();
            const std::size_t n = std::min(count, room - size_);
            std::memset(run_.data() + size_, ' ', n);
            size_ += n;
            count -= n;
        }
    }

    // The 1 to 4 bytes of one UTF-8 character, from a source of at least
    // 4: never split between two runs, so that each run is whole UTF-8.
    void put_character(const std::uint8_t* bytes, std::size_t count) {
        if (room - size_ < count) flush();
        std::memcpy(run_.data() + size_, bytes, 4);
        size_ += count;
    }

    // Bytes with `mask` applied (255: as they are), from a source that has
    // the 15 bytes after them (see copy_masked). They may be split between
    // two runs: only ASCII comes this way.
    void put_masked(const std::uint8_t* p, std::size_t count, std::uint8_t mask) {
        while (count > 0) {
            if (size_ == room) flush();
            const std::size_t n = std::min(count, room - size_);
            copy_masked(reinterpret_cast<std::uint8_t*>(run_.data() + size_), p, n, mask);
            size_ += n;
            p += n;
            count -= n;
        }
    }

    // The run so far goes to the events, before an event of another kind.
    void flush() {
        if (size_ == 0) return;
        events_.text({run_.data(), size_});
        size_ = 0;
    }

private:
    static constexpr std::size_t room = 16384;

    DocumentEvents& events_;
    std::array<char, room + slack> run_;
    std::size_t size_ = 0;
};

}  // namespace korvane::reader
