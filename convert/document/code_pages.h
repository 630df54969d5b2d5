// The DOS code pages the document reader can read 8-bit text in: the
// characters of bytes 128 to 255 of plain text that is not UTF-8, of a
// WordStar document's extended characters (27 x 28) and of WordStar 5-7
// text. Each table but code page 437's is built once, at start-up, by the
// system's character set converter, so that reading stays a table look-up.
// Code page 437 is the program's own table (platform/cp437.h), which the
// screen and file names keep whatever code page the reader is given.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

namespace korvane {

// The characters of bytes 128 to 255, byte 128 first.
using UpperHalf = std::array<char32_t, 128>;

// The code pages there are tables for, lowest first.
std::span<const int> known_code_pages();

// "437, 737, ..., 869": the known code pages for a message.
std::string known_code_pages_text();

// Code page 437's upper half, from the program's own table.
const UpperHalf& code_page_437();

// The upper half of code page `number`: code page 437's own table for
// 437, otherwise as the system's converter reads each byte, a byte it
// gives no character (or a control character) being U+FFFD. Nothing for a
// code page not known, or one the converter cannot read.
std::optional<UpperHalf> code_page_upper_half(int number);

// A code page the reader is given: its number and its upper half.
struct CodePage {
    int number = 437;
    UpperHalf upper_half = code_page_437();
};

// Code page `number` as code_page_upper_half reads it; nothing when that
// gives nothing.
std::optional<CodePage> load_code_page(int number);

// The upper half the system's converter gives for code page `number`
// (437 included), without the program's own table: for a check that the
// two agree.
std::optional<UpperHalf> converter_upper_half(int number);

}  // namespace korvane
