#include "convert/document/format_recognition.h"

#include "convert/document/dot_commands.h"
#include "convert/document/wordstar_bytes.h"
#include "platform/utf8.h"

namespace korvane {

namespace reader {

namespace {

enum class Valid : std::uint8_t { ascii, utf8, neither };

Valid utf8_kind(std::span<const std::uint8_t> head, bool whole_file) {
    bool multibyte = false;
    for (std::size_t i = 0; i < head.size();) {
        if (head[i] < 0x80) {
            ++i;
            continue;
        }
        const int n = utf8_length(head[i]);
        if (n == 0) return Valid::neither;
        if (i + n > head.size()) return whole_file ? Valid::neither : Valid::utf8;
        if (!utf8_character(&head[i], n)) return Valid::neither;
        multibyte = true;
        i += n;
    }
    return multibyte ? Valid::utf8 : Valid::ascii;
}

// The marks of WordStar in a head that is no UTF-8 of several bytes and
// starts with no header.
struct Marks {
    std::size_t marks = 0;      // soft returns, toggles, soft hyphens, 27 x 28, dot commands
    std::size_t high = 0;       // bytes above 160 (but 255)
    std::size_t word_ends = 0;  // of those, the ones before a blank or a return
    std::size_t blocks = 0;
    std::size_t escapes = 0;
};

// One byte of the head, c at i, `next` the byte after it (32 past the end).
void count_byte(std::span<const std::uint8_t> head, std::size_t i, bool line_start, Marks& found) {
    const std::uint8_t c = head[i];
    const std::uint8_t next = i + 1 < head.size() ? head[i + 1] : 32;
    if (c == soft_return && (next == 10 || next == 138)) ++found.marks;
    if (toggle_of(c) != nullptr || c == 31 || c == 159) ++found.marks;
    if (c == escape_mark && i + 2 < head.size() && head[i + 2] == escape_end) {
        ++found.marks;
        ++found.escapes;
    }
    if (line_start && c == '.' && i + 2 < head.size() &&
        is_wordstar_dot_command(next, head[i + 2])) {
        ++found.marks;
    }
    if (c >= 161 && c != 255) {
        ++found.high;
        if (next == 32 || next == soft_space || next == 13 || next == soft_return) {
            ++found.word_ends;
        }
    }
}

Marks marks_in(std::span<const std::uint8_t> head) {
    const std::uint8_t* const end = head.data() + head.size();
    Marks found;
    bool line_start = true;
    for (std::size_t i = 0; i < head.size(); ++i) {
        const std::uint8_t c = head[i];
        if (c == end_of_text) break;
        // A block is no text: its bytes (a 26 among them too) count for
        // nothing else.
        if (const std::size_t length = c == block_mark ? block_length(&head[i], end) : 0) {
            ++found.blocks;
            i += length - 1;
            continue;
        }
        count_byte(head, i, line_start, found);
        line_start = c == 10;
    }
    return found;
}

}  // namespace

ByteOrderMark byte_order_mark(std::span<const std::uint8_t> head) {
    if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        return ByteOrderMark::utf8;
    }
    if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xFE) return ByteOrderMark::utf16le;
    if (head.size() >= 2 && head[0] == 0xFE && head[1] == 0xFF) return ByteOrderMark::utf16be;
    return ByteOrderMark::none;
}

std::size_t byte_order_mark_length(ByteOrderMark mark) {
    switch (mark) {
    case ByteOrderMark::utf8: return 3;
    case ByteOrderMark::utf16le:
    case ByteOrderMark::utf16be: return 2;
    case ByteOrderMark::none: break;
    }
    return 0;
}

Recognition recognition(std::span<const std::uint8_t> head, bool whole_file) {
    if (byte_order_mark(head) != ByteOrderMark::none) return {Generation::plain_text, true};
    if (head.size() >= 2 && head[0] == block_mark && head[1] == header_count) {
        return {Generation::wordstar_5_7, true};
    }
    if (utf8_kind(head, whole_file) == Valid::utf8) return {Generation::plain_text, true};
    const Marks found = marks_in(head);
    if (found.word_ends >= 3 && found.word_ends * 4 >= found.high * 3) {
        return {Generation::wordstar_3_4, true};
    }
    if (found.blocks > 0 || found.escapes >= escapes_of_5_7)
        return {Generation::wordstar_5_7, true};
    return {found.marks > 0 ? Generation::wordstar_3_4 : Generation::plain_text, whole_file};
}

PlainEncoding plain_encoding(std::span<const std::uint8_t> head, bool whole_file) {
    switch (byte_order_mark(head)) {
    case ByteOrderMark::utf8: return PlainEncoding::utf8;
    case ByteOrderMark::utf16le: return PlainEncoding::utf16le;
    case ByteOrderMark::utf16be: return PlainEncoding::utf16be;
    case ByteOrderMark::none: break;
    }
    return utf8_kind(head, whole_file) == Valid::neither ? PlainEncoding::code_page
                                                         : PlainEncoding::utf8;
}

}  // namespace reader

Generation recognise(std::span<const std::uint8_t> head, bool whole_file) {
    return reader::recognition(head, whole_file).generation;
}

std::size_t wordstar_block_length(std::span<const std::uint8_t> bytes) {
    return reader::block_length(bytes.data(), bytes.data() + bytes.size());
}

}  // namespace korvane
