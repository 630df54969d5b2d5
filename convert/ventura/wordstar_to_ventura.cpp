// WordStar document to Ventura tagged text: the fast filter, a run of
// input at a time. What each byte does is in convert/ventura/ventura_rules.h
// (with the plain filter that this one is tested against); how the common
// bytes go through many at a time is in convert/ventura/ventura_lanes.h.
// Here is the loop: the input cursor shows its unread bytes, the filter
// takes what it can of them (lines that end in them included) and tells the
// cursor how much. Between the copies of the lanes, each byte they stop at
// takes its step by its outcome.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "convert/conversions.h"
#include "convert/ventura/line_buffer.h"
#include "convert/ventura/ventura_lanes.h"
#include "convert/ventura/ventura_rules.h"
#include "runtime/error.h"

namespace korvane {

namespace {

using namespace ventura;

// A tag, or a byte, as one store of this many bytes appends it.
constexpr std::size_t tag_store = 16;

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
        work_out_quick_steps();
    }

    // The whole input, from the first end test to the last line written.
    void convert(InputCursor& input, VectorSteps steps) {
#if defined(__SSE2__)
        const bool wide = steps != VectorSteps::narrowest;
        if (wide && steps != VectorSteps::avx2 && has_avx512()) return convert_avx512(input);
        if (wide && has_avx2()) return convert_avx2(input);
        return convert_sse2(input);
#else
        static_cast<void>(steps);
        convert_with<NoLanes>(input);
#endif
    }

private:
#if defined(__SSE2__)
    // Each kind of lanes gets the whole loop compiled for it, with
    // everything it calls that is defined here taken in, so that no call
    // stands between the runs.
    [[gnu::noinline, gnu::flatten]] void convert_sse2(InputCursor& input) {
        convert_with<Sse2Lanes>(input);
    }
    [[gnu::noinline, gnu::target("avx2"), gnu::flatten]] void convert_avx2(InputCursor& input) {
        convert_with<Avx2Lanes>(input);
    }
    [[gnu::noinline, gnu::target(KORVANE_AVX512), gnu::flatten]] void convert_avx512(
        InputCursor& input) {
        convert_with<Avx512Lanes>(input);
    }
#endif

    // What comes after the bytes shown: the end test, or first the end of
    // a line whose next byte the cursor does not show (or is the end of the
    // text): the line is finished, then a line feed after it taken along.
    enum class Next : std::uint8_t { end_test, line_end };

    // After a false end test the cursor shows at least one byte.
    template <class Lanes>
    void convert_with(InputCursor& input) {
        const Lanes lanes(outcomes_, soft_hyphen_, quick_toggles_);
        at_line_start_ = true;
        for (;;) {
            if (at(Statement::ws_end_test, [&] { return input.at_end(); })) {
                line_.write_last();
                return;
            }
            if (take_shown(lanes, input) == Next::line_end) {
                finish_line<Lanes>();
                take_line_feed(input);
                at_line_start_ = true;
            }
        }
    }

    // What a byte did: nothing more than its outcome says, or it ended the
    // line or (not taken) the text.
    enum class Step : std::uint8_t { go_on, line_end, text_end };

    // The line closed by a line end, its soft hyphens done by the lanes.
    template <class Lanes>
    void finish_line() {
        line_.finish(line_written_, Lanes::finish_soft_hyphens);
    }

    // The bytes that the cursor shows, up to their end or the end of the
    // text. Lines that end inside them are finished there, with the line
    // feed after each taken along, where the cursor shows the byte after
    // the line end and it does not end the text: that look and the read of
    // a line feed change nothing but the count of unread bytes. What was
    // used is taken from the cursor before anything else can fail.
    template <class Lanes>
    Next take_shown(const Lanes& lanes, InputCursor& rest) {
        const std::uint8_t* in = rest.begin();
        const std::uint8_t* const in_end = rest.end();
        if (at_line_start_) {
            in = skip_line_start(lanes, in);
            if (in == in_end) {
                rest.take_to(in);
                return Next::end_test;
            }
            at_line_start_ = false;
        }
        // The line's cursor is kept in locals: stores through the line's
        // bytes could otherwise touch anything, and everything would be
        // loaded again per byte.
        Cursor line{line_.end(), line_.limit()};
        const Step step = take_piece(lanes, rest, in, in_end, line);
        line_.set_end(line.end);
        rest.take_to(in);
        return step == Step::line_end ? Next::line_end : Next::end_test;
    }

    struct Cursor {
        char* end;
        char* limit;
    };

    // The bytes of lines that have begun, from `in` until one ends the text
    // (`in` is then at it) or a line whose next byte the cursor does not
    // show or ends the text (`in` is then after its line end), or until
    // `in_end` (the end of what is shown, behind which are bytes 26).
    template <class Lanes>
    Step take_piece(const Lanes& lanes, InputCursor& rest, const std::uint8_t*& in,
                    const std::uint8_t* const in_end, Cursor& line) {
        Step step = Step::go_on;
        while (step == Step::go_on && in != in_end) {
            // Only a tag makes the line grow faster than the input is
            // taken: the lanes go while the line's memory has room for all
            // the input left and the quick toggles of a block, and near its
            // limit every byte is looked up.
            if (has_room(line, in, in_end)) [[likely]] {
                step = take_blocks(lanes, rest, in, in_end, line);
                continue;
            }
            step = table_step(*in, line.end, line.limit);
            if (step == Step::text_end) break;
            ++in;
            if (step == Step::line_end) step = next_line(lanes, rest, in, in_end, line);
        }
        return step;
    }

    // Room in the line's memory for all the input left, and for the tags
    // that the quick toggles of a block may append beyond their bytes.
    static constexpr std::ptrdiff_t toggle_room = block_bytes * tag_store;
    static bool has_room(const Cursor& line, const std::uint8_t* in, const std::uint8_t* in_end) {
        return line.limit - line.end > (in_end - in) + toggle_room;
    }

    // A bit for each place below `at` (at most 64).
    static std::uint64_t places_below(std::size_t at) {
        return at >= block_bytes ? ~std::uint64_t{0} : (std::uint64_t{1} << at) - 1;
    }

    // Blocks of bytes, while the line's memory has room (has_room): the
    // lanes copy what the line takes between their stops, the quick
    // toggles among the stops take their quick steps between the copies,
    // and the table takes the other bytes they stop at. Returns as
    // take_piece does, but also when the room runs short.
    template <class Lanes>
    Step take_blocks(const Lanes& lanes, InputCursor& rest, const std::uint8_t*& in,
                     const std::uint8_t* in_end, Cursor& line) {
        for (;;) {
            const std::uint8_t* const block_start = in;
            typename Lanes::Block block;
            lanes.look(block, block_start);
            std::uint64_t toggles = block.toggles;
            std::uint64_t stops = block.stops & ~toggles;
            for (std::size_t from = 0;;) {
                const auto at = static_cast<std::size_t>(std::countr_zero(stops));
                const std::uint64_t before = places_below(at);
                for (std::uint64_t t = toggles & before; t != 0; t &= t - 1) {
                    const auto toggle = static_cast<std::size_t>(std::countr_zero(t));
                    take_copy(lanes, block, from, toggle, line);
                    quick_toggle(block_start[toggle], line.end);
                    from = toggle + 1;
                }
                toggles &= ~before;
                take_copy(lanes, block, from, at, line);
                in = block_start + at;
                if (in == in_end) return Step::go_on;
                if (at == block_bytes) {
                    if (!has_room(line, in, in_end)) return Step::go_on;
                    break;
                }
                const Step step = table_step(*in, line.end, line.limit);
                if (step == Step::text_end) return step;
                ++in;
                if (step == Step::line_end) {
                    const Step next = next_line(lanes, rest, in, in_end, line);
                    if (next != Step::go_on || in == in_end) return next;
                }
                if (!has_room(line, in, in_end)) return Step::go_on;
                if (step == Step::line_end) {
                    from = static_cast<std::size_t>(in - block_start);
                    if (from >= block_bytes) break;
                    stops &= ~std::uint64_t{0} << from;
                    toggles &= ~std::uint64_t{0} << from;
                } else {
                    stops &= stops - 1;
                    from = at + 1;
                }
            }
        }
    }

    // What the lanes copy of the bytes from `from` up to `to`, appended.
    template <class Lanes>
    void take_copy(const Lanes& lanes, const typename Lanes::Block& block, std::size_t from,
                   std::size_t to, Cursor& line) {
        const std::size_t copied = lanes.copy(block, from, to, line.end);
        if (const std::size_t h = lanes.hyphen_at(block, from, to); h != no_hyphen) [[unlikely]] {
            line_.note_soft_hyphen(line.end + h);
        }
        line.end += copied;
    }

    // After a line end at `in` - 1: where the cursor shows the next byte
    // and it does not end the text, the line is finished (writing the
    // output only), its line feed taken along and the next line's start
    // passed over; else Step::line_end, for the end test to come first.
    template <class Lanes>
    Step next_line(const Lanes& lanes, InputCursor& rest, const std::uint8_t*& in,
                   const std::uint8_t* in_end, Cursor& line) {
        if (in == in_end || in[0] == end_of_text) return Step::line_end;
        rest.take_to(in);
        line_.set_end(line.end);
        finish_line<Lanes>();
        line = {line_.end(), line_.limit()};
        if (is_line_feed(in[0])) ++in;
        in = skip_line_start(lanes, in);
        at_line_start_ = in == in_end;
        return Step::go_on;
    }

    // Past the bytes at `in` that the line start drops. The bytes 26 behind
    // what the cursor shows stop it at its end.
    template <class Lanes>
    static const std::uint8_t* skip_line_start(const Lanes& lanes, const std::uint8_t* in) {
        while (keeps_line_start(*in)) {
            const std::size_t count = lanes.line_start(in);
            in += count;
            if (count < block_bytes) break;
        }
        return in;
    }

    // A tag as one store appends it. Tags that are longer, or hold a soft
    // hyphen, go through the line buffer instead.
    struct Tag {
        const std::string* text;
        std::array<char, tag_store> bytes{};
        std::size_t size = 0;
        bool one_store = false;
    };
    struct Row {
        EnhancementRow* row = nullptr;
        Tag opening;
        Tag closing;
    };

    // The step of a byte that takes no branch on what the byte is: a
    // toggle of a single row whose tags are one store each (the tag of the
    // row's state is appended, the state changes), or a byte appended or
    // dropped, which is the same with a "tag" of that byte or of nothing
    // and a state that decides nothing. Line ends, the end of the text,
    // soft hyphens and other toggles have none.
    struct Piece {
        std::array<char, tag_store> bytes{};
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
            quick_toggles_[byte] = true;
        }
    }

    Tag copy_of(const std::string& text) const {
        Tag tag{&text};
        tag.size = text.size();
        tag.one_store = text.size() <= tag_store && text.find(soft_hyphen_) == std::string::npos;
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
                std::memcpy(end, tag.bytes.data(), tag_store);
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

    // A quick step (where the line's memory has room for its store): the
    // piece of the state appended, the state changed.
    static void take_quick_step(const QuickStep& q, char*& end) {
        // The state is 0 or -1: its lowest bit picks the piece.
        const std::int16_t state = *q.state;
        const Piece& piece = q.pieces[static_cast<std::size_t>(state & 1)];
        std::memcpy(end, piece.bytes.data(), tag_store);
        end += piece.size;
        *q.state = static_cast<std::int16_t>(~state);
    }
    // The quick step of a quick toggle among the lanes' stops.
    void quick_toggle(std::uint8_t byte, char*& end) {
        take_quick_step(*quick_[byte], end);
    }

    // One byte by its outcome, the quick way where it has one and there is
    // room for its store. Only here may the cursor reach the limit of the
    // line's memory, and room is made at once.
    Step table_step(std::uint8_t byte, char*& end, char*& limit) {
        const QuickStep* q = quick_[byte];
        if (q != nullptr && limit - end > static_cast<std::ptrdiff_t>(tag_store)) [[likely]] {
            take_quick_step(*q, end);
            return Step::go_on;
        }
        const Outcome o = outcomes_[byte];
        if (o > ordinary) [[unlikely]] {
            if ((o & is_end_of_text) != 0) return Step::text_end;
            if ((o & ends_line) != 0) return Step::line_end;
            if ((o & appends_soft_hyphen) != 0) {
                line_.note_soft_hyphen(end);
                *end++ = static_cast<char>(o & 0xff);
            } else if ((o & enhancement) != 0) {
                toggle(o & 0xff, end, limit);
                return Step::go_on;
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

    const Outcomes outcomes_;
    const char soft_hyphen_;
    LineBuffer& line_;
    const LineWritten& line_written_;
    std::array<Row, EnhancementTable::count> rows_;
    std::array<QuickStep, 256> quick_steps_{};
    std::array<const QuickStep*, 256> quick_{};
    // The bytes whose quick step is a toggle's (which the lanes may take
    // between their copies).
    QuickToggles quick_toggles_{};
    // The state of the bytes of no row: both their pieces are the same.
    std::int16_t rowless_state_ = 0;
    // For each control code, a bit for each row that holds it.
    std::array<unsigned, 32> rows_of_code_{};
    bool at_line_start_ = true;
};

}  // namespace

// Every byte is preceded by an end test. The bytes that the coming end
// tests will pass are filtered as a run and then taken from the cursor at
// once, as the byte reads one by one would take them.
void wordstar_to_ventura(InputCursor& input, TextSink& output, const ConstantStrings& constants,
                         const DotCommandTable& dot_commands, EnhancementTable& toggles,
                         const LineWritten& line_written, std::size_t line_memory,
                         VectorSteps steps) {
    if (steps == VectorSteps::none) {
        plain_wordstar_to_ventura(input, output, constants, dot_commands, toggles, line_written,
                                  line_memory);
        return;
    }
    const char soft_hyphen = constants.soft_hyphen[0];
    LineBuffer line(output, dot_commands, soft_hyphen, line_memory);
    ByteFilter filter(toggles, line, line_written, soft_hyphen);
    filter.convert(input, steps);
}

const char* vector_steps_name(VectorSteps steps) {
    switch (steps) {
    case VectorSteps::widest: return "widest vector steps";
    case VectorSteps::narrowest: return "narrowest vector steps";
    case VectorSteps::avx2: return "avx2 vector steps";
    case VectorSteps::avx512: return "avx512 vector steps";
    case VectorSteps::none: return "no vector steps (the plain filter)";
    }
    return "unknown vector steps";
}

std::vector<VectorSteps> vector_steps_here() {
#if defined(__SSE2__)
    std::vector<VectorSteps> kinds{VectorSteps::narrowest};
    if (has_avx2()) kinds.push_back(VectorSteps::avx2);
    if (has_avx512()) kinds.push_back(VectorSteps::avx512);
    return kinds;
#else
    return {};
#endif
}

}  // namespace korvane
