// The WordStar-to-Ventura filter's tables: the dot commands whose lines it
// leaves out and the enhancement rows that pair a WordStar print control
// with its Ventura tags. Start-up builds them once; only the toggle states
// of the enhancement table change afterwards, and they carry over from one
// conversion to the next for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korvane {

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
