// What one byte does in the WordStar-to-Ventura conversion, and the plain
// filter that does it one byte after another:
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
// Everything but a soft space or a leading space ends the line start. When
// a code toggles, every row that holds it does, in table order: the tag of
// the row's state is appended, then the state changes.
//
// The fast filter (wordstar_to_ventura.cpp) takes its steps from the same
// outcomes and is tested and fuzzed against the plain one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/conversion_io.h"
#include "convert/conversions.h"
#include "convert/tables.h"
#include "convert/ventura/line_buffer.h"
#include "convert/ventura/ventura_tables.h"

namespace korvane::ventura {

inline constexpr std::uint8_t space = 32;
inline constexpr std::uint8_t soft_space = 160;
inline constexpr std::uint8_t tab = 9;          // also less the high bit of 137
inline constexpr std::uint8_t quote_mark = 34;  // and less the high bit of 162
inline constexpr std::uint8_t quote_code = 14;  // the row that quote marks toggle
inline constexpr std::uint8_t last_control = 31;

constexpr bool is_tab(std::uint8_t byte) {
    return (byte & 0x7f) == tab;
}

// At the line start, soft spaces, spaces and tabs are dropped and the line
// has not begun; any other byte begins it and then does what it does inside.
constexpr bool keeps_line_start(std::uint8_t byte) {
    return byte == soft_space || byte == space || is_tab(byte);
}

// What a finished line takes with it: the line feed after its 13 or 141,
// plain or in the high-bit form of a page break.
constexpr bool is_line_feed(std::uint8_t byte) {
    return byte == 10 || byte == 138;
}

// What a byte does once the line has begun, packed so that appending or
// dropping it takes no branch on its value: the low 8 bits are the byte to
// append (or the control code to look up), then one bit each for
// "appended", "ends the line", "selects an enhancement row", "appends the
// soft hyphen" (which the line buffer must note) and "is the end-of-text
// byte" (which ends a run over the input before it is taken).
using Outcome = std::uint16_t;
inline constexpr Outcome appended = 1 << 8;
inline constexpr Outcome ends_line = 1 << 9;
inline constexpr Outcome enhancement = 1 << 10;
inline constexpr Outcome appends_soft_hyphen = 1 << 11;
inline constexpr Outcome is_end_of_text = 1 << 12;
// At most this: a byte appended or dropped and nothing more.
inline constexpr Outcome ordinary = appended | 0xff;
using Outcomes = std::array<Outcome, 256>;

// The outcome of every byte, with every control code selecting its row.
constexpr Outcomes outcomes_of_bytes(char soft_hyphen) {
    Outcomes outcomes{};
    for (int byte = 0; byte < 256; ++byte) {
        int c = is_tab(static_cast<std::uint8_t>(byte)) ? space : byte;
        Outcome kind = 0;
        if (c == soft_space) {
            c = 0;
        } else {
            if (c == quote_mark || c == quote_mark + 128) c = quote_code;
            if (c > 30 && c < 128) {
                kind = appended;
            } else {
                if (c > 127) c -= 128;
                if (c > last_control) {
                    kind = appended;
                } else {
                    kind = c == 13 ? ends_line : enhancement;
                }
            }
        }
        if (kind == appended && static_cast<char>(c) == soft_hyphen) kind |= appends_soft_hyphen;
        outcomes[static_cast<std::size_t>(byte)] = static_cast<Outcome>(kind | c);
    }
    outcomes[end_of_text] |= is_end_of_text;
    return outcomes;
}

// The outcomes of one run: a control code that no row of `table` holds is
// simply dropped.
Outcomes outcomes_for(const EnhancementTable& table, char soft_hyphen);

// A byte that is appended as read less its high bit and does nothing more:
// the bytes that fast steps may copy without looking them up.
constexpr bool goes_through(Outcome outcome, std::uint8_t byte) {
    return outcome == (appended | (byte & 0x7f));
}

// After a finished line: its line feed goes with it. Looking at the next
// byte may bring the next bytes of the input; the end of the text is left
// to the end test that follows.
void take_line_feed(InputCursor& input);

// The whole conversion one byte after another: every end test and byte
// read, as the outcomes say.
void plain_wordstar_to_ventura(InputCursor& input, TextSink& output,
                               const ConstantStrings& constants,
                               const DotCommandTable& dot_commands, EnhancementTable& toggles,
                               const LineWritten& line_written,
                               std::size_t line_memory = ventura_line_memory);

}  // namespace korvane::ventura
