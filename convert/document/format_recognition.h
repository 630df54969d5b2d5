// What kind of file the reader is given, from its first bytes: WordStar
// 3 or 4, WordStar 5 to 7, or plain text in one of its encodings (see
// recognise() in wordstar_reader.h for the rules).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/document/wordstar_reader.h"

namespace korvane::reader {

enum class ByteOrderMark : std::uint8_t { none, utf8, utf16le, utf16be };

ByteOrderMark byte_order_mark(std::span<const std::uint8_t> head);

// The bytes of the mark, which are no text.
std::size_t byte_order_mark_length(ByteOrderMark mark);

// What the first bytes say of a file's kind, and whether the rest could
// still make it WordStar 5-7: not after a byte-order mark, a header, the
// evidence of WordStar 5-7, the word ends of 3 and 4 or UTF-8 of several
// bytes, nor when the head is the whole file.
struct Recognition {
    Generation generation = Generation::plain_text;
    bool settled = true;
};

Recognition recognition(std::span<const std::uint8_t> head, bool whole_file);

// A WordStar 5-7 file that has lost its header is told by one whole block
// or by this many extended characters (27 x 28), which WordStar 3.4 and 4
// write too: so only without their high-bit word ends.
inline constexpr std::size_t escapes_of_5_7 = 2;

// How the characters of plain text are written.
enum class PlainEncoding : std::uint8_t { utf8, code_page, utf16le, utf16be };

// The encoding of plain text that begins with `head`: behind a byte-order
// mark the mark's, else UTF-8 where the head is valid UTF-8 (one cut off
// at its end too, unless the head is the whole file), else the code page.
PlainEncoding plain_encoding(std::span<const std::uint8_t> head, bool whole_file);

}  // namespace korvane::reader
