// DOS text to WordStar, one line of look-ahead:
//
//   current line   next line                     current line is written with
//   any            empty, "  ...", or tab first  hard return (and a progress mark)
//   any            anything else                 soft return
//   any            (end of the text)             hard return, no progress mark
//
// Lines are the text's line reads (at most 255 bytes each, runtime/text_line.h),
// so the conversion holds two short lines whatever the file.
#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "convert/conversions.h"
#include "runtime/error.h"
#include "runtime/text_line.h"

namespace korvane {

namespace {

// The longest return that a line is written with.
constexpr std::size_t return_room = 16;

// A line as read, with room behind it for the line read's own scratch
// bytes and for the return it is written with.
struct Line {
    static_assert(text_line_room >= text_line_limit + return_room);
    std::array<char, text_line_room> bytes{};
    std::size_t size = 0;

    // Heads and returns are a byte or two: loops, not library calls.
    bool begins_with(std::string_view head) const {
        if (size < head.size()) return false;
        for (std::size_t i = 0; i < head.size(); ++i) {
            if (bytes[i] != head[i]) return false;
        }
        return true;
    }
    // The line and its return behind it, as one text.
    std::string_view with(std::string_view line_end) {
        for (std::size_t i = 0; i < line_end.size(); ++i) bytes[size + i] = line_end[i];
        return {bytes.data(), size + line_end.size()};
    }
};

}  // namespace

void dos_to_wordstar(InputCursor& input, TextSink& output, const ConstantStrings& constants,
                     const LineWritten& line_written) {
    if (at(Statement::dos_first_end_test, [&] { return input.at_end(); })) return;

    // The next line read goes into the other line, and the two trade
    // places instead of being copied.
    const std::string_view hard_return = constants.hard_return;
    const std::string_view soft_return = constants.soft_return;
    if (hard_return.size() > return_room || soft_return.size() > return_room) {
        throw std::length_error("return");
    }
    const std::string indent = constants.space + constants.space;
    const std::string_view tab = constants.tab;
    // The usual constants, two spaces and one tab, are tested byte by byte.
    const bool usual = indent.size() == 2 && tab.size() == 1;
    auto starts_paragraph = [&](const Line& line) {
        if (line.size == 0) return true;
        if (usual) {
            return line.bytes[0] == tab[0] ||
                   (line.size >= 2 && line.bytes[0] == indent[0] && line.bytes[1] == indent[1]);
        }
        return line.begins_with(indent) || line.begins_with(tab);
    };
    auto read_line = [&](Line& line) { line.size = read_text_line(input, line.bytes.data()); };

    Line lines[2];
    Line* current = &lines[0];
    Line* next = &lines[1];
    at(Statement::dos_first_line_read, [&] { read_line(*current); });
    for (;;) {
        if (at(Statement::dos_end_test, [&] { return input.at_end(); })) {
            at(Statement::dos_write_last, [&] { output.write(current->with(hard_return)); });
            return;
        }
        at(Statement::dos_next_line_read, [&] { read_line(*next); });
        if (starts_paragraph(*next)) {
            at(Statement::dos_write_hard, [&] { output.write(current->with(hard_return)); });
            std::swap(current, next);
            if (line_written) line_written();
        } else {
            at(Statement::dos_write_soft, [&] { output.write(current->with(soft_return)); });
            std::swap(current, next);
        }
    }
}

}  // namespace korvane
