// The outcomes of a run and the plain WordStar-to-Ventura filter; see
// ventura_rules.h for what each byte does.
#include "convert/ventura/ventura_rules.h"

#include <algorithm>

#include "runtime/error.h"

namespace korvane::ventura {

namespace {

// Every row of the code toggles, in table order.
void toggle_rows(EnhancementTable& table, int code, LineBuffer& line) {
    for (EnhancementRow& row : table.rows) {
        if (row.control_code != code) continue;
        const bool opening = row.toggle_state == 0;
        line.append(opening ? row.opening_tag : row.closing_tag);
        row.toggle_state = opening ? -1 : 0;
    }
}

}  // namespace

Outcomes outcomes_for(const EnhancementTable& table, char soft_hyphen) {
    Outcomes outcomes = outcomes_of_bytes(soft_hyphen);
    for (Outcome& o : outcomes) {
        if ((o & enhancement) == 0) continue;
        const auto code = static_cast<std::int16_t>(o & 0xff);
        const bool held =
            std::any_of(table.rows.begin(), table.rows.end(),
                        [&](const EnhancementRow& row) { return row.control_code == code; });
        if (!held) o = static_cast<Outcome>(code | (o & is_end_of_text));
    }
    return outcomes;
}

void take_line_feed(InputCursor& input) {
    at(Statement::ws_line_feed_read, [&] {
        if (!input.at_end() && is_line_feed(*input.begin())) input.take_to(input.begin() + 1);
    });
}

void plain_wordstar_to_ventura(InputCursor& input, TextSink& output,
                               const ConstantStrings& constants,
                               const DotCommandTable& dot_commands, EnhancementTable& toggles,
                               const LineWritten& line_written, std::size_t line_memory) {
    const char soft_hyphen = constants.soft_hyphen[0];
    const Outcomes outcomes = outcomes_for(toggles, soft_hyphen);
    LineBuffer line(output, dot_commands, soft_hyphen, line_memory);
    bool at_line_start = true;
    for (;;) {
        if (at(Statement::ws_end_test, [&] { return input.at_end(); })) {
            line.write_last();
            return;
        }
        const std::uint8_t byte = *input.begin();
        input.take_to(input.begin() + 1);
        if (at_line_start && keeps_line_start(byte)) continue;
        at_line_start = false;
        const Outcome o = outcomes[byte];
        if ((o & ends_line) != 0) {
            line.finish(line_written);
            take_line_feed(input);
            at_line_start = true;
        } else if ((o & enhancement) != 0) {
            toggle_rows(toggles, o & 0xff, line);
        } else if ((o & appended) != 0) {
            line.append(static_cast<char>(o & 0xff));
        }
    }
}

}  // namespace korvane::ventura
