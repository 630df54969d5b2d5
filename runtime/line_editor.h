// The line editor of read answer: edits one answer of at most 255 bytes at
// the cursor, echoing every stored character into the screen memory through
// the console (wrapping and scrolling as writing one character does).
#pragma once

#include <cstddef>
#include <string>

#include "runtime/console.h"

namespace korvane {

class LineEditor {
public:
    static constexpr std::size_t max_length = 255;

    explicit LineEditor(Console& console) : console_(console) {}

    // Edit from the current cursor position until Enter; returns the whole
    // buffer (the cursor stays where Enter left it). Ctrl+C or the break
    // flag do the break stop.
    std::string edit();

private:
    Console& console_;
};

}  // namespace korvane
