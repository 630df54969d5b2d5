// Finding, in a run of UTF-8 text, the first byte that a writer must write
// otherwise than as it stands: one of a few marks (the characters a target
// escapes), or, where a target folds blanks, a space after a space. The
// writers copy everything before it in one piece. `scan` looks at 16 bytes
// at a time where the processor has vector steps (SSE2); `scan_plain`, one
// byte at a time, is the rule itself, which the tests compare it with.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane {

struct TextScan {
    std::size_t end = 0;         // the first byte to write another way, or the text's size
    std::size_t characters = 0;  // the UTF-8 characters before it, from where the scan began
    bool space_before = false;   // whether the byte before `end` is a space
};

namespace text_scan_detail {

// How many bits of a 16-bit mask are set, by table: no instruction for it
// is assumed.
inline unsigned bits_set(unsigned mask) {
    static constexpr auto table = [] {
        std::array<std::uint8_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            for (unsigned b = i; b != 0; b &= b - 1) ++t[i];
        }
        return t;
    }();
    return table[mask & 255] + table[(mask >> 8) & 255];
}

}  // namespace text_scan_detail

// The marks a target writes another way: `Members`, one table of them.
template <char... Members>
class ByteSet {
public:
    static bool has(unsigned char c) { return table[c]; }

    // From `from` on, the first byte of `text` that is a member, or, when
    // `fold_spaces`, a space after a space (`space_before`: the byte before
    // `from` is one).
    static TextScan scan_plain(std::string_view text, std::size_t from, bool fold_spaces,
                               bool space_before) {
        TextScan found{from, 0, space_before};
        for (; found.end < text.size(); ++found.end) {
            const auto c = static_cast<unsigned char>(text[found.end]);
            if (has(c) || (fold_spaces && c == ' ' && found.space_before)) break;
            found.space_before = c == ' ';
            found.characters += (c & 0xC0) == 0x80 ? 0 : 1;
        }
        return found;
    }

    // The same, 16 bytes at a time: a text of fewer goes byte by byte, the
    // last bytes of a longer one in the 16 that end it.
    static TextScan scan(std::string_view text, std::size_t from, bool fold_spaces,
                         bool space_before) {
#if defined(__SSE2__)
        using text_scan_detail::bits_set;
        const std::size_t size = text.size();
        if (size - from < 16) return scan_plain(text, from, fold_spaces, space_before);
        const char* const p = text.data();
        const __m128i top_bits = _mm_set1_epi8(static_cast<char>(0xC0));
        const __m128i continued = _mm_set1_epi8(static_cast<char>(0x80));
        std::size_t characters = 0;
        for (std::size_t at = from;; at += 16) {
            // The bytes of the block from `at` on are to be looked at; those
            // before it were.
            const std::size_t block = std::min(at, size - 16);
            const unsigned fresh = 0xFFFFu << (at - block) & 0xFFFFu;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + block));
            // A space before the block's first byte counts only when that
            // byte is fresh; after it, the block's own bytes say.
            const Stops found = stops_in(v, fold_spaces, space_before);
            const unsigned stops = found.stops & fresh;
            const unsigned blanks = found.blanks;
            const auto continuations = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top_bits), continued)));
            if (stops != 0) {
                const unsigned below = (stops & (0 - stops)) - 1;  // the bytes before the stop
                const std::size_t first = bits_set(below);
                characters += bits_set(below & fresh & ~continuations);
                const bool blank = first == 0 ? space_before : ((blanks >> (first - 1)) & 1u) != 0;
                return {block + first, characters, blank};
            }
            characters += bits_set(fresh & ~continuations);
            space_before = (blanks & 0x8000u) != 0;
            if (block + 16 == size) return {size, characters, space_before};
        }
#else
        return scan_plain(text, from, fold_spaces, space_before);
#endif
    }

    // Copies `text` to `out`, each byte that scan() would stop at (with no
    // text before it) written as `replacement(byte)` gives it, in at most
    // `Longest` bytes. `out` has room for room_for<Longest>(text.size())
    // bytes; returns how many were written.
    template <std::size_t Longest>
    static constexpr std::size_t room_for(std::size_t size) {
        return size * Longest + 16;
    }
    template <std::size_t Longest, class Replacement>
    static std::size_t copy_replacing_plain(std::string_view text, bool fold_spaces,
                                            bool space_before, char* out,
                                            const Replacement& replacement) {
        char* to = out;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (has(byte) || (fold_spaces && byte == ' ' && space_before)) {
                to = put_replacement<Longest>(to, replacement(c));
            } else {
                *to++ = c;
            }
            space_before = byte == ' ';
        }
        return static_cast<std::size_t>(to - out);
    }

    // The same, 16 bytes at a time: each block is stored whole, and what
    // follows its first byte to replace is written over it; the last bytes
    // of a text of 16 or more are looked at in the 16 that end it.
    template <std::size_t Longest, class Replacement>
    static std::size_t copy_replacing(std::string_view text, bool fold_spaces, bool space_before,
                                      char* out, const Replacement& replacement) {
#if defined(__SSE2__)
        const char* const p = text.data();
        const std::size_t size = text.size();
        if (size < 16) {
            return copy_replacing_plain<Longest>(text, fold_spaces, space_before, out, replacement);
        }
        std::size_t at = 0;
        char* to = out;
        while (size - at >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
            const Stops found = stops_in(v, fold_spaces, space_before);
            if (found.stops == 0) {
                at += 16;
                to += 16;
                space_before = (found.blanks & 0x8000u) != 0;
                continue;
            }
            const auto first = static_cast<std::size_t>(__builtin_ctz(found.stops));
            to = put_replacement<Longest>(to + first, replacement(p[at + first]));
            at += first + 1;
            space_before = p[at - 1] == ' ';
        }
        if (at == size) return static_cast<std::size_t>(to - out);
        // The byte before `at` is among the 16 that end the text, and says
        // whether a space there folds.
        const std::size_t block = size - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + block));
        unsigned stops = stops_in(v, fold_spaces, false).stops & (0xFFFFu << (at - block));
        while (stops != 0) {
            const std::size_t stop = block + static_cast<std::size_t>(__builtin_ctz(stops));
            std::memcpy(to, p + at, stop - at);
            to = put_replacement<Longest>(to + (stop - at), replacement(p[stop]));
            at = stop + 1;
            stops &= stops - 1;
        }
        std::memcpy(to, p + at, size - at);
        return static_cast<std::size_t>(to + (size - at) - out);
#else
        return copy_replacing_plain<Longest>(text, fold_spaces, space_before, out, replacement);
#endif
    }

private:
#if defined(__SSE2__)
    struct Stops {
        unsigned stops;   // the bytes to stop at
        unsigned blanks;  // the spaces
    };
    // Of the 16 bytes of `v`: the members, and, when `fold_spaces`, the
    // spaces after a space (`space_before`: the byte before them is one).
    static Stops stops_in(__m128i v, bool fold_spaces, bool space_before) {
        __m128i marks = _mm_setzero_si128();
        ((marks = _mm_or_si128(marks, _mm_cmpeq_epi8(v, _mm_set1_epi8(Members)))), ...);
        auto stops = static_cast<unsigned>(_mm_movemask_epi8(marks));
        const auto blanks =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
        if (fold_spaces) stops |= blanks & ((blanks << 1) | (space_before ? 1u : 0u));
        return {stops & 0xFFFFu, blanks};
    }
#endif

    template <std::size_t Longest>
    static char* put_replacement(char* to, std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size() && i < Longest; ++i) to[i] = bytes[i];
        return to + std::min(bytes.size(), Longest);
    }

    static constexpr std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        ((t[static_cast<unsigned char>(Members)] = true), ...);
        return t;
    }();
};

// The UTF-8 characters of `text`: its bytes but the continuation bytes
// (10xxxxxx), counted 16 at a time.
inline std::size_t utf8_characters(std::string_view text) {
    std::size_t continuations = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i top_bits = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i continued = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    while (text.size() - at >= 16) {
        // Each lane counts up to 255 blocks, then the lanes are added up.
        __m128i counts = zero;
        for (int k = 0; k < 255 && text.size() - at >= 16; ++k, at += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_and_si128(v, top_bits), continued));
        }
        sums = _mm_add_epi64(sums, _mm_sad_epu8(counts, zero));
    }
    continuations = static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
                    static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    if (at != text.size() && text.size() >= 16) {
        // The last bytes among the 16 that end the text.
        const std::size_t block = text.size() - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + block));
        const auto continuing = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top_bits), continued)));
        continuations += text_scan_detail::bits_set(continuing & (0xFFFFu << (at - block)));
        at = text.size();
    }
#endif
    for (; at < text.size(); ++at) {
        continuations += (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80 ? 1 : 0;
    }
    return text.size() - continuations;
}

}  // namespace korvane
