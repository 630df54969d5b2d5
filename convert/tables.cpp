// The shared constant strings, built once at start-up.
#include "convert/tables.h"

namespace korvane {

ConstantStrings build_constant_strings() {
    return ConstantStrings{
        .hard_return = std::string{char(13), char(10)},
        .soft_return = std::string{char(141), char(10)},
        .space = std::string(1, char(32)),
        .tab = std::string(1, char(9)),
        .soft_hyphen = std::string(1, char(31)),
        .progress_mark = std::string("*"),
    };
}

}  // namespace korvane
