// The vector steps of the WordStar-to-Ventura filter: how the bytes that
// the line takes as they come are found and copied many at a time, and how
// the bytes that keep the line start are passed over. What a byte does is
// convert/ventura/ventura_rules.h's alone; every kind of steps here is checked
// against it (below, and by the tests and the fuzz target against the
// plain filter).
//
// A kind of steps ("lanes") is made from the outcomes of the run, its soft
// hyphen and the bytes whose step is a quick toggle (see the filter), and
// offers, for the `block_bytes` bytes at `in`:
//   look(block, in)   a bit in block.stops for each byte that the table
//                     must take (the bytes 26 behind what the cursor
//                     shows are such bytes), and in block.toggles for those of them that
//                     are quick toggles, if the lanes tell them apart
//   copy(block, from, to, out)
//                     what the line takes of the bytes from position `from`
//                     up to `to`, between two stops, stored at `out`; gives
//                     how many bytes that is (it may store `block_bytes`)
//   hyphen_at(block, from, to)
//                     where among those the first soft hyphen went, counted
//                     from `out`, or `no_hyphen` (the line must note it)
//   line_start(in)    how many of the bytes keep the line start
// and, for a finished line held whole:
//   finish_soft_hyphens(line, size, front, soft_hyphen)
//                     the soft-hyphen rules of line_finishing.h on it, its
//                     first soft hyphen at `front`; gives its new size
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "convert/ventura/line_buffer.h"
#include "convert/ventura/line_finishing.h"
#include "convert/ventura/ventura_rules.h"

namespace korvane::ventura {

inline constexpr std::size_t block_bytes = 64;
inline constexpr std::size_t no_hyphen = ~std::size_t{0};
// For each byte value: whether its step is a quick toggle.
using QuickToggles = std::array<bool, 256>;
// A block begins at or before the end of what the cursor shows; a copy
// reads on from a place inside it.
static_assert(2 * block_bytes - 1 <= InputCursor::readable_behind);

// The soft-hyphen rules for lanes that have no way of their own: the
// plain ones.
struct PlainSoftHyphens {
    static constexpr auto finish_soft_hyphens = finish_whole_line_soft_hyphens;
};

// The compare steps' tests, written once for one byte (an int) and for a
// vector of bytes alike (where each comparison gives -1 for yes). A byte
// goes through when, less its high bit, it is above the control codes, and
// it is neither a quote mark, a soft space nor the soft hyphen.
template <class V, class Byte>
constexpr void test_through(V& through, const V& byte, Byte soft_hyphen) {
    const V low = byte & 0x7f;
    through = (low > static_cast<Byte>(last_control)) &
              (((low == static_cast<Byte>(quote_mark)) | (byte == static_cast<Byte>(soft_space)) |
                (low == soft_hyphen)) == 0);
}

template <class V, class Byte>
constexpr void test_line_start(V& kept, const V& byte) {
    kept = (byte == static_cast<Byte>(space)) | (byte == static_cast<Byte>(soft_space)) |
           ((byte & 0x7f) == static_cast<Byte>(tab));
}

// A byte that the compare steps let through goes through by the rules,
// whatever the soft hyphen (here those at the edges of the tests, and some
// others), and they pass over exactly the bytes that keep the line start.
// (The rows of a run change only what control codes do, and none of them
// goes through.)
constexpr bool compare_steps_follow_the_rules() {
    for (const int hyphen : {0, 9, 31, 32, 33, 34, 45, 127, 128, 159, 160, 162, 200, 255}) {
        const Outcomes outcomes = outcomes_of_bytes(static_cast<char>(hyphen));
        for (int byte = 0; byte < 256; ++byte) {
            int through = 0;
            test_through(through, byte, hyphen);
            const auto b = static_cast<std::uint8_t>(byte);
            if (through != 0 && !goes_through(outcomes[b], b)) return false;
            int kept = 0;
            test_line_start<int, int>(kept, byte);
            if ((kept != 0) != keeps_line_start(b)) return false;
        }
    }
    return true;
}
static_assert(compare_steps_follow_the_rules());

// Compare steps in vectors of `Ops::Bytes`, whose comparisons `Ops::bits`
// turns into a bit for each byte: the stops are the bytes that do not go
// through, and a copy stores the bytes less their high bits, those between
// two stops being all bytes that go through.
template <class Ops>
class CompareLanes : public PlainSoftHyphens {
    using Bytes = typename Ops::Bytes;
    using Byte = signed char;
    static constexpr std::size_t width = sizeof(Bytes);

public:
    struct Block {
        const std::uint8_t* in;
        std::uint64_t stops;
        std::uint64_t toggles;  // none: every stop is taken by the table
    };

    CompareLanes(const Outcomes& /*outcomes*/, char soft_hyphen, const QuickToggles& /*quick*/)
        : soft_hyphen_(static_cast<Byte>(soft_hyphen)) {}

    void look(Block& block, const std::uint8_t* in) const {
        std::uint64_t through = 0;
        for (std::size_t i = 0; i < block_bytes; i += width) {
            Bytes bytes;
            std::memcpy(&bytes, in + i, width);
            Bytes passes;
            test_through(passes, bytes, soft_hyphen_);
            through |= Ops::bits(passes) << i;
        }
        block = {in, ~through, 0};
    }
    static std::size_t copy(const Block& block, std::size_t from, std::size_t to, char* out) {
        for (std::size_t i = 0; i < block_bytes; i += width) {
            Bytes bytes;
            std::memcpy(&bytes, block.in + from + i, width);
            const Bytes low = bytes & 0x7f;
            std::memcpy(out + i, &low, width);
        }
        return to - from;
    }
    // A soft hyphen never goes through.
    static std::size_t hyphen_at(const Block& /*block*/, std::size_t /*from*/, std::size_t /*to*/) {
        return no_hyphen;
    }
    std::size_t line_start(const std::uint8_t* in) const {
        std::uint64_t kept = 0;
        for (std::size_t i = 0; i < block_bytes; i += width) {
            Bytes bytes;
            std::memcpy(&bytes, in + i, width);
            Bytes keeps;
            test_line_start<Bytes, Byte>(keeps, bytes);
            kept |= Ops::bits(keeps) << i;
        }
        return static_cast<std::size_t>(std::countr_one(kept));
    }

private:
    Byte soft_hyphen_;
};

#if defined(__SSE2__)
struct Sse2Ops {
    using Bytes = signed char __attribute__((vector_size(16)));
    static std::uint64_t bits(const Bytes& yes) {
        return static_cast<unsigned>(_mm_movemask_epi8(reinterpret_cast<__m128i>(yes)));
    }
};
using Sse2Lanes = CompareLanes<Sse2Ops>;

// The same in 32-byte vectors, for processors that have them.
inline bool has_avx2() {
    return __builtin_cpu_supports("avx2");
}
struct Avx2Ops {
    using Bytes = signed char __attribute__((vector_size(32)));
    [[gnu::target("avx2")]] static std::uint64_t bits(const Bytes& yes) {
        return static_cast<unsigned>(_mm256_movemask_epi8(reinterpret_cast<__m256i>(yes)));
    }
};
using Avx2Lanes = CompareLanes<Avx2Ops>;

// Where the processor has AVX-512 with byte lookups (VBMI) and byte
// compaction (VBMI2): each byte of a block is looked up in a copy of the
// run's outcomes, and the bytes that the line takes are packed together in
// one step, so that the bytes it drops (soft spaces, control codes of no
// row) go by without a stop. The stops are the bytes whose outcome is more
// than appending or dropping them.
// The functions that use them are compiled for these extensions (the
// loop that calls them too), and run only where has_avx512().
#define KORVANE_AVX512 "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"
inline bool has_avx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
}

// The lookups tell a byte that the line takes from one it drops by its
// value: every byte appended as the outcome of a byte alone is 1-127.
constexpr bool appended_bytes_are_seven_bits() {
    for (const int hyphen : {0, 31, 45, 200}) {
        for (const Outcome o : outcomes_of_bytes(static_cast<char>(hyphen))) {
            const int byte = o & 0xff;
            if (o <= ordinary && (o & appended) != 0 && (byte == 0 || byte > 127)) return false;
        }
    }
    return true;
}
static_assert(appended_bytes_are_seven_bits());

class Avx512Lanes {
public:
    // What each byte is in a run: the byte appended (1-127; the soft
    // hyphen among them, found again by its value), 0 for a byte dropped,
    // 128 for one to look up, 192 for a quick toggle; and 128 for a byte
    // that keeps the line start.
    [[gnu::target(KORVANE_AVX512)]] Avx512Lanes(const Outcomes& outcomes, char soft_hyphen,
                                                const QuickToggles& quick)
        : soft_hyphen_(_mm512_set1_epi8(soft_hyphen)) {
        alignas(64) std::array<std::uint8_t, 256> in_run{};
        alignas(64) std::array<std::uint8_t, 256> at_start{};
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const auto o = static_cast<Outcome>(outcomes[byte] & ~appends_soft_hyphen);
            const auto appends = static_cast<std::uint8_t>((o & appended) != 0 ? o & 0xff : 0);
            in_run[byte] = quick[byte] ? quick_toggle : o > ordinary ? looked_up : appends;
            at_start[byte] = keeps_line_start(static_cast<std::uint8_t>(byte)) ? looked_up : 0;
        }
        load(in_run_, in_run.data());
        load(at_start_, at_start.data());
    }

    struct Block {
        __m512i bytes;  // as the line takes them, 0 where it drops them
        std::uint64_t kept;
        std::uint64_t stops;
        std::uint64_t toggles;
        std::uint64_t hyphens;
    };
    [[gnu::target(KORVANE_AVX512)]] void look(Block& block, const std::uint8_t* in) const {
        block.bytes = lookup(in_run_, in);
        block.stops = _mm512_movepi8_mask(block.bytes);
        block.toggles = _mm512_mask_cmpeq_epi8_mask(block.stops, block.bytes,
                                                    _mm512_set1_epi8(quick_toggle_byte));
        block.kept = _mm512_test_epi8_mask(block.bytes, block.bytes) & ~block.stops;
        block.hyphens = _mm512_mask_cmpeq_epi8_mask(block.kept, block.bytes, soft_hyphen_);
    }
    // A whole vector stored at `out`, and nothing before it: a store that
    // reaches in front of the line's memory, even masked off there, can
    // cost the processor a great deal where that is another page.
    [[gnu::target(KORVANE_AVX512)]] static std::size_t copy(const Block& block, std::size_t from,
                                                            std::size_t to, char* out) {
        const std::uint64_t taken = block.kept & between(from, to);
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(taken, block.bytes));
        return static_cast<std::size_t>(std::popcount(taken));
    }
    [[gnu::target(KORVANE_AVX512)]] static std::size_t hyphen_at(const Block& block,
                                                                 std::size_t from, std::size_t to) {
        const std::uint64_t hyphens = block.hyphens & between(from, to);
        if (hyphens == 0) [[likely]]
            return no_hyphen;
        const auto first = static_cast<unsigned>(std::countr_zero(hyphens));
        return static_cast<std::size_t>(std::popcount(block.kept & between(from, first)));
    }
    [[gnu::target(KORVANE_AVX512)]] std::size_t line_start(const std::uint8_t* in) const {
        const std::uint64_t kept = _mm512_movepi8_mask(lookup(at_start_, in));
        return static_cast<std::size_t>(std::countr_one(kept));
    }
    // The soft hyphens before the last two places go, 64 places at a
    // time, packed out as the line moves down; a soft hyphen in the last
    // place becomes "-". Each store reaches no further than the bytes just
    // loaded, and past the line's end no further than the line's store room.
    static_assert(block_bytes <= LineBuffer::store_room);
    [[gnu::target(KORVANE_AVX512)]] static std::size_t finish_soft_hyphens(char* line,
                                                                           std::size_t size,
                                                                           std::size_t front,
                                                                           char soft_hyphen) {
        if (front >= size) return size;
        const std::size_t cut = size >= 2 ? size - 2 : 0;
        const bool hyphen_last = line[size - 1] == soft_hyphen;
        const __m512i hyphens = _mm512_set1_epi8(soft_hyphen);
        char* out = line + front;
        for (std::size_t i = front; i < size; i += block_bytes) {
            const std::uint64_t here = between(0, std::min(size - i, block_bytes));
            const std::uint64_t before_cut =
                i < cut ? between(0, std::min(cut - i, block_bytes)) : 0;
            const __m512i bytes = _mm512_maskz_loadu_epi8(here, line + i);
            const std::uint64_t kept =
                here & ~_mm512_mask_cmpeq_epi8_mask(before_cut, bytes, hyphens);
            _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, bytes));
            out += std::popcount(kept);
        }
        const auto finished = static_cast<std::size_t>(out - line);
        if (hyphen_last) line[finished - 1] = '-';
        return finished;
    }

private:
    static constexpr std::uint8_t looked_up = 128;
    static constexpr std::uint8_t quick_toggle = 192;
    static constexpr char quick_toggle_byte = static_cast<char>(quick_toggle);

    // A bit for each position from `from` up to `to`.
    [[gnu::target(KORVANE_AVX512)]] static std::uint64_t between(std::size_t from, std::size_t to) {
        return _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(to)) &
               ~_bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(from));
    }

    // A table of 256 bytes in four vectors.
    struct Table {
        __m512i part[4];
    };
    [[gnu::target(KORVANE_AVX512)]] static void load(Table& table, const std::uint8_t* bytes) {
        for (std::size_t i = 0; i < 4; ++i) table.part[i] = _mm512_load_si512(bytes + 64 * i);
    }
    // The table's entry for each of the 64 bytes at `in`.
    [[gnu::target(KORVANE_AVX512)]] static __m512i lookup(const Table& table,
                                                          const std::uint8_t* in) {
        const __m512i bytes = _mm512_loadu_si512(in);
        const __m512i low = _mm512_permutex2var_epi8(table.part[0], bytes, table.part[1]);
        const __m512i high = _mm512_permutex2var_epi8(table.part[2], bytes, table.part[3]);
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
    }

    Table in_run_;
    Table at_start_;
    __m512i soft_hyphen_;
};
#endif

// Without vectors: every byte is a stop.
struct NoLanes : PlainSoftHyphens {
    struct Block {
        std::uint64_t stops;
        std::uint64_t toggles;
    };
    NoLanes(const Outcomes& /*outcomes*/, char /*soft_hyphen*/, const QuickToggles& /*quick*/) {}
    static void look(Block& block, const std::uint8_t* /*in*/) { block = {~std::uint64_t{0}, 0}; }
    static std::size_t copy(const Block& /*block*/, std::size_t /*from*/, std::size_t /*to*/,
                            char* /*out*/) {
        return 0;
    }
    static std::size_t hyphen_at(const Block& /*block*/, std::size_t /*from*/, std::size_t /*to*/) {
        return no_hyphen;
    }
    static std::size_t line_start(const std::uint8_t* in) {
        std::size_t count = 0;
        while (count < block_bytes && keeps_line_start(in[count])) ++count;
        return count;
    }
};

}  // namespace korvane::ventura
