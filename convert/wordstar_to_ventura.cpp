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
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "convert/conversions.h"
#include "convert/line_buffer.h"
#include "runtime/error.h"

namespace korvane {

namespace {

// What a byte does once the line has begun, packed so that appending or
// dropping it takes no branch on its value: the low 8 bits are the byte to
// append (or the control code to look up), then one bit each for
// "appended", "ends the line" and "selects an enhancement row".
using Outcome = std::uint16_t;
constexpr Outcome appended = 1 << 8;
constexpr Outcome ends_line = 1 << 9;
constexpr Outcome enhancement = 1 << 10;
constexpr Outcome ordinary = 0x1ff;  // above it: a line end or an enhancement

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

// At the line start, soft spaces and spaces are dropped and the line has
// not begun; any other byte begins it and then does what it does inside.
constexpr bool keeps_line_start(std::uint8_t byte) {
    return byte == 160 || byte == 32;
}

// A control code that no enhancement row holds is simply dropped.
std::array<Outcome, 256> outcomes_for(const EnhancementTable& table) {
    std::array<Outcome, 256> outcomes = outcomes_of_bytes;
    for (Outcome& o : outcomes) {
        if ((o & enhancement) == 0) continue;
        const auto code = static_cast<std::int16_t>(o & 0xff);
        const bool held =
            std::any_of(table.rows.begin(), table.rows.end(),
                        [&](const EnhancementRow& row) { return row.control_code == code; });
        if (!held) o = static_cast<Outcome>(code);
    }
    return outcomes;
}

void toggle(EnhancementTable& table, char code, LineBuffer& line) {
    for (EnhancementRow& row : table.rows) {
        if (row.control_code != code) continue;
        if (row.toggle_state == 0) {
            line.append(row.opening_tag);
            row.toggle_state = -1;
        } else {
            line.append(row.closing_tag);
            row.toggle_state = 0;
        }
    }
}

// The steps of the filter from the byte read to the next end test, over a
// run of bytes that the end test has already passed.
class ByteFilter {
public:
    // The control codes of the rows stay as they are during a conversion;
    // only their toggle states change.
    ByteFilter(EnhancementTable& toggles, LineBuffer& line)
        : outcomes_(outcomes_for(toggles)), toggles_(toggles), line_(line) {}

    void start_line() { at_line_start_ = true; }

    // Takes bytes until one ends the line; returns how many it took, the
    // line end included, and sets `line_ended`.
    std::size_t run(const std::uint8_t* bytes, std::size_t count, bool& line_ended) {
        line_ended = false;
        std::size_t i = 0;
        if (at_line_start_) {
            while (i < count && keeps_line_start(bytes[i])) ++i;
            if (i == count) return count;
            at_line_start_ = false;
        }
        // Kept in locals: stores through the line's bytes could otherwise
        // touch anything, and everything would be loaded again per byte.
        char* end = line_.end();
        char* limit = line_.limit();
        for (; i < count; ++i) {
            const Outcome o = outcomes_[bytes[i]];
            if (o > ordinary) [[unlikely]] {
                line_.set_end(end);
                if ((o & ends_line) != 0) {
                    line_ended = true;
                    return i + 1;
                }
                toggle(toggles_, static_cast<char>(o & 0xff), line_);
                end = line_.end();
                limit = line_.limit();
                continue;
            }
            *end = static_cast<char>(o & 0xff);
            end += o >> 8;
            if (end == limit) [[unlikely]] {
                line_.set_end(end);
                line_.make_room();
                end = line_.end();
                limit = line_.limit();
            }
        }
        line_.set_end(end);
        return count;
    }

private:
    const std::array<Outcome, 256> outcomes_;
    EnhancementTable& toggles_;
    LineBuffer& line_;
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
    LineBuffer line(slots, dot_commands, constants.soft_hyphen[0], line_memory);
    ByteFilter filter(toggles, line);
    for (;;) {
        filter.start_line();
        bool line_ended = false;
        while (!line_ended) {
            if (at(Statement::ws_end_test, [&] { return slots.end_test(input_slot); })) {
                line.write_last();
                return;
            }
            const std::span<const std::uint8_t> text = slots.unread_text(input_slot);
            if (!text.empty()) {
                const std::size_t taken = filter.run(text.data(), text.size(), line_ended);
                slots.take_unread(input_slot, taken);
            } else {
                const std::uint8_t byte =
                    at(Statement::ws_byte_read, [&] { return slots.read_one_byte(input_slot); });
                filter.run(&byte, 1, line_ended);
            }
        }
        line.finish(line_written);
        at(Statement::ws_discard_read, [&] { return slots.read_one_byte(input_slot); });
    }
}

void wordstar_to_ventura(FileSlots& slots, const ConstantStrings& constants,
                         const DotCommandTable& dot_commands, EnhancementTable& toggles,
                         const LineWritten& line_written) {
    wordstar_to_ventura(slots, constants, dot_commands, toggles, line_written, ventura_line_memory);
}

}  // namespace korvane
