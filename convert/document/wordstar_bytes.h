// The bytes that mean something in a WordStar document, each meaning
// written once, for the scanners of its text (wordstar_scanner.h), the
// reader of its blocks (wordstar_reader.cpp) and the recognition of the
// format (format_recognition.h).
//
// Byte meanings in a WordStar document (in WordStar 3 and 4 the high bit
// is a word end or a soft mark and is masked off, except for the soft
// marks themselves):
//   13      hard return (a 10 or 138 after it belongs to it); 10 alone too
//   141     soft return (likewise with its 10)
//   160     soft space (justification): a space only where no other is
//   9, 137  tab            12  page break            15  binding space
//   30, 31  soft hyphen    26  end of the text
//   2 bold, 4 double strike, 19 underline, 25 italic, 24 strikeout,
//   20 superscript, 22 subscript: toggles
//   27 x 28 the character x (of the code page)
//   29      a WordStar 5-7 block: 29, count (2 bytes, low first), type,
//           data, count again, 29; the count of bytes from its first 29 to
//           the second copy of the count, so the whole block is count + 3
//   other control bytes: printer commands, dropped
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/document/wordstar_reader.h"
#include "runtime/end_of_text.h"

namespace korvane::reader {

inline constexpr std::uint8_t block_mark = 29;
inline constexpr std::uint8_t escape_mark = 27;
inline constexpr std::uint8_t escape_end = 28;
inline constexpr std::uint8_t soft_space = 160;
inline constexpr std::uint8_t soft_return = 141;
inline constexpr std::uint8_t binding_space = 15;

// The soft hyphen, with or without the high bit (which WordStar 3 and 4
// set on it as on any other byte).
constexpr bool is_soft_hyphen(std::uint8_t low) {
    return low == 30 || low == 31;
}

// The style a toggle byte (the high bit masked off) turns on or off, or
// null for any other byte.
inline const Style* toggle_of(std::uint8_t c) {
    static constexpr Style bold = Style::bold, double_strike = Style::double_strike,
                           underline = Style::underline, italic = Style::italic,
                           strikeout = Style::strikeout, superscript = Style::superscript,
                           subscript = Style::subscript;
    switch (c) {
    case 2: return &bold;
    case 4: return &double_strike;
    case 19: return &underline;
    case 25: return &italic;
    case 24: return &strikeout;
    case 20: return &superscript;
    case 22: return &subscript;
    default: return nullptr;
    }
}

// ---- WordStar 5-7 blocks

inline constexpr std::size_t longest_block = 0xFFFF + 3;
inline constexpr std::uint8_t font_tag = 2;
inline constexpr std::uint8_t tab_block = 9;
// The header, the block that begins a WordStar 5-7 file: its count, its
// length whatever its counts say, and where its version byte is (after
// 29, the count and the type).
inline constexpr std::uint8_t header_count = 125;
inline constexpr std::size_t header_length = 128;
inline constexpr std::size_t header_version_at = 4;

inline std::uint16_t count_at(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The length of the block at p (count + 3), if the bytes [p, end) hold a
// whole block there whose two counts and two 29s agree; 0 if they do not.
inline std::size_t block_length(const std::uint8_t* p, const std::uint8_t* end) {
    const auto available = static_cast<std::size_t>(end - p);
    if (available < 7 || p[0] != block_mark) return 0;
    const std::size_t count = count_at(p + 1);
    if (count < 4 || count + 3 > available) return 0;
    if (p[count + 2] != block_mark || count_at(p + count) != count) return 0;
    return count + 3;
}

// Footnotes, endnotes, annotations and comments (types 3 to 6) hold their
// text after five bytes of their own (line count, number, numbering flag).
constexpr bool is_note_block(std::uint8_t type) {
    return type >= 3 && type <= 6;
}
inline constexpr std::size_t note_head_length = 5;

constexpr NoteKind note_kind(std::uint8_t type) {
    switch (type) {
    case 3: return NoteKind::footnote;
    case 4: return NoteKind::endnote;
    case 5: return NoteKind::annotation;
    default: return NoteKind::comment;
    }
}

}  // namespace korvane::reader
