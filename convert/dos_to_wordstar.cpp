// DOS text to WordStar, one line of look-ahead:
//
//   current line   next line                     current line is written with
//   any            empty, "  ...", or tab first  hard return (and a progress mark)
//   any            anything else                 soft return
//   any            (end of the text)             hard return, no progress mark
//
// Lines are the input slot's line reads (at most 255 bytes each), so the
// conversion holds two short lines whatever the file.
#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "convert/conversions.h"
#include "runtime/error.h"

namespace korvane {

namespace {

// A line as read, with room behind it for the line read's own scratch
// bytes, which a padded write may read on into.
struct Line {
    static_assert(FileSlots::line_room >= FileSlots::padded_text);
    std::array<char, FileSlots::line_room> bytes{};
    std::size_t size = 0;

    // Heads and returns are a byte or two: loops, not library calls.
    bool begins_with(std::string_view head) const {
        if (size < head.size()) return false;
        for (std::size_t i = 0; i < head.size(); ++i) {
            if (bytes[i] != head[i]) return false;
        }
        return true;
    }
    std::string_view text() const { return {bytes.data(), size}; }
};

}  // namespace

void dos_to_wordstar(FileSlots& slots, const ConstantStrings& constants,
                     const LineWritten& line_written) {
    if (at(Statement::dos_first_end_test, [&] { return slots.end_test(input_slot); })) return;

    // A line read holds at most 255 bytes, and a return is of up to 16,
    // written behind the line in the output record. The next line read
    // goes into the other line, and the two trade places instead of being
    // copied.
    const std::string_view hard_return = constants.hard_return;
    const std::string_view soft_return = constants.soft_return;
    if (hard_return.size() > 16 || soft_return.size() > 16) throw std::length_error("return");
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

    Line lines[2];
    Line* current = &lines[0];
    Line* next = &lines[1];
    current->size = at(Statement::dos_first_line_read,
                       [&] { return slots.line_read(input_slot, current->bytes); });
    for (;;) {
        if (at(Statement::dos_end_test, [&] { return slots.end_test(input_slot); })) {
            at(Statement::dos_write_last,
               [&] { slots.write_padded_text(output_slot, current->text(), hard_return); });
            return;
        }
        next->size = at(Statement::dos_next_line_read,
                        [&] { return slots.line_read(input_slot, next->bytes); });
        if (starts_paragraph(*next)) {
            at(Statement::dos_write_hard,
               [&] { slots.write_padded_text(output_slot, current->text(), hard_return); });
            std::swap(current, next);
            if (line_written) line_written();
        } else {
            at(Statement::dos_write_soft,
               [&] { slots.write_padded_text(output_slot, current->text(), soft_return); });
            std::swap(current, next);
        }
    }
}

}  // namespace korvane
