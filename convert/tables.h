// The constant strings that the conversions share, built once at start-up.
// The WordStar-to-Ventura filter's own tables are in
// convert/ventura/ventura_tables.h.
#pragma once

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

}  // namespace korvane
