// The WordStar document reader. Two parts:
//
// - LineScanner turns the bytes of a text (the document, or one note) into
//   events, with a few bytes of state instead of any look-ahead: a 13
//   waits to swallow the 10 after it, 27 waits for its character and the
//   28 behind it, a "." in column 1 (after a hard or a soft return) waits
//   for the name of a dot command and the byte after it, which say whether
//   it starts one, spaces wait for the next character
//   (spaces at a line end are dropped), a soft hyphen waits for what ends
//   or continues its word. Runs of characters and spaces, and the
//   commonest control bytes, take a shorter way (common_bytes) to the
//   same events as the general step (wordstar_byte, plain_byte).
// - Reader holds the file's bytes in one buffer and stops the scanner at
//   every 29, where a WordStar 5-7 block may begin: a block is
//   29, count (2 bytes, low first), type, data, count again, 29, with the
//   count of bytes from its first 29 to the second copy of the count, so
//   the whole block is count + 3 bytes. A block is read only when it is
//   whole in the buffer and its two counts and two 29s agree; its bytes
//   never reach the text (a 26 among them ends nothing). Footnotes,
//   endnotes, annotations and comments (types 3 to 6) hold their text
//   after five bytes of their own (line count, number, numbering flag);
//   it is scanned like the document, and blocks inside it are skipped.
//   A tab block (type 9) is a tab; a font tag (type 2) sets the font of
//   the text after it (convert/document/font_tables.h: Symbol and Zapf Dingbats
//   text is their signs); every other block is skipped whole.
//   That is the damage the summary tells of a WordStar 5-7 file:
//     - a header (the file's first 128 bytes) whose counts do not agree:
//       its 128 bytes are skipped all the same;
//     - a block that the end of the file cuts off: what it holds of a
//       note is read, the rest skipped;
//     - any other 29 that frames no block: it is dropped, with up to three
//       control bytes after it (its count and type), and what follows is
//       read as text.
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
//   27 x 28 the character x (of the code page, below)
//   other control bytes: printer commands, dropped
// A CR alone (an overprinted line) ends the line like a hard return.
// WordStar 5 to 7 writes its extended characters as 27 x 28 and keeps the
// high bit for its line controls only: the soft return 141 with its 10
// (or 138), the 138 after a 13, the 140 after either (a line feed at the
// end of a page, where the page happened to end: no page break), and the
// soft space 160. Any other byte above 127 there, as editors that read
// and write the format put them, is a character of the code page (137
// is no tab there, 141 alone no soft return).
//
// The characters above 127 (27 x 28 with x above 127, the bytes above 127
// of WordStar 5-7 text and of plain text that is not UTF-8) are those of
// the code page the reader is given, code page 437 unless told otherwise;
// the codes below 128 of 27 x 28 are code page 437's.
// Plain text is UTF-8, where it is valid UTF-8 (each byte of a broken
// sequence then as a character of the code page), else the code page's; UTF-16 behind its
// byte-order mark (FF FE little-endian, FE FF big-endian), where a
// surrogate without its other half is U+FFFD. A byte-order mark is no
// text.
#include "convert/document/wordstar_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "convert/document/font_tables.h"
#include "platform/cp437.h"
#include "runtime/slot_record.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane {

namespace {

constexpr std::uint8_t block_mark = 29;
constexpr std::uint8_t escape_mark = 27;
constexpr std::uint8_t escape_end = 28;
constexpr std::uint8_t soft_space = 160;
constexpr std::uint8_t soft_return = 141;

enum class Mode : std::uint8_t {
    wordstar_3_4,
    wordstar_5_7,
    plain_utf8,
    plain_cp437,
    plain_utf16le,
    plain_utf16be,
};

// The dot commands of WordStar 3 to 7 by their names, in lower case (as
// WordStar takes them in either case), each list with a blank before and
// after every name; ".." is a comment too, whatever follows it.
constexpr std::string_view format_commands =
    " av aw bn bp cb cc co cp cs cv cw df dm e# ei el f# fi fm go hm hy if ix l# lh lm lq ls"
    " ma mb mt oc oj op p# pa pc pe pf pg pl pm pn po poe poo pr ps rm rp rr rv sb sr sv"
    " t1 t2 t3 t4 t5 t6 t7 t8 t9 tb tc uj ul xe xl xq xr xw xx ";
// Headers and footers: their text is the document's.
constexpr std::string_view header_commands = " he h1 h2 h3 h4 h5 fo f1 f2 f3 f4 f5 ";
constexpr std::string_view comment_commands = " ig ";
constexpr std::size_t longest_dot_command = 3;

char lower(std::uint8_t c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

// `name` (lower case, at most the longest) with a blank before it, and
// after it if `whole`: as it stands in the lists.
struct ListedName {
    std::array<char, longest_dot_command + 2> bytes{};
    std::size_t size = 0;
    ListedName(std::string_view name, bool whole) {
        bytes[size++] = ' ';
        for (const char c : name.substr(0, longest_dot_command)) bytes[size++] = c;
        if (whole) bytes[size++] = ' ';
    }
    std::string_view view() const { return {bytes.data(), size}; }
};

// The kind of the dot command named `name`, if there is one.
std::optional<DotLine> dot_command(std::string_view name) {
    const ListedName listed(name, true);
    if (format_commands.find(listed.view()) != std::string_view::npos) return DotLine::command;
    if (header_commands.find(listed.view()) != std::string_view::npos) return DotLine::header;
    if (comment_commands.find(listed.view()) != std::string_view::npos) return DotLine::comment;
    return std::nullopt;
}

// Whether some command's name begins with `name`.
bool dot_command_prefix(std::string_view name) {
    const ListedName listed(name, false);
    return format_commands.find(listed.view()) != std::string_view::npos ||
           header_commands.find(listed.view()) != std::string_view::npos ||
           comment_commands.find(listed.view()) != std::string_view::npos;
}

// Whether the two bytes after a "." begin the name of a dot command.
bool is_dot_command(std::uint8_t a, std::uint8_t b) {
    const char pair[2] = {lower(a), lower(b)};
    return dot_command_prefix(std::string_view(pair, 2));
}

// Whether `c` (the high bit masked off) may follow the name `name` of a
// dot command: the end of the line, a blank, any other control byte (a
// print control, a tab, the 29 of a block), or what begins an argument,
// a digit, a sign or a decimal point; a ruler line's own marks after
// ".rr". A letter or any other mark makes the line text: ".COM file." is
// no ".co", ". . ." no comment.
bool may_follow(std::string_view name, std::uint8_t c) {
    if (c < 32 || c == 127 || c == ' ') return true;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return true;
    return name == "rr" && (c == '!' || c == '#');
}

// The length of the UTF-8 sequence that `lead` starts (0: no lead byte).
int utf8_length(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether bytes[0..n) are one well-formed UTF-8 character (no overlong
// forms, no surrogates, nothing above U+10FFFF).
bool utf8_character(const std::uint8_t* bytes, int n) {
    if (n != utf8_length(bytes[0])) return false;
    for (int i = 1; i < n; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return false;
    }
    if (n == 3) {
        if (bytes[0] == 0xE0 && bytes[1] < 0xA0) return false;
        if (bytes[0] == 0xED && bytes[1] >= 0xA0) return false;
    }
    if (n == 4) {
        if (bytes[0] == 0xF0 && bytes[1] < 0x90) return false;
        if (bytes[0] == 0xF4 && bytes[1] >= 0x90) return false;
    }
    return true;
}

// Whether bytes[0..n), one well-formed UTF-8 character, is a C1 control
// (U+0080 to U+009F): a control character like those below 32.
bool c1_control(const std::uint8_t* bytes, int n) {
    return n == 2 && bytes[0] == 0xC2 && bytes[1] < 0xA0;
}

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

bool is_toggle(std::uint8_t low) {
    return low == 2 || low == 4 || low == 19 || low == 20 || low == 22 || low == 24 || low == 25;
}

std::uint16_t count_at(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The length of the block at p (count + 3), if the bytes [p, end) hold a
// whole block there; 0 if they do not.
std::size_t block_length(const std::uint8_t* p, const std::uint8_t* end) {
    const auto available = static_cast<std::size_t>(end - p);
    if (available < 7 || p[0] != block_mark) return 0;
    const std::size_t count = count_at(p + 1);
    if (count < 4 || count + 3 > available) return 0;
    if (p[count + 2] != block_mark || count_at(p + count) != count) return 0;
    return count + 3;
}

// The count of the header, the block that begins a WordStar 5-7 file.
constexpr std::uint8_t header_count = 125;

enum class ByteOrderMark : std::uint8_t { none, utf8, utf16le, utf16be };

ByteOrderMark byte_order_mark(std::span<const std::uint8_t> head) {
    if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        return ByteOrderMark::utf8;
    }
    if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xFE) return ByteOrderMark::utf16le;
    if (head.size() >= 2 && head[0] == 0xFE && head[1] == 0xFF) return ByteOrderMark::utf16be;
    return ByteOrderMark::none;
}

// A WordStar 5-7 file that has lost its header is told by one whole block
// or by this many extended characters (27 x 28), which WordStar 3.4 and 4
// write too: so only without their high-bit word ends.
constexpr std::size_t escapes_of_5_7 = 2;

// What the first bytes say of a file's kind, and whether the rest could
// still make it WordStar 5-7: not after a byte-order mark, a header, the
// evidence of WordStar 5-7, the word ends of 3 and 4 or UTF-8 of several
// bytes, nor when the head is the whole file.
struct Recognition {
    Generation generation = Generation::plain_text;
    bool settled = true;
};

Recognition recognition(std::span<const std::uint8_t> head, bool whole_file) {
    if (byte_order_mark(head) != ByteOrderMark::none) return {Generation::plain_text, true};
    if (head.size() >= 2 && head[0] == block_mark && head[1] == header_count) {
        return {Generation::wordstar_5_7, true};
    }
    const Valid valid = utf8_kind(head, whole_file);
    if (valid == Valid::utf8) return {Generation::plain_text, true};
    const std::uint8_t* const end = head.data() + head.size();
    std::size_t marks = 0;
    std::size_t high = 0;
    std::size_t word_ends = 0;
    std::size_t blocks = 0;
    std::size_t escapes = 0;
    bool line_start = true;
    for (std::size_t i = 0; i < head.size(); ++i) {
        const std::uint8_t c = head[i];
        const std::uint8_t next = i + 1 < head.size() ? head[i + 1] : 32;
        if (c == end_of_text) break;
        // A block is no text: its bytes (a 26 among them too) count for
        // nothing else.
        if (const std::size_t length = c == block_mark ? block_length(&head[i], end) : 0) {
            ++blocks;
            i += length - 1;
            continue;
        }
        if (c == soft_return && (next == 10 || next == 138)) ++marks;
        if (is_toggle(c) || c == 31 || c == 159) ++marks;
        if (c == escape_mark && i + 2 < head.size() && head[i + 2] == escape_end) {
            ++marks;
            ++escapes;
        }
        if (line_start && c == '.' && i + 2 < head.size() && is_dot_command(next, head[i + 2])) {
            ++marks;
        }
        if (c >= 161 && c != 255) {
            ++high;
            if (next == 32 || next == soft_space || next == 13 || next == soft_return) ++word_ends;
        }
        line_start = c == 10;
    }
    if (word_ends >= 3 && word_ends * 4 >= high * 3) return {Generation::wordstar_3_4, true};
    if (blocks > 0 || escapes >= escapes_of_5_7) return {Generation::wordstar_5_7, true};
    return {marks > 0 ? Generation::wordstar_3_4 : Generation::plain_text, whole_file};
}

}  // namespace

Generation recognise(std::span<const std::uint8_t> head, bool whole_file) {
    return recognition(head, whole_file).generation;
}

std::size_t wordstar_block_length(std::span<const std::uint8_t> bytes) {
    return block_length(bytes.data(), bytes.data() + bytes.size());
}

namespace {

// Which of the 64 bytes from p on are characters (with the high bit masked
// off by `mask`, codes 33 to 126) or spaces (32): bit i for p[i].
std::uint64_t text_bits(const std::uint8_t* p, std::uint8_t mask) {
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128i masks = _mm_set1_epi8(static_cast<char>(mask));
    const __m128i first = _mm_set1_epi8(33);
    const __m128i range = _mm_set1_epi8(93);
    const __m128i spaces = _mm_set1_epi8(32);
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i from_first = _mm_sub_epi8(_mm_and_si128(v, masks), first);
        const __m128i is_char = _mm_cmpeq_epi8(_mm_min_epu8(from_first, range), from_first);
        const __m128i is_space = _mm_cmpeq_epi8(v, spaces);
        bits |= static_cast<std::uint64_t>(
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is_char, is_space))))
                << (16 * k);
    }
#else
    for (int i = 0; i < 64; ++i) {
        const std::uint8_t c = p[i];
        const bool text = c == 32 || static_cast<std::uint8_t>((c & mask) - 33) < 94;
        bits |= static_cast<std::uint64_t>(text) << i;
    }
#endif
    return bits;
}

// Bytes with `mask` applied (255: as they are). Reads and writes whole
// vectors of 16: up to 15 bytes past the end of either side must be there
// (the file's buffers and the text run keep `slack` bytes for that; the
// few bytes of one character go another way, put_character).
constexpr std::size_t slack = 16;

void copy_masked(std::uint8_t* out, const std::uint8_t* p, std::size_t n, std::uint8_t mask) {
#if defined(__SSE2__)
    const __m128i masks = _mm_set1_epi8(static_cast<char>(mask));
    for (std::size_t i = 0; i < n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(v, masks));
    }
#else
    for (std::size_t i = 0; i < n; ++i) out[i] = p[i] & mask;
#endif
}

// How far ahead the reader looks for the end of a line: further than any
// line WordStar writes, with its print controls and font blocks.
constexpr std::size_t line_window = 4096;

class LineScanner {
public:
    LineScanner(DocumentEvents& events, WantedEvents wanted, const UpperHalf& upper_half, Mode mode,
                bool in_note)
        : events_(events),
          wanted_(wanted),
          upper_half_(&upper_half),
          mode_(mode),
          wordstar_(mode == Mode::wordstar_3_4 || mode == Mode::wordstar_5_7),
          utf16_(mode == Mode::plain_utf16le || mode == Mode::plain_utf16be),
          in_note_(in_note) {}

    // Scans bytes [p, end) and returns how many it took: all of them, or
    // those before a 29 (left for the caller) or up to an end-of-text byte
    // (taken; ended() then says so), or those before a soft space whose
    // line must be seen to its end first (wants_ahead() then says so: the
    // caller calls again with `line_window` bytes from there on, or with
    // all there are). `final`: no bytes come after `end`.
    std::size_t scan(const std::uint8_t* p, const std::uint8_t* end, bool final) {
        const std::uint8_t* const start = p;
        // The bytes may have moved since the last call.
        window_ = nullptr;
        wants_ahead_ = false;
        while (p < end) {
            if (plain_state()) p = common_bytes(p, end, final);
            if (wants_ahead_ || p == end) break;
            const std::uint8_t c = *p;
            // A block may stand where an extended character lacks its 28.
            if (c == block_mark && wordstar_ && escape_ != 1) {
                escape_ = 0;
                // A block after the name of a dot command ends the name.
                if (dot_ == Dot::head) decide_dot(block_mark);
                break;
            }
            if (c == soft_space && !settle_line_ending(p, end, final)) {
                wants_ahead_ = true;
                break;
            }
            ++p;
            if (wordstar_) {
                wordstar_byte(c);
            } else if (utf16_) {
                utf16_byte(c);
            } else {
                plain_byte(c);
            }
            if (ended_) break;
        }
        return static_cast<std::size_t>(p - start);
    }

    bool ended() const { return ended_; }
    bool wants_ahead() const { return wants_ahead_; }

    // A tab that a WordStar 5-7 block stands for.
    void block_tab() {
        settle_soft_return();
        tab();
    }

    // The font of the text from here on, as a font tag sets it.
    void set_font(Font font) { font_ = font; }

    // A note's reference stands here: the text before it, and the spaces,
    // go first.
    void note_place() {
        settle_soft_return();
        if (dot_ == Dot::line) return;
        put_spaces(held_blanks());
        pending_spaces_ = 0;
        pending_soft_ = 0;
        soft_hyphen_ = false;
        line_has_text_ = true;
        line_start_ = false;
        joined_ = false;
        flush();
    }

    // The end of the text: whatever waits is settled.
    void finish() {
        escape_ = 0;
        settle_soft_return();
        if (dot_ == Dot::head) decide_dot(13);
        settle_backslash();
        if (utf8_have_ > 0) flush_partial_utf8();
        if (utf16_have_ > 0 || high_surrogate_ != 0) {
            utf16_have_ = 0;
            high_surrogate_ = 0;
            character(replacement_character);
        }
        if (soft_hyphen_) {
            final_hyphen();
            soft_hyphen_ = false;
        }
        flush();
    }

private:
    static constexpr std::size_t run_room = 16384;

    // ---- the common bytes, without the general step

    // Nothing waits that a byte could complete: no CR, soft return,
    // extended character, dot-command head or UTF-8 character; and the
    // bytes are ASCII where they are characters (not UTF-16, not in a font
    // of signs).
    bool plain_state() const {
        return escape_ == 0 && !after_cr_ && dot_ != Dot::head && utf8_have_ == 0 &&
               !header_line_ && !soft_return_held_ && !utf16_ && font_ == Font::text;
    }

    // How many bytes from p on are characters or spaces, in a row. The
    // bytes are looked at 64 at a time, and the last 64 are remembered:
    // the next run usually starts among them, after one byte of another
    // kind.
    std::size_t text_span(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t mask) {
        const std::uint8_t* q = p;
        for (;;) {
            if (window_ != nullptr && q >= window_ && q < window_ + 64) {
                const auto offset = static_cast<unsigned>(q - window_);
                const std::uint64_t other = ~window_bits_ >> offset;
                if (other != 0) {
                    return static_cast<std::size_t>(q - p) +
                           static_cast<std::size_t>(__builtin_ctzll(other));
                }
                q = window_ + 64;
                continue;
            }
            if (end - q < 64) break;
            window_ = q;
            window_bits_ = text_bits(q, mask);
        }
        while (q < end && (*q == 32 || static_cast<std::uint8_t>((*q & mask) - 33) < 94)) ++q;
        return static_cast<std::size_t>(q - p);
    }

    // Takes the characters (a WordStar 3 or 4 document's with their high
    // bits), spaces and soft spaces from p on, and returns where the first
    // other byte is. The same as the general step for each of them.
    const std::uint8_t* common_bytes(const std::uint8_t* p, const std::uint8_t* end, bool final) {
        const std::uint8_t mask = mode_ == Mode::wordstar_3_4 ? 127 : 255;
        auto is_char = [mask](std::uint8_t c) {
            return static_cast<std::uint8_t>((c & mask) - 33) < 94;
        };
        while (p < end) {
            const std::uint8_t c = *p;
            if (is_char(c)) {
                if ((c & mask) == '.' && line_start_) return p;
                visible_prefix();
                // Characters and the spaces between them in one go; spaces
                // after the last character wait as usual.
                std::size_t n = text_span(p, end, mask);
                const std::uint8_t* q = p + n;
                while (q[-1] == 32) --q;
                pending_spaces_ = static_cast<std::size_t>(p + n - q);
                put_masked(p, static_cast<std::size_t>(q - p), mask);
                hyphen_last_ = (q[-1] & mask) == '-';
                p += n;
                continue;
            }
            if (c == 32) {
                line_start_ = false;
                space();
                ++p;
                continue;
            }
            if (!wordstar_) return p;
            // The commonest control bytes of a document, as wordstar_byte
            // takes them, without its way through every other case.
            switch (c) {
            case soft_space:
                if (!settle_line_ending(p, end, final)) {
                    wants_ahead_ = true;
                    return p;
                }
                line_start_ = false;
                soft_blank();
                ++p;
                continue;
            case 13:
            case soft_return:
                if (p + 1 == end || (p[1] != 10 && p[1] != 138)) return p;
                line_start_ = false;
                line_end(c == 13 ? LineEnd::hard : LineEnd::soft);
                p += 2;
                continue;
            default: break;
            }
            const Style* style = toggle_of(code_of(c));
            if (style == nullptr) return p;
            line_start_ = false;
            toggle(*style);
            ++p;
        }
        return p;
    }

    // The control or the ASCII character that byte `c` stands for: in
    // WordStar 3 and 4 the byte without its high bit; in 5 to 7 a soft
    // space (160) is a space and a soft return (141) the 13 of a return,
    // and any other byte above 127 is a character of its own, none of
    // those (it stands for itself).
    std::uint8_t code_of(std::uint8_t c) const {
        if (mode_ == Mode::wordstar_3_4) return c & 127;
        if (c == soft_space) return 32;
        if (c == soft_return) return 13;
        return c;
    }

    // A character code of the document in the font it is set in, the
    // text font's upper half in the code page the reader was given.
    char32_t glyph(std::uint8_t code) const {
        if (font_ != Font::text) return font_character(font_, code);
        return code >= 128 ? upper(code) : cp437_to_unicode(code);
    }

    char32_t upper(std::uint8_t code) const { return (*upper_half_)[code - 128]; }

    static const Style* toggle_of(std::uint8_t c) {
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

    // ---- WordStar bytes

    void wordstar_byte(std::uint8_t c) {
        if (escape_ == 1) {
            escape_ = 2;
            character(glyph(c));
            return;
        }
        if (escape_ == 2) {
            escape_ = 0;
            if (c == escape_end) return;
        }
        if (soft_return_held_) {
            if (c == 10 || c == 138 || c == 140) {
                soft_return_held_ = false;
                after_cr_ = true;
                line_end(LineEnd::soft);
            } else {
                settle_soft_return();
            }
        }
        if (after_cr_) {
            after_cr_ = false;
            // WordStar 5-7 marks the line feed of the last line of a page,
            // where the page happened to end, as 140: no page break.
            if (c == 10 || c == 138 || (c == 140 && mode_ == Mode::wordstar_5_7)) return;
        }
        if (dot_ == Dot::head && dot_head_byte(c)) return;
        if (header_line_ && header_mark(c)) return;
        // Only a "." in the very first column starts a dot command.
        const bool first_column = line_start_;
        line_start_ = false;
        switch (c) {
        case soft_space: soft_blank(); return;
        case soft_return:
            // In WordStar 5-7 only with its line feed: the next byte tells.
            if (mode_ == Mode::wordstar_5_7) {
                soft_return_held_ = true;
                held_glyph_ = glyph(c);
                return;
            }
            after_cr_ = true;
            line_end(LineEnd::soft);
            return;
        default: break;
        }
        if (c >= 128 && mode_ == Mode::wordstar_5_7) {
            character(glyph(c));
            return;
        }
        const std::uint8_t low = c & 127;
        if (low >= 32 && low < 127) {
            if (low == 32) {
                space();
            } else if (low == '.' && first_column && dot_ == Dot::none) {
                dot_ = Dot::head;
                dot_have_ = 0;
            } else if (font_ == Font::text) {
                ascii(static_cast<char>(low));
            } else {
                character(glyph(low));
            }
            return;
        }
        if (line_control(low)) return;
        switch (low) {
        case 15: character(0xA0); return;
        case 30:
        case 31: soft_hyphen_ = true; return;
        case escape_mark: escape_ = 1; return;
        default: break;
        }
        if (const Style* style = toggle_of(low)) {
            toggle(*style);
            return;
        }
        if (c == end_of_text && !in_note_) ended_ = true;
        // Every other control byte is a printer command.
    }

    // The controls that WordStar and plain text read alike: the hard line
    // ends, the tab and the form feed. True when `c` was one of them.
    bool line_control(std::uint8_t c) {
        switch (c) {
        case 13:
            after_cr_ = true;
            line_end(LineEnd::hard);
            return true;
        case 10: line_end(LineEnd::hard); return true;
        case 9: tab(); return true;
        case 12: page_break(); return true;
        default: return false;
        }
    }

    // ---- plain text bytes

    void plain_byte(std::uint8_t c) {
        if (utf8_have_ > 0) {
            if ((c & 0xC0) == 0x80) {
                utf8_[utf8_have_++] = c;
                if (utf8_have_ < utf8_need_) return;
                if (utf8_character(utf8_.data(), utf8_need_)) {
                    utf8_have_ = 0;
                    // Dropped like the control bytes below.
                    if (c1_control(utf8_.data(), utf8_need_)) return;
                    visible_prefix();
                    put_character(utf8_.data(), static_cast<std::size_t>(utf8_need_));
                    return;
                }
                flush_partial_utf8();
                return;
            }
            flush_partial_utf8();
        }
        if (c < 128) {
            plain_code(c);
            return;
        }
        after_cr_ = false;
        if (mode_ == Mode::plain_utf8 && utf8_length(c) != 0) {
            utf8_[0] = c;
            utf8_have_ = 1;
            utf8_need_ = utf8_length(c);
            return;
        }
        character(upper(c));
    }

    // A WordStar 5-7 141 that no line feed followed: its character.
    void settle_soft_return() {
        if (!soft_return_held_) return;
        soft_return_held_ = false;
        character(held_glyph_);
    }

    // ---- UTF-16 plain text

    // A byte of a UTF-16 code unit: the unit is whole with the second, a
    // character with the unit (or, for a high surrogate, the low one after
    // it).
    void utf16_byte(std::uint8_t c) {
        if (utf16_have_ == 0) {
            utf16_first_ = c;
            utf16_have_ = 1;
            return;
        }
        utf16_have_ = 0;
        const auto unit = static_cast<char32_t>(
            mode_ == Mode::plain_utf16le ? utf16_first_ | (c << 8) : (utf16_first_ << 8) | c);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high_surrogate_ != 0) {
            const char32_t first = high_surrogate_;
            high_surrogate_ = 0;
            if (low) {
                plain_code(0x10000 + ((first - 0xD800) << 10) + (unit - 0xDC00));
                return;
            }
            plain_code(replacement_character);
        }
        if (high) {
            high_surrogate_ = unit;
        } else {
            plain_code(low ? replacement_character : unit);
        }
    }

    // A character of plain text given by its code: controls as plain text
    // reads them (C1 controls dropped like the others), the rest as text.
    void plain_code(char32_t c) {
        if (after_cr_) {
            after_cr_ = false;
            if (c == 10) return;
        }
        if (c >= 128) {
            if (c >= 0xA0) character(c);
            return;
        }
        if (c >= 32 && c < 127) {
            if (c == 32) {
                space();
            } else {
                ascii(static_cast<char>(c));
            }
            return;
        }
        if (line_control(static_cast<std::uint8_t>(c))) return;
        if (c == end_of_text) ended_ = true;
    }

    // Bytes that began a UTF-8 character and did not finish it (each above
    // 127): each is a character of the code page.
    void flush_partial_utf8() {
        const int have = utf8_have_;
        utf8_have_ = 0;
        for (int i = 0; i < have; ++i) character(upper(utf8_[i]));
    }

    // ---- dot commands

    // A byte after a "." in column 1: held while it goes on the name of a
    // dot command (true); otherwise the line is decided, and the byte is
    // left to be read in the line it has decided on (false).
    bool dot_head_byte(std::uint8_t c) {
        const std::uint8_t low = code_of(c);
        if (dot_have_ == 0 && low == '.') {
            start_dot_line(DotLine::comment, {});
            return true;
        }
        if (dot_have_ < longest_dot_command) {
            const char next = lower(low);
            const bool name_character =
                (next >= 'a' && next <= 'z') || (next >= '0' && next <= '9') || next == '#';
            dot_name_[dot_have_] = next;
            if (name_character && dot_command_prefix({dot_name_.data(), dot_have_ + 1})) {
                dot_head_[dot_have_++] = c;
                return true;
            }
        }
        decide_dot(low);
        return false;
    }

    // The name held after a "." has met `follower` (the high bit masked
    // off): a dot command if it is one in its form, else text after all.
    void decide_dot(std::uint8_t follower) {
        const std::string_view name(dot_name_.data(), dot_have_);
        const std::optional<DotLine> kind = dot_command(name);
        if (!kind || !may_follow(name, follower)) {
            settle_dot_head();
            return;
        }
        dot_have_ = 0;
        if (name == "pa") {
            release_join();
            flush();
            events_.page_break();
        }
        start_dot_line(*kind, name);
    }

    // A dot line starts. WordStar reads a dot command in any line, also in
    // the middle of a paragraph, which goes on after it: the line after it
    // is read as the one after the line before it.
    void start_dot_line(DotLine kind, std::string_view name) {
        release_join();
        flush();
        dot_ = Dot::line;
        dot_leading_ = true;
        dot_separated_ = false;
        header_line_ = kind == DotLine::header;
        dot_after_soft_ = after_soft_;
        events_.dot_line(kind, name);
    }

    // The join of a soft return that the reader holds for the next
    // character goes to the writer, before a dot line, as the soft line
    // end it was: what the writer makes of the dot line (leaves it out,
    // or a paragraph of its own) decides what the join becomes.
    void release_join() {
        if (!joined_) return;
        flush();
        events_.line_end(join_ > 0 ? LineEnd::soft : LineEnd::soft_in_word);
        joined_ = false;
        join_ = 0;
        pending_spaces_ = 0;
    }

    // In the text of a header or footer, "#" stands for the page number,
    // which has no place here unless running lines are wanted, and "\#"
    // for a "#". True when `c` (after a "\" held, if it was one) was taken.
    bool header_mark(std::uint8_t c) {
        const std::uint8_t low = code_of(c);
        if (backslash_) {
            backslash_ = false;
            if (low == '#') {
                ascii('#');
                return true;
            }
            ascii('\\');
        }
        if (low == '\\') {
            backslash_ = true;
            return true;
        }
        if (low != '#') return false;
        if (wanted_.running_lines) {
            visible_prefix();
            hyphen_last_ = false;
            flush();
            events_.page_number();
        }
        return true;
    }

    // A blank before the text of a dot line goes, but in a header or footer
    // line read as a running line: there only the one that ends the
    // command's name does, and the rest place the text on the page.
    bool leading_blank_dropped() {
        if (!dot_leading_) return false;
        if (!header_line_ || !wanted_.running_lines || !dot_separated_) {
            dot_separated_ = true;
            return true;
        }
        return false;
    }

    void settle_backslash() {
        if (!backslash_) return;
        backslash_ = false;
        ascii('\\');
    }

    // A "." in column 1 that starts no dot command: it and the bytes held
    // after it are text.
    void settle_dot_head() {
        if (dot_ != Dot::head) return;
        dot_ = Dot::none;
        ascii('.');
        const std::size_t have = dot_have_;
        dot_have_ = 0;
        for (std::size_t i = 0; i < have; ++i) wordstar_byte(dot_head_[i]);
    }

    // ---- characters, spaces and line ends

    void space() {
        if (dot_ == Dot::line ? leading_blank_dropped() : after_soft_ && !line_has_text_) return;
        ++pending_spaces_;
    }

    // A soft space: held, like a space, as a count of its own.
    void soft_blank() {
        if (dot_ == Dot::line ? leading_blank_dropped() : after_soft_ && !line_has_text_) return;
        ++pending_soft_;
    }

    // How many spaces the blanks held before a character make. WordStar
    // shows a soft space as a space, and so it is one, but between two
    // words of a line that a soft return ends: there the writers join the
    // lines of a paragraph, and the soft spaces that justified the line on
    // the page go; the run is one space, or the spaces it holds.
    std::size_t held_blanks() const {
        if (pending_soft_ == 0) return pending_spaces_;
        if (line_has_text_ && line_ending_ == Ending::soft && dot_ != Dot::line) {
            return std::max<std::size_t>(pending_spaces_, 1);
        }
        return pending_spaces_ + pending_soft_;
    }

    // Before a soft space at `p`: the ending of its line, where it matters
    // (between two words, in a line that is not a dot line) and is not
    // known yet, from the bytes up to the line end. False when they are
    // not all here yet: up to `line_window` bytes are looked at, and a
    // line that does not end within them is taken as one a hard return
    // ends, whatever the pieces the bytes come in.
    bool settle_line_ending(const std::uint8_t* p, const std::uint8_t* end, bool final) {
        if (!wordstar_ || escape_ == 1 || line_ending_ != Ending::unknown || dot_ == Dot::line ||
            (!line_has_text_ && dot_ != Dot::head)) {
            return true;
        }
        const bool whole_window = static_cast<std::size_t>(end - p) >= line_window;
        const std::uint8_t* const limit = whole_window ? p + line_window : end;
        line_ending_ = Ending::hard;
        // The bytes that may end a line or hide one's end.
        static constexpr auto stops = [] {
            std::array<bool, 256> table{};
            for (const int c : {10, 13, 26, 27, 29, 138, 141, 155}) table[c] = true;
            return table;
        }();
        for (const std::uint8_t* q = p; q < limit;) {
            if (!stops[*q]) {
                ++q;
                continue;
            }
            const std::uint8_t c = *q;
            if (c == soft_return) {
                line_ending_ = Ending::soft;
                return true;
            }
            // In WordStar 5-7 a byte above 127 here (but 141) is a character.
            const std::uint8_t low = mode_ == Mode::wordstar_3_4 ? c & 127 : c;
            if (low == 13 || low == 10 || (c == end_of_text && !in_note_)) return true;
            if (low == escape_mark) {
                // Its character, whatever byte it is.
                q += 2;
            } else if (c == block_mark) {
                const std::size_t length = block_length(q, limit);
                // A block that runs past the bytes looked at hides where
                // the line ends.
                if (length == 0 && limit - q >= 3 && q + count_at(q + 1) + 3 > limit) break;
                q += length != 0 ? length : 1;
            } else {
                ++q;
            }
        }
        if (whole_window || final) return true;
        line_ending_ = Ending::unknown;
        return false;
    }

    // What stands before a character: the blanks held for it.
    void visible_prefix() {
        if (dot_ == Dot::line) dot_leading_ = false;
        put_spaces(held_blanks());
        pending_spaces_ = 0;
        pending_soft_ = 0;
        soft_hyphen_ = false;
        line_has_text_ = true;
        line_start_ = false;
        joined_ = false;
    }

    void ascii(char c) {
        visible_prefix();
        hyphen_last_ = c == '-';
        put(c);
    }

    void character(char32_t c) {
        // An extended character that is a blank (code 0 or 32) is a space
        // like any other.
        if (c == U' ') {
            space();
            return;
        }
        visible_prefix();
        hyphen_last_ = false;
        char bytes[4] = {};
        put_character(reinterpret_cast<const std::uint8_t*>(bytes), encode_utf8(c, bytes));
    }

    void tab() {
        if (after_soft_ && !line_has_text_) return;
        if (dot_ == Dot::line) {
            settle_backslash();
            space();
            return;
        }
        visible_prefix();
        hyphen_last_ = false;
        flush();
        events_.tab();
    }

    void toggle(Style style) {
        if (dot_ == Dot::line || !wanted_.styles) return;
        const auto bit = static_cast<std::uint8_t>(1u << static_cast<int>(style));
        styles_ ^= bit;
        flush();
        events_.style(style, (styles_ & bit) != 0);
    }

    void page_break() {
        if (dot_ == Dot::line) return;
        // A join across a page break joins nothing (a note has no pages:
        // there the break is nothing and the join stands).
        if (!in_note_) {
            pending_spaces_ = 0;
            pending_soft_ = 0;
            join_ = 0;
            joined_ = false;
        }
        flush();
        events_.page_break();
    }

    void line_end(LineEnd end) {
        if (dot_ == Dot::head) decide_dot(13);
        const bool in_word =
            soft_hyphen_ || (hyphen_last_ && pending_spaces_ == 0 && pending_soft_ == 0);
        if (end == LineEnd::soft && !wanted_.soft_line_ends && dot_ != Dot::line) {
            // The join a writer would make: one space before the next
            // character, if this line had any and the word does not go on
            // (a line with nothing on it leaves the join as it was).
            if (line_has_text_) join_ = in_word ? 0 : 1;
            pending_spaces_ = join_;
            pending_soft_ = 0;
            line_ending_ = Ending::unknown;
            soft_hyphen_ = false;
            hyphen_last_ = false;
            after_soft_ = true;
            line_start_ = true;
            line_has_text_ = false;
            joined_ = true;
            return;
        }
        // A hard return on a line that nothing but a join has reached (not
        // even a soft hyphen): the writer hears of the join after all, as
        // the soft line end it was, before the hard one.
        if (end == LineEnd::hard && !soft_hyphen_ && joined_ && !line_has_text_ &&
            dot_ != Dot::line) {
            flush();
            events_.line_end(join_ > 0 ? LineEnd::soft : LineEnd::soft_in_word);
        }
        pending_spaces_ = 0;
        pending_soft_ = 0;
        if (dot_ == Dot::line) {
            settle_backslash();
            flush();
            dot_ = Dot::none;
            header_line_ = false;
            soft_hyphen_ = false;
            join_ = 0;
            joined_ = false;
            events_.line_end(LineEnd::hard);
            start_line(dot_after_soft_);
            return;
        }
        if (end == LineEnd::soft) {
            if (in_word) end = LineEnd::soft_in_word;
        } else if (soft_hyphen_) {
            final_hyphen();
        }
        join_ = 0;
        joined_ = false;
        soft_hyphen_ = false;
        flush();
        events_.line_end(end);
        start_line(end != LineEnd::hard);
    }

    // A soft hyphen before a hard return or the end of the text shows as
    // "-", after the join that brought it to its line, if one did.
    void final_hyphen() {
        if (joined_ && !line_has_text_ && dot_ != Dot::line) put_spaces(join_);
        put('-');
    }

    void start_line(bool after_soft) {
        hyphen_last_ = false;
        after_soft_ = after_soft;
        line_ending_ = Ending::unknown;
        // WordStar reads a "." in column 1 as a dot command after a soft
        // return too.
        line_start_ = true;
        line_has_text_ = false;
    }

    void put(char c) {
        if (run_size_ == run_room) flush();
        run_[run_size_++] = c;
    }

    void put_spaces(std::size_t count) {
        if (count <= 4 && run_size_ + 4 <= run_room) {
            for (std::size_t i = 0; i < count; ++i) run_[run_size_ + i] = ' ';
            run_size_ += count;
            return;
        }
        while (count > 0) {
            if (run_size_ == run_room) flush();
            const std::size_t n = std::min(count, run_room - run_size_);
            std::memset(run_.data() + run_size_, ' ', n);
            run_size_ += n;
            count -= n;
        }
    }

    // The 1 to 4 bytes of one UTF-8 character, from a source of at least
    // 4: never split between two runs, so that each run is whole UTF-8.
    void put_character(const std::uint8_t* bytes, std::size_t count) {
        if (run_room - run_size_ < count) flush();
        std::memcpy(run_.data() + run_size_, bytes, 4);
        run_size_ += count;
    }

    // Bytes with `mask` applied (255: as they are), from a source that has
    // the 15 bytes after them (see copy_masked). They may be split between
    // two runs: only ASCII comes this way.
    void put_masked(const std::uint8_t* p, std::size_t count, std::uint8_t mask) {
        while (count > 0) {
            if (run_size_ == run_room) flush();
            const std::size_t n = std::min(count, run_room - run_size_);
            copy_masked(reinterpret_cast<std::uint8_t*>(run_.data() + run_size_), p, n, mask);
            run_size_ += n;
            p += n;
            count -= n;
        }
    }

    void flush() {
        if (run_size_ == 0) return;
        events_.text({run_.data(), run_size_});
        run_size_ = 0;
    }

    enum class Dot : std::uint8_t { none, head, line };

    DocumentEvents& events_;
    WantedEvents wanted_;
    const UpperHalf* upper_half_;
    Mode mode_;
    bool wordstar_;  // WordStar 3-4 or 5-7
    bool utf16_;     // UTF-16 plain text
    bool in_note_;
    bool ended_ = false;
    // The 64 bytes last looked at by text_span, and which are text.
    const std::uint8_t* window_ = nullptr;
    std::uint64_t window_bits_ = 0;

    // The characters since the last event, given as one text run.
    std::array<char, run_room + slack> run_;
    std::size_t run_size_ = 0;

    std::uint8_t escape_ = 0;  // 1: after 27; 2: after its character
    bool after_cr_ = false;
    bool line_start_ = true;
    bool after_soft_ = false;
    bool line_has_text_ = false;
    std::size_t pending_spaces_ = 0;
    std::size_t pending_soft_ = 0;  // soft spaces held, apart from the spaces
    // How the line being read ends, once a soft space has made it matter.
    enum class Ending : std::uint8_t { unknown, hard, soft };
    Ending line_ending_ = Ending::unknown;
    bool wants_ahead_ = false;
    bool soft_hyphen_ = false;
    bool hyphen_last_ = false;  // the last character was "-"
    bool joined_ = false;       // a soft return joined, nothing on the line since
    std::size_t join_ = 0;      // the spaces of the join since the last hard return
    std::uint8_t styles_ = 0;

    Dot dot_ = Dot::none;
    bool dot_leading_ = false;
    bool header_line_ = false;    // the dot line is a header's or a footer's
    bool dot_separated_ = false;  // the blank after the command's name was dropped
    bool backslash_ = false;      // a "\" in a header line, held
    // The bytes held after a "." in column 1, and their names in lower case.
    std::array<std::uint8_t, longest_dot_command> dot_head_{};
    std::array<char, longest_dot_command> dot_name_{};
    std::size_t dot_have_ = 0;
    bool dot_after_soft_ = false;  // the dot line came after a soft return

    std::array<std::uint8_t, 4> utf8_{};  // a UTF-8 character begun
    int utf8_have_ = 0;
    int utf8_need_ = 0;

    std::uint8_t utf16_first_ = 0;  // the first byte of a UTF-16 code unit
    int utf16_have_ = 0;
    char32_t high_surrogate_ = 0;  // waiting for its low surrogate

    bool soft_return_held_ = false;  // a WordStar 5-7 141, waiting for its line feed
    char32_t held_glyph_ = 0;        // the character it is without one
    Font font_ = Font::text;
};

NoteKind note_kind(std::uint8_t type) {
    switch (type) {
    case 3: return NoteKind::footnote;
    case 4: return NoteKind::endnote;
    case 5: return NoteKind::annotation;
    default: return NoteKind::comment;
    }
}

constexpr std::size_t longest_block = 0xFFFF + 3;
constexpr std::uint8_t font_tag = 2;
constexpr std::uint8_t tab_block = 9;
constexpr std::size_t header_length = 128;
constexpr std::size_t header_version_at = 4;  // after 29, the count and the type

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
        buffer_ = buffers_[0];
        pos_ = end_ = carry_room;
        offset_ = 0 - std::uint64_t{carry_room};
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
        const Mode mode = text_mode();
        summary.eight_bit_text = mode == Mode::plain_cp437;
        if (has_header()) summary.version = buffer_[pos_ + header_version_at];
        // A byte-order mark is no text.
        switch (byte_order_mark(head())) {
        case ByteOrderMark::utf8: pos_ += 3; break;
        case ByteOrderMark::utf16le:
        case ByteOrderMark::utf16be: pos_ += 2; break;
        case ByteOrderMark::none: break;
        }
        LineScanner scanner(events_, wanted_, upper_half_, mode, false);
        for (;;) {
            if (pos_ == end_ && !fill(1)) break;
            pos_ += scanner.scan(buffer_ + pos_, buffer_ + end_, at_end_);
            if (scanner.ended()) break;
            if (scanner.wants_ahead()) {
                fill(line_window);
                continue;
            }
            if (pos_ < end_ && buffer_[pos_] == block_mark) block(scanner);
        }
        scanner.finish();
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

    Mode text_mode() const {
        switch (generation_) {
        case Generation::wordstar_3_4: return Mode::wordstar_3_4;
        case Generation::wordstar_5_7: return Mode::wordstar_5_7;
        case Generation::plain_text: break;
        }
        switch (byte_order_mark(head())) {
        case ByteOrderMark::utf8: return Mode::plain_utf8;
        case ByteOrderMark::utf16le: return Mode::plain_utf16le;
        case ByteOrderMark::utf16be: return Mode::plain_utf16be;
        case ByteOrderMark::none: break;
        }
        return utf8_kind(head(), whole_file()) == Valid::neither ? Mode::plain_cp437
                                                                 : Mode::plain_utf8;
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

    void block(LineScanner& scanner) {
        fill(4);
        std::size_t length = 0;
        std::size_t count = 0;
        if (end_ - pos_ >= 4) {
            count = count_at(buffer_ + pos_ + 1);
            fill(count + 3);
            length = block_length(buffer_ + pos_, buffer_ + end_);
        }
        const bool header = offset_ + pos_ == 0 && has_header();
        if (length == 0) {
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
                if (type >= 3 && type <= 6) {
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
            return;
        }
        const std::uint8_t* p = buffer_ + pos_;
        const std::uint8_t type = p[3];
        if (type >= 3 && type <= 6) {
            scanner.note_place();
            note(type, p + 4, p + length - 3);
        }
        if (type == tab_block) scanner.block_tab();
        if (type == font_tag) scanner.set_font(font_of_tag(p, length));
        pos_ += length;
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
        LineScanner scanner(events_, wanted_, upper_half_, Mode::wordstar_5_7, true);
        p += std::min<std::size_t>(5, static_cast<std::size_t>(end - p));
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
    std::uint8_t* buffer_;    // buffers_[current_]
    bool in_flight_ = false;  // the source is reading into the other buffer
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
    constexpr char32_t replacement = 0xFFFD;
    std::string text;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    for (std::size_t i = 0; i < name.size();) {
        const std::uint8_t c = bytes[i];
        if (c < 128) {
            if (c < 32 || c == 127) {
                append_utf8(text, replacement);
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
        if (c1_control(bytes + i, n)) {
            append_utf8(text, replacement);
        } else {
            text.append(name.substr(i, static_cast<std::size_t>(n)));
        }
        i += static_cast<std::size_t>(n);
    }
    return text;
}

}  // namespace korvane
