// The vector steps of the WordStar-to-Ventura filter: how the bytes that
// go through (ventura::goes_through) are found and copied many at a time,
// and how the bytes that keep the line start are passed over. What a byte
// does is convert/ventura_rules.h's alone; every kind of steps here is
// checked against it (below, and by the tests and the fuzz target against
// the plain filter).
//
// A kind of steps ("lanes") offers, for the bytes at `in`:
//   run(in, out)     the bytes that go through, up to `run_bytes`, copied to
//                    `out` as the line takes them; it stops before the first
//                    byte that must be looked up (the bytes 26 behind a
//                    record are such bytes). Gives what it read and wrote;
//                    it may read and store `run_bytes` bytes whatever it
//                    gives.
//   line_start(in)   how many of them, up to `run_bytes`, keep the line
//                    start
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "convert/ventura_rules.h"

namespace korvane::ventura {

inline constexpr std::size_t run_bytes = 64;
// A run or a look at the line start begins at or before the end of a
// record and reads `run_bytes` bytes.
static_assert(run_bytes <= RecordCursor::readable_behind);

struct Run {
    std::size_t read = 0;
    std::size_t written = 0;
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
// turns into a bit for each byte: every byte is stored less its high bit,
// and the run ends at the first that does not go through.
template <class Ops>
class CompareLanes {
    using Bytes = typename Ops::Bytes;
    using Byte = signed char;
    static constexpr std::size_t width = sizeof(Bytes);

public:
    CompareLanes(const Outcomes& /*outcomes*/, char soft_hyphen)
        : soft_hyphen_(static_cast<Byte>(soft_hyphen)) {}

    Run run(const std::uint8_t* in, char* out) const {
        std::uint64_t through = 0;
        for (std::size_t i = 0; i < run_bytes; i += width) {
            Bytes bytes;
            std::memcpy(&bytes, in + i, width);
            Bytes passes;
            test_through(passes, bytes, soft_hyphen_);
            through |= Ops::bits(passes) << i;
            const Bytes low = bytes & 0x7f;
            std::memcpy(out + i, &low, width);
        }
        const auto count = static_cast<std::size_t>(std::countr_one(through));
        return {count, count};
    }
    std::size_t line_start(const std::uint8_t* in) const {
        std::uint64_t kept = 0;
        for (std::size_t i = 0; i < run_bytes; i += width) {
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
struct Avx2Ops {
    using Bytes = signed char __attribute__((vector_size(32)));
    [[gnu::target("avx2")]] static std::uint64_t bits(const Bytes& yes) {
        return static_cast<unsigned>(_mm256_movemask_epi8(reinterpret_cast<__m256i>(yes)));
    }
};
using Avx2Lanes = CompareLanes<Avx2Ops>;
#endif

// Without vectors: no runs, every byte is looked up.
struct NoLanes {
    NoLanes(const Outcomes& /*outcomes*/, char /*soft_hyphen*/) {}
    static Run run(const std::uint8_t* /*in*/, char* /*out*/) { return {}; }
    static std::size_t line_start(const std::uint8_t* in) {
        std::size_t count = 0;
        while (count < run_bytes && keeps_line_start(in[count])) ++count;
        return count;
    }
};

}  // namespace korvane::ventura
