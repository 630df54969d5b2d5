// DOS text to WordStar, one line of look-ahead:
//
//   current line   next line                     current line is written with
//   any            empty, "  ...", or tab first  hard return (and a progress mark)
//   any            anything else                 soft return
//   any            (end of the text)             hard return, no progress mark
//
// Lines are the input slot's line reads (at most 255 bytes each), so the
// conversion holds two short lines whatever the file.
#include <algorithm>
#include <string>
#include <utility>

#include "convert/conversions.h"
#include "runtime/error.h"

namespace korvane {

namespace {

bool begins_with(const std::string& line, const std::string& head) {
    if (line.size() < head.size()) return false;
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (line[i] != head[i]) return false;
    }
    return true;
}

bool starts_paragraph(const std::string& line, const std::string& indent, const std::string& tab) {
    return line.empty() || begins_with(line, indent) || begins_with(line, tab);
}

}  // namespace

void dos_to_wordstar(FileSlots& slots, const ConstantStrings& constants,
                     const LineWritten& line_written) {
    if (at(Statement::dos_first_end_test, [&] { return slots.end_test(input_slot); })) return;

    // The current line gets its return appended in place, so that it is
    // the joined string written in one call; the next line read replaces
    // it, and the two lines trade places instead of being copied.
    std::string lines[2];
    for (std::string& line : lines) {
        line.reserve(255 + std::max(constants.hard_return.size(), constants.soft_return.size()));
    }
    std::string* current = &lines[0];
    std::string* next = &lines[1];
    const std::string indent = constants.space + constants.space;

    at(Statement::dos_first_line_read, [&] { slots.line_read(input_slot, *current); });
    for (;;) {
        if (at(Statement::dos_end_test, [&] { return slots.end_test(input_slot); })) {
            current->append(constants.hard_return);
            at(Statement::dos_write_last, [&] { slots.write_text(output_slot, *current); });
            return;
        }
        at(Statement::dos_next_line_read, [&] { slots.line_read(input_slot, *next); });
        if (starts_paragraph(*next, indent, constants.tab)) {
            current->append(constants.hard_return);
            at(Statement::dos_write_hard, [&] { slots.write_text(output_slot, *current); });
            std::swap(current, next);
            if (line_written) line_written();
        } else {
            current->append(constants.soft_return);
            at(Statement::dos_write_soft, [&] { slots.write_text(output_slot, *current); });
            std::swap(current, next);
        }
    }
}

}  // namespace korvane
