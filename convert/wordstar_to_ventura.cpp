// WordStar document to Ventura tagged text, byte by byte.
//
// What a byte does depends only on its value (and, for a space, on whether
// the line has begun), so the outcome of every value is worked out once:
//
//   160                  soft space: dropped, the line start stays as it was
//   32; 9, 137 (tabs)    a space: dropped at the line start, else appended (32)
//   31-127 (not 32, 34)  appended as read
//   161-255 (not 162)    appended less 128
//   13, 141              line end: the line is finished; a line feed (10, 138)
//                        right after it goes with it, any other byte begins
//                        the next line
//   34, 162              quote mark: toggles the enhancement row of code 14
//   other codes < 32,    their code (less 128) toggles the enhancement row of
//   128-159              that code, if any, else the byte is dropped
//
// Everything but a soft space or a leading space ends the line start.
//
// Most bytes are appended as read less their high bit; they go through in
// blocks of 64 (in 16-byte vectors where there is SSE2, in 32-byte ones on
// processors with AVX2), and the table is looked at only for the bytes in
// between. The conversion runs a record at a time: the
// input slot shows the unread rest of its record, the filter takes what it
// can of it (lines that end in it included) and tells the slot how much.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "convert/conversions.h"
#include "convert/line_buffer.h"
#include "runtime/error.h"

namespace korvane {

namespace {

// What a byte does once the line has begun, packed so that appending or
// dropping it takes no branch on its value: the low 8 bits are the byte to
// append (or the control code to look up), then one bit each for
// "appended", "ends the line", "selects an enhancement row", "appends a
// soft hyphen" (which the line buffer must note) and "is the end-of-text
// byte" (which ends a run over a record before it is taken).
using Outcome = std::uint16_t;

// A tab, plain or with its high bit, is taken as a space: dropping it would
// run the words on either side of it together.
constexpr bool is_tab(std::uint8_t byte) {
    return byte == 9 || byte == 137;
}
constexpr Outcome appended = 1 << 8;
constexpr Outcome ends_line = 1 << 9;
constexpr Outcome enhancement = 1 << 10;
constexpr Outcome appends_soft_hyphen = 1 << 11;
constexpr Outcome is_end_of_text = 1 << 12;
constexpr Outcome ordinary = 0x1ff;  // above it: one of the last four

constexpr std::array<Outcome, 256> work_out_outcomes() {
    std::array<Outcome, 256> outcomes{};
    for (int byte = 0; byte < 256; ++byte) {
        int c = is_tab(static_cast<std::uint8_t>(byte)) ? 32 : byte;
        Outcome kind = 0;
        if (c == 160) {
            c = 0;
        } else {
            if (c == 34 || c == 162) c = 14;
            if (c > 30 && c < 128) {
                kind = appended;
            } else {
                if (c > 127) c -= 128;
                if (c > 31) {
                    kind = appended;
                } else {
                    kind = c == 13 ? ends_line : enhancement;
                }
            }
        }
        outcomes[byte] = static_cast<Outcome>(kind | c);
    }
    return outcomes;
}

constexpr std::array<Outcome, 256> outcomes_of_bytes = work_out_outcomes();

// The bytes that the vector steps append without the table: those that
// are appended as read less their high bit, but for a space (which the
// line start drops) only the plain one and never the soft hyphen.
constexpr bool goes_through(int byte, char soft_hyphen) {
    const int low = byte & 0x7f;
    return ((low > 32 && low != 34) || byte == 32) &&
           low != static_cast<unsigned char>(soft_hyphen);
}

constexpr bool vector_steps_agree_with_table(char soft_hyphen) {
    for (int byte = 0; byte < 256; ++byte) {
        if (goes_through(byte, soft_hyphen) &&
            outcomes_of_bytes[static_cast<std::size_t>(byte)] != (appended | (byte & 0x7f))) {
            return false;
        }
    }
    return true;
}
// Any soft hyphen only takes bytes out of the widest set, checked here.
static_assert(vector_steps_agree_with_table(0));

// A soft hyphen below 32 (or above 127) is none of the bytes that go
// through less their high bit: the vector steps need not look for it.
constexpr bool hyphen_may_pass(char soft_hyphen) {
    const auto code = static_cast<unsigned char>(soft_hyphen);
    return code >= 32 && code < 128;
}

// The test that the vector steps make, byte by byte: less the high bit
// above 31, not a quote mark, not a soft space, and not the soft hyphen
// where it could be one of the others.
constexpr bool vector_test(int byte, char soft_hyphen) {
    const int low = byte & 0x7f;
    return low > 31 && low != 34 && byte != 160 &&
           !(hyphen_may_pass(soft_hyphen) && low == static_cast<unsigned char>(soft_hyphen));
}

constexpr bool vector_test_is_goes_through(char soft_hyphen) {
    for (int byte = 0; byte < 256; ++byte) {
        if (vector_test(byte, soft_hyphen) != goes_through(byte, soft_hyphen)) return false;
    }
    return true;
}
static_assert(vector_test_is_goes_through(31) && vector_test_is_goes_through(32) &&
              vector_test_is_goes_through(45) && vector_test_is_goes_through(0) &&
              vector_test_is_goes_through(static_cast<char>(200)));

constexpr std::uint8_t end_of_text = 26;

// At the line start, soft spaces, spaces and tabs are dropped and the line
// has not begun; any other byte begins it and then does what it does inside.
constexpr bool keeps_line_start(std::uint8_t byte) {
    return byte == 160 || byte == 32 || is_tab(byte);
}

// What a finished line takes with it: the line feed after its 13 or 141,
// plain or in the high-bit form of a page break. Any other byte is the
// first of the next line, where it may be text.
constexpr bool is_line_feed(std::uint8_t byte) {
    return byte == 10 || byte == 138;
}

constexpr std::uint8_t soft_space = 160;
constexpr std::size_t vector_bytes = 16;
constexpr std::size_t block_bytes = 4 * vector_bytes;

#if defined(__SSE2__)
// The vector work of the filter's blocks. copy_block stores the 64 bytes
// at `in` less their high bits at `out` and gives a bit for each of them
// that goes through (vector_test); copy_rest only stores them.
struct Sse2Lanes {
    template <bool looks_for_hyphen>
    static std::uint64_t through(const std::uint8_t* in, char* out, char soft_hyphen) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i low = _mm_and_si128(v, _mm_set1_epi8(0x7f));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
        __m128i taken = _mm_or_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8(34)),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(soft_space))));
        if constexpr (looks_for_hyphen)
            taken = _mm_or_si128(taken, _mm_cmpeq_epi8(low, _mm_set1_epi8(soft_hyphen)));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_andnot_si128(taken, _mm_cmpgt_epi8(low, _mm_set1_epi8(31)))));
    }
    template <bool looks_for_hyphen>
    static std::uint64_t copy_block(const std::uint8_t* in, char* out, char soft_hyphen) {
        return through<looks_for_hyphen>(in, out, soft_hyphen) |
               through<looks_for_hyphen>(in + 16, out + 16, soft_hyphen) << 16 |
               through<looks_for_hyphen>(in + 32, out + 32, soft_hyphen) << 32 |
               through<looks_for_hyphen>(in + 48, out + 48, soft_hyphen) << 48;
    }
    static void copy_low(const std::uint8_t* in, char* out) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
                                       _mm_set1_epi8(0x7f)));
    }
    static void copy_rest(const std::uint8_t* in, char* out) {
        copy_low(in, out);
        copy_low(in + 16, out + 16);
        copy_low(in + 32, out + 32);
        copy_low(in + 48, out + 48);
    }
};

// The same in 32-byte vectors, for processors that have them.
struct Avx2Lanes {
    template <bool looks_for_hyphen>
    [[gnu::target("avx2")]] static std::uint64_t through(const std::uint8_t* in, char* out,
                                                         char soft_hyphen) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i low = _mm256_and_si256(v, _mm256_set1_epi8(0x7f));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
        __m256i taken =
            _mm256_or_si256(_mm256_cmpeq_epi8(low, _mm256_set1_epi8(34)),
                            _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(soft_space))));
        if constexpr (looks_for_hyphen)
            taken = _mm256_or_si256(taken, _mm256_cmpeq_epi8(low, _mm256_set1_epi8(soft_hyphen)));
        return static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_andnot_si256(taken, _mm256_cmpgt_epi8(low, _mm256_set1_epi8(31)))));
    }
    template <bool looks_for_hyphen>
    [[gnu::target("avx2")]] static std::uint64_t copy_block(const std::uint8_t* in, char* out,
                                                            char soft_hyphen) {
        return through<looks_for_hyphen>(in, out, soft_hyphen) |
               through<looks_for_hyphen>(in + 32, out + 32, soft_hyphen) << 32;
    }
    [[gnu::target("avx2")]] static void copy_low(const std::uint8_t* in, char* out) {
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out),
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)),
                             _mm256_set1_epi8(0x7f)));
    }
    [[gnu::target("avx2")]] static void copy_rest(const std::uint8_t* in, char* out) {
        copy_low(in, out);
        copy_low(in + 32, out + 32);
    }
};

bool has_avx2() {
    return __builtin_cpu_supports("avx2");
}
#else
struct Sse2Lanes {};
#endif

// A control code that no enhancement row holds is simply dropped.
std::array<Outcome, 256> outcomes_for(const EnhancementTable& table, char soft_hyphen) {
    std::array<Outcome, 256> outcomes = outcomes_of_bytes;
    for (Outcome& o : outcomes) {
        if ((o & appended) != 0 && static_cast<char>(o & 0xff) == soft_hyphen) {
            o |= appends_soft_hyphen;
        }
        if ((o & enhancement) == 0) continue;
        const auto code = static_cast<std::int16_t>(o & 0xff);
        const bool held =
            std::any_of(table.rows.begin(), table.rows.end(),
                        [&](const EnhancementRow& row) { return row.control_code == code; });
        if (!held) o = static_cast<Outcome>(code);
    }
    outcomes[end_of_text] |= is_end_of_text;
    return outcomes;
}

// The steps of the filter from the byte read to the next end test.
class ByteFilter {
public:
    // The control codes and tags of the rows stay as they are during a
    // conversion; only their toggle states change.
    ByteFilter(EnhancementTable& toggles, LineBuffer& line, const LineWritten& line_written,
               char soft_hyphen, VectorSteps steps)
        : outcomes_(outcomes_for(toggles, soft_hyphen)),
          soft_hyphen_(soft_hyphen),
          line_(line),
          line_written_(line_written) {
        for (std::size_t r = 0; r < toggles.rows.size(); ++r) {
            EnhancementRow& row = toggles.rows[r];
            rows_[r] = {&row, copy_of(row.opening_tag), copy_of(row.closing_tag)};
            if (row.control_code >= 0 && row.control_code < 32) {
                rows_of_code_[static_cast<std::size_t>(row.control_code)] |= 1u << r;
            }
        }
        work_out_quick_steps();
#if defined(__SSE2__)
        wide_vectors_ = steps == VectorSteps::widest && has_avx2();
#else
        static_cast<void>(steps);
#endif
    }

    void start_line() { at_line_start_ = true; }

    // What comes after the bytes of a record: the end test, or first the
    // end of a line whose next byte the record does not show (or is the
    // end of the text): the line is finished, then a line feed after it
    // taken along.
    enum class Next : std::uint8_t { end_test, line_end };

    // The unread rest of the input record (unread_record), up to its end
    // or the end of the text. Lines that end inside it are finished there,
    // with the line feed after each taken along, where the record shows the
    // byte after the line end and it does not end the text: that look and
    // the read of a line feed change nothing but the count of unread bytes.
    // What was used is taken from the slot before anything else can fail.
    // The whole input, from the first end test to the last line written.
    void convert(FileSlots& slots) {
        start_line();
#if defined(__SSE2__)
        if (wide_vectors_) return convert_avx2(slots);
#endif
        convert_sse2(slots);
    }

private:
    [[gnu::noinline, gnu::flatten]] void convert_sse2(FileSlots& slots) {
        convert_with<Sse2Lanes>(slots);
    }
#if defined(__SSE2__)
    // The same compiled for the wider vectors. Both take in everything
    // they call that is defined here, so that no call stands between the
    // records.
    [[gnu::noinline, gnu::target("avx2"), gnu::flatten]] void convert_avx2(FileSlots& slots) {
        convert_with<Avx2Lanes>(slots);
    }
#endif

    template <class Lanes>
    void convert_with(FileSlots& slots) {
        for (;;) {
            if (at(Statement::ws_end_test, [&] { return slots.end_test(input_slot); })) {
                line_.write_last();
                return;
            }
            const FileSlots::UnreadRecord rest = slots.unread_record(input_slot);
            const bool line_ended =
                rest.empty() ? take_byte(at(Statement::ws_byte_read,
                                            [&] { return slots.read_one_byte(input_slot); }))
                             : take_record<Lanes>(rest) == Next::line_end;
            if (line_ended) {
                line_.finish(line_written_);
                take_line_feed(slots);
                start_line();
            }
        }
    }

    // After a finished line: its line feed goes with it. Looking at the
    // next byte may read the next record (an end test that finds a byte
    // leaves it in the record); the end of the text is left to the end
    // test that follows.
    static void take_line_feed(FileSlots& slots) {
        at(Statement::ws_discard_read, [&] {
            if (slots.end_test(input_slot)) return;
            FileSlots::UnreadRecord rest = slots.unread_record(input_slot);
            if (!rest.empty() && is_line_feed(*rest.begin())) rest.take_to(rest.begin() + 1);
        });
    }

    // One byte that a byte read gave; true when it ends the line.
    bool take_byte(std::uint8_t byte) {
        if (at_line_start_) {
            if (keeps_line_start(byte)) return false;
            at_line_start_ = false;
        }
        char* end = line_.end();
        char* limit = line_.limit();
        const Step step = by_table<false>(byte, end, limit);
        line_.set_end(end);
        return step == Step::line_end;
    }

    template <class Lanes>
    Next take_record(FileSlots::UnreadRecord rest) {
        const std::uint8_t* in = rest.begin();
        const std::uint8_t* const in_end = rest.end();
        for (;;) {
            if (at_line_start_) {
                in = skip_line_start(in);
                if (in == in_end) break;
                at_line_start_ = false;
            }
            const Step step = take_piece<Lanes>(in, in_end);
            rest.take_to(in);
            if (step != Step::line_end) break;
            if (in == in_end || in[0] == end_of_text) return Next::line_end;
            // Finishing the line writes the output slot only: the record
            // of the input slot stays as it is.
            line_.finish(line_written_);
            if (is_line_feed(in[0])) ++in;
            rest.take_to(in);
            start_line();
        }
        rest.take_to(in);
        return Next::end_test;
    }

    // Past the spaces, tabs and soft spaces at `in`, which the line start
    // drops. The record is followed by bytes 26, which stop it at its end.
    static const std::uint8_t* skip_line_start(const std::uint8_t* in) {
#if defined(__SSE2__)
        const __m128i space = _mm_set1_epi8(32);
        const __m128i soft = _mm_set1_epi8(static_cast<char>(soft_space));
        // Both tabs, 9 and 137, are 9 less the high bit.
        const __m128i tab = _mm_set1_epi8(9);
        for (;;) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            const __m128i low = _mm_and_si128(v, _mm_set1_epi8(0x7f));
            const auto dropped = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, soft)),
                             _mm_cmpeq_epi8(low, tab))));
            if (dropped != 0xffff) return in + __builtin_ctz(~dropped);
            in += vector_bytes;
        }
#else
        while (keeps_line_start(*in)) ++in;
        return in;
#endif
    }

    // A tag as the cursor appends it: one 16-byte store. Tags that are
    // longer, or hold a soft hyphen, go through the line buffer instead.
    struct Tag {
        const std::string* text;
        std::array<char, vector_bytes> bytes{};
        std::size_t size = 0;
        bool one_store = false;
    };
    struct Row {
        EnhancementRow* row = nullptr;
        Tag opening;
        Tag closing;
    };

    // The step of a byte that the vector steps leave to the table, where it
    // takes no branch on what the byte is: a toggle of a single row whose
    // tags are one store each (the tag of the row's state is appended, the
    // state changes), or a byte appended or dropped, which is the same
    // with a "tag" of that byte or of nothing and a state that decides nothing.
    // Line ends, the end of the text, soft hyphens and other toggles have
    // none.
    struct Piece {
        std::array<char, vector_bytes> bytes{};
        std::size_t size = 0;
    };
    struct QuickStep {
        std::array<Piece, 2> pieces;  // by state: 0, then -1
        std::int16_t* state = nullptr;
    };

    void work_out_quick_steps() {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const Outcome o = outcomes_[byte];
            QuickStep& q = quick_steps_[byte];
            if (o <= ordinary) {
                q.pieces[0].bytes[0] = static_cast<char>(o & 0xff);
                q.pieces[0].size = o >> 8;
                q.pieces[1] = q.pieces[0];
                q.state = &rowless_state_;
                quick_[byte] = &q;
                continue;
            }
            if ((o & (ends_line | is_end_of_text | appends_soft_hyphen)) != 0) continue;
            const unsigned rows = rows_of_code_[o & 0xff];
            if (rows == 0 || (rows & (rows - 1)) != 0) continue;
            Row& r = rows_[static_cast<std::size_t>(__builtin_ctz(rows))];
            if (!r.opening.one_store || !r.closing.one_store) continue;
            q.pieces[0] = {r.opening.bytes, r.opening.size};
            q.pieces[1] = {r.closing.bytes, r.closing.size};
            q.state = &r.row->toggle_state;
            quick_[byte] = &q;
        }
    }

    Tag copy_of(const std::string& text) const {
        Tag tag{&text};
        tag.size = text.size();
        tag.one_store = text.size() <= vector_bytes && text.find(soft_hyphen_) == std::string::npos;
        if (tag.one_store) std::copy(text.begin(), text.end(), tag.bytes.begin());
        return tag;
    }

    // Every row of the code toggles, in table order: its tag is appended,
    // then its state changes.
    void toggle(unsigned code, char*& end, char*& limit) {
        for (unsigned rows = rows_of_code_[code]; rows != 0; rows &= rows - 1) {
            Row& r = rows_[static_cast<std::size_t>(__builtin_ctz(rows))];
            const bool opening = r.row->toggle_state == 0;
            const Tag& tag = opening ? r.opening : r.closing;
            if (tag.one_store && tag.size < static_cast<std::size_t>(limit - end)) {
                std::memcpy(end, tag.bytes.data(), vector_bytes);
                end += tag.size;
            } else {
                line_.set_end(end);
                line_.append(*tag.text);
                end = line_.end();
                limit = line_.limit();
            }
            r.row->toggle_state = opening ? -1 : 0;
        }
    }

    // What a byte did: nothing more than its outcome says, or it grew the
    // line by a tag, or it ended the line or (not taken) the text.
    enum class Step : std::uint8_t { go_on, tag, line_end, text_end };

    // One byte by its outcome. Only here may the cursor reach the limit of
    // the line's memory, and room is made at once.
    template <bool stops_at_end_of_text>
    Step by_table(std::uint8_t byte, char*& end, char*& limit) {
        Outcome o = outcomes_[byte];
        if (o > ordinary) [[unlikely]] {
            if ((o & is_end_of_text) != 0) {
                if constexpr (stops_at_end_of_text) return Step::text_end;
                o &= static_cast<Outcome>(~is_end_of_text);
            }
            if ((o & ends_line) != 0) return Step::line_end;
            if ((o & appends_soft_hyphen) != 0) {
                line_.note_soft_hyphen(end);
                *end++ = static_cast<char>(o & 0xff);
            } else if ((o & enhancement) != 0) {
                toggle(o & 0xff, end, limit);
                return Step::tag;
            }
        } else {
            *end = static_cast<char>(o & 0xff);
            end += o >> 8;
        }
        if (end == limit) [[unlikely]] {
            line_.set_end(end);
            line_.make_room();
            end = line_.end();
            limit = line_.limit();
        }
        return Step::go_on;
    }

    // The bytes of a line that has begun, from `in` until one ends the
    // line (`in` is then after it) or the text (`in` is then at it), or
    // until `in_end` (the record's end: FileSlot::room_behind bytes 26
    // follow it).
    template <class Lanes>
    Step take_piece(const std::uint8_t*& in_ref, const std::uint8_t* const in_end) {
        const std::uint8_t* in = in_ref;
        // Kept in locals: stores through the line's bytes could otherwise
        // touch anything, and everything would be loaded again per byte.
        char* end = line_.end();
        char* limit = line_.limit();
        Step step = Step::go_on;
#if defined(__SSE2__)
        // Only a tag makes the line grow faster than the input is taken;
        // near the memory limit the table takes every byte.
        if (limit - end > in_end - in) [[likely]] {
            step = hyphen_may_pass(soft_hyphen_) ? run_blocks<Lanes, true>(in, in_end, end, limit)
                                                 : run_blocks<Lanes, false>(in, in_end, end, limit);
            if (step == Step::text_end && in == in_end) step = Step::go_on;  // the room behind
            if (step == Step::tag) step = Step::go_on;  // the rest is the table's
        }
#endif
        while (step == Step::go_on && in < in_end) {
            step = by_table<true>(*in++, end, limit);
            if (step == Step::text_end) --in;
            if (step == Step::tag) step = Step::go_on;
        }
        line_.set_end(end);
        in_ref = in;
        return step;
    }

#if defined(__SSE2__)
    // Blocks of 64 bytes while the line's memory has room for all the
    // input left: the bytes that go through are copied as runs less their
    // high bits, and the table is looked at only between the runs. Runs
    // are stored as whole vectors; the cursor says what counts. Returns as
    // take_piece does, but with Step::text_end also at `in_end` (the bytes
    // 26 behind the record are masked off rather than looked up, which
    // spares the table a byte per record), and with Step::tag after a tag
    // that leaves the memory no room for all the input left.
    template <class Lanes, bool looks_for_hyphen>
    Step run_blocks(const std::uint8_t*& in_ref, const std::uint8_t* const in_end, char*& end_ref,
                    char*& limit_ref) {
        const std::uint8_t* in = in_ref;
        char* end = end_ref;
        char* limit = limit_ref;
        auto leave = [&](Step step) {
            in_ref = in;
            end_ref = end;
            limit_ref = limit;
            return step;
        };
        for (;;) {
            const std::uint8_t* const block = in;
            // A bit for each byte of the block that the table takes, up to
            // the record's end: the bytes 26 behind it need no look.
            const auto left = static_cast<std::size_t>(in_end - block);
            const std::uint64_t inside =
                left >= block_bytes ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
            std::uint64_t others =
                ~Lanes::template copy_block<looks_for_hyphen>(block, end, soft_hyphen_) & inside;
            while (others != 0) {
                const auto next = static_cast<unsigned>(__builtin_ctzll(others));
                end += block + next - in;
                in = block + next;
                const QuickStep* q = quick_[*in];
                if (q != nullptr && limit - end > static_cast<std::ptrdiff_t>(vector_bytes))
                    [[likely]] {
                    // The state is 0 or -1: its lowest bit picks the piece.
                    const std::int16_t state = *q->state;
                    const Piece& piece = q->pieces[static_cast<std::size_t>(state & 1)];
                    std::memcpy(end, piece.bytes.data(), vector_bytes);
                    end += piece.size;
                    *q->state = static_cast<std::int16_t>(~state);
                    if (limit - end <= in_end - (in + 1)) {
                        ++in;
                        return leave(Step::tag);
                    }
                    ++in;
                    others &= others - 1;
                    Lanes::copy_rest(in, end);
                    continue;
                }
                const Outcome o = outcomes_[*in];
                if (o <= ordinary) {
                    // Appends one byte or none: a soft space, say.
                    *end = static_cast<char>(o & 0xff);
                    end += o >> 8;
                } else if ((o & (ends_line | is_end_of_text)) != 0) {
                    if ((o & is_end_of_text) != 0) return leave(Step::text_end);
                    ++in;
                    return leave(Step::line_end);
                } else if ((o & appends_soft_hyphen) != 0) {
                    line_.note_soft_hyphen(end);
                    *end++ = static_cast<char>(o & 0xff);
                } else {
                    toggle(o & 0xff, end, limit);
                    if (limit - end <= in_end - (in + 1)) {
                        ++in;
                        return leave(Step::tag);
                    }
                }
                ++in;
                others &= others - 1;
                Lanes::copy_rest(in, end);
            }
            if (left <= block_bytes) {
                end += in_end - in;
                in = in_end;
                return leave(Step::text_end);
            }
            end += block + block_bytes - in;
            in = block + block_bytes;
        }
    }
#endif

    const std::array<Outcome, 256> outcomes_;
    const char soft_hyphen_;
    LineBuffer& line_;
    const LineWritten& line_written_;
    std::array<Row, EnhancementTable::count> rows_;
    std::array<QuickStep, 256> quick_steps_{};
    std::array<const QuickStep*, 256> quick_{};
    // The state of the bytes of no row: both their pieces are the same.
    std::int16_t rowless_state_ = 0;
    // For each control code, a bit for each row that holds it.
    std::array<unsigned, 32> rows_of_code_{};
    bool at_line_start_ = true;
#if defined(__SSE2__)
    bool wide_vectors_ = false;
#endif
};

}  // namespace

// Every byte is preceded by an end test. Where the input slot can show the
// bytes that the coming end tests will pass, they are filtered as a run and
// then taken from the slot at once; the slot is left exactly as the byte
// reads one by one would leave it.
void wordstar_to_ventura(FileSlots& slots, const ConstantStrings& constants,
                         const DotCommandTable& dot_commands, EnhancementTable& toggles,
                         const LineWritten& line_written, std::size_t line_memory,
                         VectorSteps steps) {
    const char soft_hyphen = constants.soft_hyphen[0];
    LineBuffer line(slots, dot_commands, soft_hyphen, line_memory);
    ByteFilter filter(toggles, line, line_written, soft_hyphen, steps);
    filter.convert(slots);
}

void wordstar_to_ventura(FileSlots& slots, const ConstantStrings& constants,
                         const DotCommandTable& dot_commands, EnhancementTable& toggles,
                         const LineWritten& line_written) {
    wordstar_to_ventura(slots, constants, dot_commands, toggles, line_written, ventura_line_memory);
}

}  // namespace korvane
