// The constants the conversions share: the six constant strings, the
// dot-command table and the enhancement table. Start-up builds them once;
// only the toggle states of the enhancement table change afterwards, and
// they carry over from one conversion to the next for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korvane {

struct ConstantStrings {
    std::string hard_return;    // 13, 10
    std::string soft_return;    // 141, 10
    std::string space;          // 32
    std::string tab;            // 9
    std::string soft_hyphen;    // 31
    std::string progress_mark;  // "*"
};

ConstantStrings build_constant_strings();

struct DotCommandTable {
    static constexpr int count = 45;
    std::array<std::string, count> codes;  // two lower-case characters each
};

DotCommandTable load_dot_commands();

struct EnhancementRow {
    std::int16_t control_code = 0;
    std::string opening_tag;
    std::string closing_tag;
    std::int16_t toggle_state = 0;  // 0 off, -1 on
};

struct EnhancementTable {
    static constexpr int count = 5;
    std::array<EnhancementRow, count> rows;
};

// Rows in table order, every toggle state off.
EnhancementTable load_enhancements();

}  // namespace korvane
