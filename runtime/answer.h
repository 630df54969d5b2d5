// Reading the user's answers: read answer (prompt, line editor, parse,
// "?Redo from start"), and the two conversions the main menu applies to an
// answer: numeric value and nearest integer.
#pragma once

#include <string>
#include <string_view>

#include "runtime/console.h"

namespace korvane {

// Print the prompt exactly, edit one line, end the line, parse it; ask again
// with "?Redo from start" while something other than blanks follows the
// answer. Returns 0-255 bytes.
std::string read_answer(Console& console, std::string_view prompt);

struct ParsedAnswer {
    std::string answer;
    bool something_follows = false;  // a comma, or characters after a closing quote
};

// The parse rules of read answer over an edited line.
ParsedAnswer parse_answer(std::string_view line);

// The number that `text` begins with; error 6 for a decimal exponent above
// 38, 0 below -55; &H, &O and & octal as 16-bit two's complement.
double numeric_value(std::string_view text);

// Halves away from zero; error 6 outside -32768..32767.
int nearest_integer(double x);

}  // namespace korvane
