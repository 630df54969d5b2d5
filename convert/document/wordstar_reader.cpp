// The WordStar document reader: Reader holds the file's bytes in two
// buffers, tells the file's kind (format_recognition.h), chooses the
// scanner of its text once (wordstar34_scanner.h, wordstar57_scanner.h,
// plain_text_scanner.h, utf16_text_scanner.h) and stops it at every 29,
// where a WordStar 5-7 block may begin (wordstar_bytes.h). A block is read
// only when it is whole in the buffer and its two counts and two 29s
// agree; its bytes never reach the text (a 26 among them ends nothing).
// Footnotes, endnotes, annotations and comments (types 3 to 6) hold their
// text after five bytes of their own (line count, number, numbering
// flag); it is scanned like WordStar 5-7 text, and blocks inside it are
// skipped. A tab block (type 9) is a tab; a font tag (type 2) sets the
// font of the text after it; every other block is skipped whole.
// That is the damage the summary tells of a WordStar 5-7 file:
//   - a header (the file's first 128 bytes) whose counts do not agree:
//     its 128 bytes are skipped all the same;
//   - a block that the end of the file cuts off: what it holds of a note
//     is read, the rest skipped;
//   - any other 29 that frames no block: it is dropped, with up to three
//     control bytes after it (its count and type), and what follows is
//     read as text.
#include "convert/document/wordstar_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "convert/document/format_recognition.h"
#include "convert/document/plain_text_scanner.h"
#include "convert/document/utf16_text_scanner.h"
#include "convert/document/wordstar34_scanner.h"
#include "convert/document/wordstar57_scanner.h"
#include "convert/document/wordstar_bytes.h"
#include "platform/cp437.h"
#include "platform/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane {

namespace {

using namespace reader;

class Reader {
public:
    Reader(ByteSource& source, DocumentEvents& events, WantedEvents wanted,
           const UpperHalf& upper_half, ReaderBuffers* lent)
        : source_(source), events_(events), wanted_(wanted), upper_half_(upper_half) {
        // Left unset: only bytes that were read are looked at (what the
        // vector steps load past them is thrown away), so a small file
        // touches a few pages of the buffers, not all 1.2 MB of them.
        ReaderBuffers& buffers = lent != nullptr ? *lent : own_buffers_;
        for (int i = 0; i < 2; ++i) {
            if (!buffers.blocks[i]) buffers.blocks[i].reset(new std::uint8_t[capacity + slack]);
            buffers_[i] = buffers.blocks[i].get();
        }
        at_first_byte();
    }
    ~Reader() {
        // The source may still be reading into a buffer of ours.
        if (!in_flight_) return;
        try {
            source_.finish_read();
        } catch (...) {
            // The document is read; what came after it does not matter.
        }
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    ReadSummary run() {
        fill(recognition_bytes);
        const Recognition found = recognition(head(), whole_file());
        generation_ = found.generation;
        if (!found.settled && source_.can_restart()) {
            if (wordstar_5_7_further_on()) generation_ = Generation::wordstar_5_7;
            start_over();
            fill(recognition_bytes);
        }
        ReadSummary summary;
        summary.generation = generation_;
        const PlainEncoding encoding = plain_encoding(head(), whole_file());
        summary.eight_bit_text =
            generation_ == Generation::plain_text && encoding == PlainEncoding::code_page;
        if (has_header()) summary.version = buffer_[pos_ + header_version_at];
        // A byte-order mark is no text.
        pos_ += byte_order_mark_length(byte_order_mark(head()));
        read_text(encoding);
        summary.damaged_at = damaged_at_;
        summary.damaged_blocks = damaged_blocks_;
        return summary;
    }

private:
    // Two buffers: the one in hand, and the other, into which the source
    // reads the next block meanwhile. Each begins with room for the bytes
    // of the last that are still wanted (fewer than any one request).
    static constexpr std::size_t block_size = std::size_t{512} << 10;
    static constexpr std::size_t carry_room = longest_block + 64;
    static constexpr std::size_t capacity = carry_room + block_size;
    static_assert(carry_room > recognition_bytes && carry_room > header_length);

    // The text, with the scanner of its kind, chosen once.
    void read_text(PlainEncoding encoding) {
        switch (generation_) {
        case Generation::wordstar_3_4: {
            WordStar34Scanner scanner(events_, wanted_, upper_half_, false);
            return read_with(scanner);
        }
        case Generation::wordstar_5_7: {
            WordStar57Scanner scanner(events_, wanted_, upper_half_, false);
            return read_with(scanner);
        }
        case Generation::plain_text: break;
        }
        if (encoding == PlainEncoding::utf16le || encoding == PlainEncoding::utf16be) {
            Utf16TextScanner scanner(events_, wanted_, encoding == PlainEncoding::utf16le);
            return read_with(scanner);
        }
        PlainTextScanner scanner(events_, wanted_, upper_half_, encoding == PlainEncoding::utf8);
        read_with(scanner);
    }

    template <class Scanner>
    void read_with(Scanner& scanner) {
        for (;;) {
            if (pos_ == end_ && !fill(1)) break;
            pos_ += scanner.scan(buffer_ + pos_, buffer_ + end_, at_end_);
            if (scanner.ended()) break;
            if constexpr (Scanner::reads_blocks) {
                if (scanner.wants_ahead()) {
                    fill(line_window);
                    continue;
                }
                if (pos_ < end_ && buffer_[pos_] == block_mark) block(scanner);
            }
        }
        scanner.finish();
    }

    // The first bytes of the file, as far as they are in the buffer (all
    // of them at its start), and whether they are the whole file.
    std::span<const std::uint8_t> head() const {
        return {buffer_ + pos_, std::min(end_ - pos_, recognition_bytes)};
    }
    bool whole_file() const { return at_end_ && end_ - pos_ <= recognition_bytes; }

    // Whether the bytes in hand begin with the header of a WordStar 5-7
    // file (they are its first bytes): its 29 and count, and its version
    // byte after them.
    bool has_header() const {
        return generation_ == Generation::wordstar_5_7 && end_ - pos_ > header_version_at &&
               buffer_[pos_] == block_mark && buffer_[pos_ + 1] == header_count;
    }

    // Looks on through the text (up to its end-of-text byte) of a file
    // whose first bytes did not tell whether it is WordStar 5-7, for a
    // whole block or the extended characters that say so; true at the
    // first. The bytes go through the buffers as they will when the file
    // is read, so memory stays as it is.
    bool wordstar_5_7_further_on() {
        std::size_t escapes = 0;
        for (;;) {
            if (pos_ == end_ && !fill(1)) return false;
            pos_ = static_cast<std::size_t>(next_mark(buffer_ + pos_, buffer_ + end_) - buffer_);
            if (pos_ == end_) continue;
            const std::uint8_t c = buffer_[pos_];
            if (c == end_of_text) return false;
            fill(3);
            if (c == escape_mark) {
                if (end_ - pos_ >= 3 && buffer_[pos_ + 2] == escape_end) {
                    if (++escapes >= escapes_of_5_7) return true;
                    pos_ += 3;
                } else {
                    ++pos_;
                }
                continue;
            }
            if (end_ - pos_ >= 3) fill(std::size_t{count_at(buffer_ + pos_ + 1)} + 3);
            if (block_length(buffer_ + pos_, buffer_ + end_) != 0) return true;
            ++pos_;
        }
    }

    // The first byte of [p, end) that may tell something in that search:
    // 26, 27 or 29.
    static const std::uint8_t* next_mark(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__SSE2__)
        const __m128i ends = _mm_set1_epi8(static_cast<char>(end_of_text));
        const __m128i escapes = _mm_set1_epi8(static_cast<char>(escape_mark));
        const __m128i blocks = _mm_set1_epi8(static_cast<char>(block_mark));
        for (; end - p >= 16; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i hits =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, ends), _mm_cmpeq_epi8(v, escapes)),
                             _mm_cmpeq_epi8(v, blocks));
            if (const int bits = _mm_movemask_epi8(hits)) return p + __builtin_ctz(bits);
        }
#endif
        while (p < end && *p != end_of_text && *p != escape_mark && *p != block_mark) ++p;
        return p;
    }

    // Back to the file's first byte, for reading it.
    void start_over() {
        if (in_flight_) {
            in_flight_ = false;
            source_.finish_read();
        }
        source_.restart();
        at_first_byte();
    }

    // The buffers as they stand before the file's first byte is read.
    void at_first_byte() {
        current_ = 0;
        buffer_ = buffers_[0];
        pos_ = end_ = carry_room;
        offset_ = 0 - std::uint64_t{carry_room};
        at_end_ = false;
    }

    // Makes at least `want` bytes from pos_ on available, as far as the
    // source has them; false when none are left.
    bool fill(std::size_t want) {
        while (end_ - pos_ < want && !at_end_) {
            std::uint8_t* other = buffers_[1 - current_];
            if (!in_flight_) source_.start_read(other + carry_room, block_size);
            in_flight_ = false;
            const std::size_t n = source_.finish_read();
            const std::size_t tail = end_ - pos_;
            std::memcpy(other + carry_room - tail, buffer_ + pos_, tail);
            offset_ += pos_ + tail - carry_room;  // wraps like the offsets it adjusts
            pos_ = carry_room - tail;
            end_ = carry_room + n;
            current_ = 1 - current_;
            buffer_ = other;
            if (n == 0) {
                at_end_ = true;
            } else {
                source_.start_read(buffers_[1 - current_] + carry_room, block_size);
                in_flight_ = true;
            }
        }
        return end_ > pos_;
    }

    // The block at pos_, or the 29 there that frames none.
    template <class Scanner>
    void block(Scanner& scanner) {
        fill(4);
        std::size_t length = 0;
        std::size_t count = 0;
        if (end_ - pos_ >= 4) {
            count = count_at(buffer_ + pos_ + 1);
            fill(count + 3);
            length = block_length(buffer_ + pos_, buffer_ + end_);
        }
        if (length == 0) {
            damaged_block(scanner, count);
            return;
        }
        const std::uint8_t* p = buffer_ + pos_;
        const std::uint8_t type = p[3];
        if (is_note_block(type)) {
            scanner.note_place();
            note(type, p + 4, p + length - 3);
        }
        if (type == tab_block) scanner.block_tab();
        if (type == font_tag) scanner.set_font(font_of_tag(p, length));
        pos_ += length;
    }

    // A 29 at pos_ that frames no whole block, of `count` if it has one.
    template <class Scanner>
    void damaged_block(Scanner& scanner, std::size_t count) {
        const bool header = offset_ + pos_ == 0 && has_header();
        if (generation_ == Generation::wordstar_5_7) {
            if (!damaged_at_) damaged_at_ = offset_ + pos_;
            ++damaged_blocks_;
        }
        // The header is 128 bytes, whatever its counts say.
        if (header) {
            fill(header_length);
            pos_ += std::min(header_length, end_ - pos_);
            return;
        }
        // A block that the end of the file cuts off: what it holds of a
        // note is still read, the rest skipped. A 29 among text has
        // characters for its count and type, not the control bytes of a
        // block's.
        const std::uint8_t* p = buffer_ + pos_;
        if (at_end_ && count >= 4 && count + 3 > end_ - pos_ && p[3] < 32 && p[2] < 32) {
            const std::uint8_t type = p[3];
            if (is_note_block(type)) {
                scanner.note_place();
                note(type, p + 4, buffer_ + end_);
            }
            pos_ = end_;
            return;
        }
        // The count and type bytes of a broken block are control bytes
        // as often as not; they go with it. Text and line ends stay.
        ++pos_;
        fill(3);
        for (int i = 0; i < 3 && pos_ < end_ && is_stray(buffer_[pos_]); ++i) ++pos_;
    }

    // The font that the font tag at p, of `length` bytes, sets: after its
    // type, the width, the height and the typestyle, two bytes each, low
    // first (then the same of the font before).
    static Font font_of_tag(const std::uint8_t* p, std::size_t length) {
        if (length < 10 + 3) return Font::text;
        return font_of_typestyle(count_at(p + 8));
    }

    static bool is_stray(std::uint8_t c) {
        return c < 32 && c != 10 && c != 13 && c != end_of_text && c != block_mark;
    }

    // The text of a note, after its five bytes of line count, number and
    // flag; its tab blocks are tabs, its font tags set its fonts, other
    // blocks inside it (its own tag) are skipped.
    void note(std::uint8_t type, const std::uint8_t* p, const std::uint8_t* end) {
        events_.note_begin(note_kind(type));
        WordStar57Scanner scanner(events_, wanted_, upper_half_, true);
        p += std::min<std::size_t>(note_head_length, static_cast<std::size_t>(end - p));
        while (p < end) {
            p += scanner.scan(p, end, true);
            if (p == end) break;
            const std::size_t length = block_length(p, end);
            if (length != 0 && p[3] == tab_block) scanner.block_tab();
            if (length != 0 && p[3] == font_tag) scanner.set_font(font_of_tag(p, length));
            p += length != 0 ? length : 1;
        }
        scanner.finish();
        events_.note_end();
    }

    ByteSource& source_;
    DocumentEvents& events_;
    WantedEvents wanted_;
    const UpperHalf& upper_half_;
    ReaderBuffers own_buffers_;  // when none are lent
    std::uint8_t* buffers_[2] = {};
    int current_ = 0;
    std::uint8_t* buffer_ = nullptr;  // buffers_[current_]
    bool in_flight_ = false;          // the source is reading into the other buffer
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t offset_ = 0;  // of buffer_[0] in the file
    bool at_end_ = false;
    Generation generation_ = Generation::plain_text;
    std::optional<std::uint64_t> damaged_at_;
    std::uint64_t damaged_blocks_ = 0;
};

}  // namespace

ReadSummary read_document(ByteSource& source, DocumentEvents& events, WantedEvents wanted,
                          const UpperHalf& upper_half, ReaderBuffers* buffers) {
    return Reader(source, events, wanted, upper_half, buffers).run();
}

std::string name_as_text(std::string_view name) {
    std::string text;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    for (std::size_t i = 0; i < name.size();) {
        const std::uint8_t c = bytes[i];
        if (c < 128) {
            if (c < 32 || c == 127) {
                append_utf8(text, replacement_character);
            } else {
                text += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const int n = utf8_length(c);
        if (n == 0 || n > static_cast<int>(name.size() - i) || !utf8_character(bytes + i, n)) {
            append_utf8(text, cp437_to_unicode(c));
            ++i;
            continue;
        }
        if (utf8_c1_control(bytes + i, n)) {
            append_utf8(text, replacement_character);
        } else {
            text.append(name.substr(i, static_cast<std::size_t>(n)));
        }
        i += static_cast<std::size_t>(n);
    }
    return text;
}

}  // namespace korvane
