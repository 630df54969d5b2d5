// WordStar document to Ventura tagged text, byte by byte.
//
// What a byte does depends only on its value (and, for a space, on whether
// the line has begun), so the outcome of every value is worked out once:
//
//   160                  soft space: dropped, the line start stays as it was
//   32                   dropped at the line start, else appended
//   31-127 (not 32, 34)  appended as read
//   161-255 (not 162)    appended less 128
//   13, 141              line end: the line is finished, the next byte discarded
//   34, 162              quote mark: toggles the enhancement row of code 14
//   other codes < 32,    their code (less 128) toggles the enhancement row of
//   128-159              that code, if any, else the byte is dropped
//
// Everything but a soft space or a leading space ends the line start.
//
// Most bytes are appended as read less their high bit; they go through 16
// at a time (SSE2 where there is SSE2), and the table is looked at only at
// the bytes in between.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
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
constexpr Outcome appended = 1 << 8;
constexpr Outcome ends_line = 1 << 9;
constexpr Outcome enhancement = 1 << 10;
constexpr Outcome appends_soft_hyphen = 1 << 11;
constexpr Outcome is_end_of_text = 1 << 12;
constexpr Outcome ordinary = 0x1ff;  // above it: one of the last four

constexpr std::array<Outcome, 256> work_out_outcomes() {
    std::array<Outcome, 256> outcomes{};
    for (int byte = 0; byte < 256; ++byte) {
        int c = byte;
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

constexpr std::uint8_t end_of_text = 26;

// At the line start, soft spaces and spaces are dropped and the line has
// not begun; any other byte begins it and then does what it does inside.
constexpr bool keeps_line_start(std::uint8_t byte) {
    return byte == 160 || byte == 32;
}

constexpr std::uint8_t soft_space = 160;
constexpr std::size_t vector_bytes = 16;
constexpr std::size_t block_bytes = 2 * vector_bytes;

#if defined(__SSE2__)
// A soft hyphen below 32 is never let through anyway; 0xff matches no
// byte less its high bit.
__m128i hyphen_vector(char soft_hyphen) {
    const auto code = static_cast<unsigned char>(soft_hyphen);
    return _mm_set1_epi8(static_cast<char>(code >= 32 ? code : 0xff));
}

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
               char soft_hyphen)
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
        plan_pieces();
    }

    void start_line() { at_line_start_ = true; }

    // What comes after the bytes of a record: the end test, or first the
    // end of a line whose next byte the record does not show (or is the
    // end of the text): the line is finished, that byte discarded.
    enum class Next : std::uint8_t { end_test, line_end };

    // The unread rest of the input record (unread_record), up to its end
    // or the end of the text. Lines that end inside it are finished there
    // and the byte after each is discarded, where the record shows that
    // byte and the one after it and neither ends the text: those are the
    // discarding read and the next end test, and they change nothing but
    // the count of unread bytes. What was used is taken from the slot
    // before anything else can fail.
    [[gnu::noinline]] Next take_record(FileSlots::UnreadRecord rest) {
        const std::uint8_t* in = rest.begin();
        const std::uint8_t* const in_end = rest.end();
        // The line start's bytes up to the first that begins the line;
        // false when the record ends first.
        auto begin_line = [&] {
            while (in < in_end && keeps_line_start(*in)) ++in;
            if (in == in_end) return false;
            at_line_start_ = false;
            return true;
        };
        if (at_line_start_ && !begin_line()) {
            rest.take_to(in);
            return Next::end_test;
        }
        // Kept in locals: stores through the line's bytes could otherwise
        // touch anything, and everything would be loaded again per byte.
        char* end = line_.end();
        char* limit = line_.limit();
        // After a byte that by_table took: what the conversion does next.
        enum class Then : std::uint8_t { go_on, new_line, end_test, line_end };
        auto after = [&](Step step) {
            switch (step) {
            case Step::go_on:
            case Step::tag: return Then::go_on;
            case Step::text_end:
                // The end of the text is not taken; behind the record it
                // is the record's end.
                --in;
                line_.set_end(end);
                rest.take_to(in);
                return Then::end_test;
            case Step::line_end: break;
            }
            line_.set_end(end);
            rest.take_to(in);
            if (in[0] == end_of_text || in[1] == end_of_text) return Then::line_end;
            // Finishing the line writes the output slot only: the record
            // of the input slot stays as it is.
            line_.finish(line_written_);
            rest.take_to(++in);
            start_line();
            if (!begin_line()) {
                rest.take_to(in);
                return Then::end_test;
            }
            end = line_.end();
            limit = line_.limit();
            return Then::new_line;
        };
        for (;;) {
#if defined(__SSE2__)
            // The rest of the record at once, while the line's memory has
            // room for each byte bringing a piece: first, in vectors, its
            // bytes less their high bits and a bit for each byte that does
            // not go through; then, from bit to bit, the runs between are
            // copied and each such byte brings its piece, but for the few
            // that the pieces cannot do, which go by the table. Runs and
            // pieces are stored as whole vectors: the cursor says what
            // counts. The record's end is the 26 behind it.
            if (room_for_pieces(in_end - in, end, limit)) {
                const std::uint8_t* const base = in;
                const auto span = static_cast<std::size_t>(in_end - base);
                alignas(16) std::array<char, record_size + 2 * vector_bytes> lows;
                std::array<std::uint64_t, 2> others{};
                for (std::size_t at = 0; at < span + 2 * vector_bytes; at += vector_bytes) {
                    const __m128i v = load(base + at);
                    const __m128i low = _mm_and_si128(v, low_bits_);
                    store(lows.data() + at, low);
                    if (at < record_size) {
                        others[at / 64] |= std::uint64_t{~through(v, low) & 0xffffu} << (at % 64);
                    }
                }
                std::size_t from = 0;  // the next byte to copy
                Then then = Then::go_on;
                for (;;) {
                    const std::size_t at =
                        others[0] != 0   ? static_cast<std::size_t>(__builtin_ctzll(others[0]))
                        : others[1] != 0 ? 64 + static_cast<std::size_t>(__builtin_ctzll(others[1]))
                                         : record_size;
                    if (at < record_size) others[at / 64] &= others[at / 64] - 1;
                    store(end, load(lows.data() + from));
                    store(end + vector_bytes, load(lows.data() + from + vector_bytes));
                    for (std::size_t more = from + 2 * vector_bytes; more < at;
                         more += 2 * vector_bytes) {
                        store(end + (more - from), load(lows.data() + more));
                        store(end + (more - from) + vector_bytes,
                              load(lows.data() + more + vector_bytes));
                    }
                    end += at - from;
                    in = base + at + 1;
                    from = at + 1;
                    const std::uint8_t byte = base[at];
                    if (!by_table_[byte]) [[likely]] {
                        std::int16_t* const state = state_of_[byte];
                        const unsigned on = *state != 0 ? 1 : 0;
                        store(end, load(pieces_[piece_of_[byte][on]].bytes.data()));
                        end += count_of_[byte][on];
                        *state = static_cast<std::int16_t>(turns_to_[byte] & (on - 1));
                        continue;
                    }
                    then = after(by_table<true>(byte, end, limit));
                    if (then == Then::new_line) {
                        // The discarded byte and the line start are passed.
                        from = static_cast<std::size_t>(in - base);
                        if (from >= 64) others[0] = 0;
                        if (from < 64) {
                            others[0] &= ~std::uint64_t{0} << from;
                        } else if (from < record_size) {
                            others[1] &= ~std::uint64_t{0} << (from - 64);
                        } else {
                            others[1] = 0;
                        }
                        then = Then::go_on;
                    }
                    if (then != Then::go_on || !room_for_pieces(in_end - in, end, limit)) break;
                }
                if (then == Then::end_test) return Next::end_test;
                if (then == Then::line_end) return Next::line_end;
            }
#endif
            if (in == in_end) {
                // Only the vector steps stop behind the record at its end.
                line_.set_end(end);
                rest.take_to(in);
                return Next::end_test;
            }
            const Then then = after(by_table<true>(*in++, end, limit));
            if (then == Then::end_test) return Next::end_test;
            if (then == Then::line_end) return Next::line_end;
        }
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

private:
    // A tag as the cursor appends it: one 16-byte store. Tags that are
    // longer, or hold a soft hyphen, go through the line buffer instead.
    struct Tag {
        const std::string* text;
        std::array<char, vector_bytes> bytes{};
        bool one_store = false;
    };
    struct Row {
        EnhancementRow* row = nullptr;
        Tag opening;
        Tag closing;
    };

    Tag copy_of(const std::string& text) const {
        Tag tag{&text};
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
            if (tag.one_store && tag.text->size() < static_cast<std::size_t>(limit - end)) {
                std::memcpy(end, tag.bytes.data(), vector_bytes);
                end += tag.text->size();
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

    // The pieces: what a byte that does not go through appends in the
    // vector steps, as one 16-byte store and a count. A byte that appends
    // one byte or none has one piece; a toggle of a single row with short
    // tags has two, by the row's state, which the byte then changes as
    // the table would. Line ends, the end of the text, soft hyphens and
    // other toggles go by the table.
    struct alignas(16) Piece {
        std::array<char, vector_bytes> bytes{};
    };
    void plan_pieces() {
        // Piece c holds the byte c (piece 0 nothing), then come the tags of
        // each row.
        constexpr std::size_t tags = 128;
        for (std::size_t c = 0; c < tags; ++c) pieces_[c].bytes[0] = static_cast<char>(c);
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            pieces_[tags + 2 * r].bytes = rows_[r].opening.bytes;
            pieces_[tags + 2 * r + 1].bytes = rows_[r].closing.bytes;
        }
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const Outcome o = outcomes_[byte];
            state_of_[byte] = &unchanging_state_;
            if (o <= ordinary) {
                const auto piece = static_cast<std::uint8_t>((o >> 8) != 0 ? o & 0x7f : 0);
                piece_of_[byte] = {piece, piece};
                const auto count = static_cast<std::uint8_t>(o >> 8);
                count_of_[byte] = {count, count};
                continue;
            }
            by_table_[byte] = true;
            if ((o & (is_end_of_text | ends_line | appends_soft_hyphen)) != 0) continue;
            const unsigned rows = rows_of_code_[o & 0xff];
            if ((rows & (rows - 1)) != 0) continue;  // more than one row
            const auto row = static_cast<std::size_t>(__builtin_ctz(rows));
            const Row& r = rows_[row];
            if (!r.opening.one_store || !r.closing.one_store) continue;
            piece_of_[byte] = {static_cast<std::uint8_t>(tags + 2 * row),
                               static_cast<std::uint8_t>(tags + 2 * row + 1)};
            count_of_[byte] = {static_cast<std::uint8_t>(r.opening.text->size()),
                               static_cast<std::uint8_t>(r.closing.text->size())};
            state_of_[byte] = &r.row->toggle_state;
            turns_to_[byte] = -1;
            by_table_[byte] = false;
        }
    }

#if defined(__SSE2__)
    // Each byte of the rest may bring a piece (pieces and runs are stored
    // whole), and the room must outlast the stores.
    static bool room_for_pieces(std::ptrdiff_t bytes_left, const char* end, const char* limit) {
        return limit - end > static_cast<std::ptrdiff_t>(vector_bytes) * (bytes_left + 2);
    }
    static __m128i load(const void* at) {
        return _mm_loadu_si128(static_cast<const __m128i*>(at));
    }
    static void store(char* at, __m128i bytes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
    }
    // A bit for each byte of a vector that goes through.
    unsigned through(__m128i v, __m128i low) const {
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_andnot_si128(_mm_cmpeq_epi8(low, hyphen_),
                             _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8(34)),
                                                           _mm_cmpgt_epi8(low, _mm_set1_epi8(32))),
                                          _mm_cmpeq_epi8(v, _mm_set1_epi8(32))))));
    }
#endif

    const std::array<Outcome, 256> outcomes_;
    const char soft_hyphen_;
#if defined(__SSE2__)
    const __m128i hyphen_ = hyphen_vector(soft_hyphen_);
    const __m128i low_bits_ = _mm_set1_epi8(0x7f);
#endif
    LineBuffer& line_;
    const LineWritten& line_written_;
    std::array<Row, EnhancementTable::count> rows_;
    // For each control code, a bit for each row that holds it.
    std::array<unsigned, 32> rows_of_code_{};
    std::array<Piece, 128 + 2 * EnhancementTable::count> pieces_{};
    std::array<std::array<std::uint8_t, 2>, 256> piece_of_{};
    std::array<std::array<std::uint8_t, 2>, 256> count_of_{};
    std::array<std::int16_t*, 256> state_of_{};
    std::array<std::int16_t, 256> turns_to_{};
    std::array<bool, 256> by_table_{};
    std::int16_t unchanging_state_ = 0;
    bool at_line_start_ = true;
};

}  // namespace

// Every byte is preceded by an end test. Where the input slot can show the
// bytes that the coming end tests will pass, they are filtered as a run and
// then taken from the slot at once; the slot is left exactly as the byte
// reads one by one would leave it.
void wordstar_to_ventura(FileSlots& slots, const ConstantStrings& constants,
                         const DotCommandTable& dot_commands, EnhancementTable& toggles,
                         const LineWritten& line_written, std::size_t line_memory) {
    const char soft_hyphen = constants.soft_hyphen[0];
    LineBuffer line(slots, dot_commands, soft_hyphen, line_memory);
    ByteFilter filter(toggles, line, line_written, soft_hyphen);
    filter.start_line();
    for (;;) {
        if (at(Statement::ws_end_test, [&] { return slots.end_test(input_slot); })) {
            line.write_last();
            return;
        }
        const FileSlots::UnreadRecord rest = slots.unread_record(input_slot);
        const bool line_ended =
            rest.empty() ? filter.take_byte(at(Statement::ws_byte_read,
                                               [&] { return slots.read_one_byte(input_slot); }))
                         : filter.take_record(rest) == ByteFilter::Next::line_end;
        if (line_ended) {
            line.finish(line_written);
            at(Statement::ws_discard_read, [&] { return slots.read_one_byte(input_slot); });
            filter.start_line();
        }
    }
}

void wordstar_to_ventura(FileSlots& slots, const ConstantStrings& constants,
                         const DotCommandTable& dot_commands, EnhancementTable& toggles,
                         const LineWritten& line_written) {
    wordstar_to_ventura(slots, constants, dot_commands, toggles, line_written, ventura_line_memory);
}

}  // namespace korvane
