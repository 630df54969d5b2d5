// The scanner of WordStar text, of the document or of one note, for the
// two generations of the format: `Bytes` says what a byte of the one it
// reads is (wordstar34_scanner.h, wordstar57_scanner.h), the shared line
// rules are LineText's (line_text.h), the dot commands' names
// dot_commands.h's. The scanner keeps a few bytes of state instead of any
// look-ahead: a 13 waits to swallow the 10 after it, 27 waits for its
// character and the 28 behind it, a "." in column 1 (after a hard or a
// soft return) waits for the name of a dot command and the byte after
// it, which say whether it starts one; only a soft space between two
// words looks ahead, for the end of its line. Runs of characters and
// spaces, and the commonest control bytes, take a shorter way
// (common_bytes) to the same events as the general step (wordstar_byte).
//
// The characters above 127 (27 x 28 with x above 127, and the bytes above
// 127 of WordStar 5-7 text) are those of the code page the reader is
// given; the codes below 128 of 27 x 28 are code page 437's. A font tag
// sets the font of the text after it (convert/document/font_tables.h:
// Symbol and Zapf Dingbats text is their signs).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "convert/document/code_pages.h"
#include "convert/document/dot_commands.h"
#include "convert/document/font_tables.h"
#include "convert/document/line_text.h"
#include "convert/document/wordstar_bytes.h"

namespace korvane::reader {

// How far ahead the reader looks for the end of a line: further than any
// line WordStar writes, with its print controls and font blocks.
inline constexpr std::size_t line_window = 4096;

template <class Bytes>
class WordStarScanner : public LineText {
public:
    static constexpr bool reads_blocks = true;

    WordStarScanner(DocumentEvents& events, WantedEvents wanted, const UpperHalf& upper_half,
                    bool in_note)
        : LineText(events, wanted, in_note), upper_half_(&upper_half) {}

    // Scans bytes [p, end) and returns how many it took: all of them, or
    // those before a 29 (left for the caller) or up to an end-of-text byte
    // (taken; ended() then says so), or those before a soft space whose
    // line must be seen to its end first (wants_ahead() then says so: the
    // caller calls again with `line_window` bytes from there on, or with
    // all there are). `final`: no bytes come after `end`.
    std::size_t scan(const std::uint8_t* p, const std::uint8_t* end, bool final) {
        const std::uint8_t* const start = p;
        span_.forget();
        wants_ahead_ = false;
        while (p < end) {
            if (plain_state()) p = common_bytes(p, end, final);
            if (wants_ahead_ || p == end) break;
            const std::uint8_t c = *p;
            // A block may stand where an extended character lacks its 28.
            if (c == block_mark && escape_ != 1) {
                escape_ = 0;
                // A block after the name of a dot command ends the name.
                if (dot_head_) decide_dot(block_mark);
                break;
            }
            if (c == soft_space && !settle_line_ending(p, end, final)) {
                wants_ahead_ = true;
                break;
            }
            ++p;
            wordstar_byte(c);
            if (ended_) break;
        }
        return static_cast<std::size_t>(p - start);
    }

    bool wants_ahead() const { return wants_ahead_; }

    // A tab that a WordStar 5-7 block stands for.
    void block_tab() {
        settle_soft_return();
        tab();
    }

    // The font of the text from here on, as a font tag sets it.
    void set_font(Font font) { font_ = font; }

    // A note's reference stands here.
    void note_place() {
        settle_soft_return();
        note_reference();
    }

    // The end of the text: whatever waits is settled.
    void finish() {
        escape_ = 0;
        settle_soft_return();
        if (dot_head_) decide_dot(13);
        finish_line();
    }

private:
    // Nothing waits that a byte could complete: no CR, soft return,
    // extended character or dot-command head, no header line's marks;
    // and the bytes are ASCII where they are characters (not in a font of
    // signs).
    bool plain_state() const {
        return escape_ == 0 && !after_cr_ && !dot_head_ && !header_line_ && !soft_return_held_ &&
               font_ == Font::text;
    }

    // Takes the characters (a WordStar 3 or 4 document's with their high
    // bits), spaces and soft spaces from p on, and the commonest control
    // bytes of a document as wordstar_byte takes them, without its way
    // through every other case; returns where the first other byte is.
    [[gnu::always_inline]] const std::uint8_t* common_bytes(const std::uint8_t* p,
                                                            const std::uint8_t* end, bool final) {
        constexpr std::uint8_t mask = Bytes::text_mask;
        while (p < end) {
            const std::uint8_t c = *p;
            if (is_ascii_character(c, mask)) {
                if ((c & mask) == '.' && line_start_) return p;
                p = text_run(p, end, mask);
                continue;
            }
            if (c == 32) {
                p = text_run(p, end, mask);
                continue;
            }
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
            const Style* style = toggle_of(Bytes::code_of(c));
            if (style == nullptr) return p;
            line_start_ = false;
            toggle(*style);
            ++p;
        }
        return p;
    }

    // A character code of the document in the font it is set in, the
    // text font's upper half in the code page the reader was given.
    char32_t glyph(std::uint8_t code) const {
        if (font_ != Font::text) return font_character(font_, code);
        return code >= 128 ? (*upper_half_)[code - 128] : cp437_to_unicode(code);
    }

    // ---- the general step

    void wordstar_byte(std::uint8_t c) {
        if (escape_ != 0 && escaped(c)) return;
        if (line_feed(c)) return;
        if (dot_head_ && dot_head_byte(c)) return;
        if (header_line_ && header_mark(Bytes::code_of(c))) return;
        // Only a "." in the very first column starts a dot command.
        const bool first_column = line_start_;
        line_start_ = false;
        if (c == soft_space) {
            soft_blank();
            return;
        }
        if (c == soft_return) {
            soft_return_byte();
            return;
        }
        if (c >= 128 && Bytes::high_bytes_are_characters) {
            character(glyph(c));
            return;
        }
        const std::uint8_t low = c & 127;
        if (low >= 32 && low < 127) {
            printable(low, first_column);
        } else {
            control(c, low);
        }
    }

    // A byte of an extended character (27 x 28): its character, or its 28.
    // True when the byte was that.
    bool escaped(std::uint8_t c) {
        if (escape_ == 1) {
            escape_ = 2;
            character(glyph(c));
            return true;
        }
        escape_ = 0;
        return c == escape_end;
    }

    // The line feed that belongs to the return before it; a held soft
    // return that it follows, or no line feed does, is settled. True when
    // `c` was that line feed.
    bool line_feed(std::uint8_t c) {
        if (soft_return_held_) {
            if (Bytes::is_line_feed_of_return(c)) {
                soft_return_held_ = false;
                after_cr_ = true;
                line_end(LineEnd::soft);
            } else {
                settle_soft_return();
            }
        }
        if (!after_cr_) return false;
        after_cr_ = false;
        return Bytes::is_line_feed_of_return(c);
    }

    void soft_return_byte() {
        if constexpr (Bytes::soft_return_waits_for_line_feed) {
            // Only with its line feed: the next byte tells.
            soft_return_held_ = true;
            held_glyph_ = glyph(soft_return);
        } else {
            after_cr_ = true;
            line_end(LineEnd::soft);
        }
    }

    // A WordStar 5-7 141 that no line feed followed: its character.
    void settle_soft_return() {
        if (!soft_return_held_) return;
        soft_return_held_ = false;
        character(held_glyph_);
    }

    // A printable code (32 to 126, the high bit masked off).
    void printable(std::uint8_t low, bool first_column) {
        if (low == 32) {
            space();
        } else if (low == '.' && first_column && !dot_head_ && !dot_line_) {
            dot_head_ = true;
            dot_have_ = 0;
        } else if (font_ == Font::text) {
            ascii(static_cast<char>(low));
        } else {
            character(glyph(low));
        }
    }

    // A control byte (`low`, the high bit masked off): a line end, a tab,
    // a page break, a binding space, a soft hyphen, the start of an
    // extended character, a toggle, the end of the text; every other one
    // is a printer command.
    void control(std::uint8_t c, std::uint8_t low) {
        if (line_control(low)) return;
        if (low == binding_space) {
            character(0xA0);
        } else if (is_soft_hyphen(low)) {
            soft_hyphen();
        } else if (low == escape_mark) {
            escape_ = 1;
        } else if (const Style* style = toggle_of(low)) {
            toggle(*style);
        } else if (c == end_of_text && !in_note_) {
            ended_ = true;
        }
    }

    // ---- dot commands

    // A byte after a "." in column 1: held while it goes on the name of a
    // dot command (true); otherwise the line is decided, and the byte is
    // left to be read in the line it has decided on (false).
    bool dot_head_byte(std::uint8_t c) {
        const std::uint8_t low = Bytes::code_of(c);
        if (dot_have_ == 0 && low == '.') {
            begin_dot_line(DotLine::comment, {});
            return true;
        }
        if (dot_have_ < longest_dot_command) {
            const char next = lower_case(low);
            dot_name_[dot_have_] = next;
            if (dot_name_character(next) &&
                wordstar_dot_command_prefix({dot_name_.data(), dot_have_ + 1})) {
                dot_head_bytes_[dot_have_++] = c;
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
        const std::optional<DotLine> kind = wordstar_dot_command(name);
        if (!kind || !may_follow_dot_command(name, follower)) {
            settle_dot_head();
            return;
        }
        dot_have_ = 0;
        if (name == "pa") dot_page_break();
        begin_dot_line(*kind, name);
    }

    void begin_dot_line(DotLine kind, std::string_view name) {
        dot_head_ = false;
        start_dot_line(kind, name);
    }

    // A "." in column 1 that starts no dot command: it and the bytes held
    // after it are text.
    void settle_dot_head() {
        if (!dot_head_) return;
        dot_head_ = false;
        ascii('.');
        const std::size_t have = dot_have_;
        dot_have_ = 0;
        for (std::size_t i = 0; i < have; ++i) wordstar_byte(dot_head_bytes_[i]);
    }

    // ---- soft spaces

    // Before a soft space at `p`: the ending of its line, where it matters
    // (between two words, in a line that is not a dot line) and is not
    // known yet, from the bytes up to the line end. False when they are
    // not all here yet: up to `line_window` bytes are looked at, and a
    // line that does not end within them is taken as one a hard return
    // ends, whatever the pieces the bytes come in.
    bool settle_line_ending(const std::uint8_t* p, const std::uint8_t* end, bool final) {
        if (escape_ == 1 || line_ending_ != Ending::unknown || dot_line_ ||
            (!line_has_text_ && !dot_head_)) {
            return true;
        }
        const bool whole_window = static_cast<std::size_t>(end - p) >= line_window;
        const std::uint8_t* const limit = whole_window ? p + line_window : end;
        line_ending_ = line_ending_in(p, limit);
        if (line_ending_ != Ending::unknown || whole_window || final) {
            if (line_ending_ == Ending::unknown) line_ending_ = Ending::hard;
            return true;
        }
        return false;
    }

    // How the line that goes on at p ends, as far as [p, limit) tells:
    // unknown where the bytes stop before its end or a block runs past
    // them.
    Ending line_ending_in(const std::uint8_t* p, const std::uint8_t* limit) const {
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
            if (c == soft_return) return Ending::soft;
            // In WordStar 5-7 a byte above 127 here (but 141) is a character.
            const std::uint8_t low = c & Bytes::text_mask;
            if (low == 13 || low == 10 || (c == end_of_text && !in_note_)) return Ending::hard;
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
        return Ending::unknown;
    }

    const UpperHalf* upper_half_;
    bool wants_ahead_ = false;
    std::uint8_t escape_ = 0;        // 1: after 27; 2: after its character
    bool soft_return_held_ = false;  // a WordStar 5-7 141, waiting for its line feed
    char32_t held_glyph_ = 0;        // the character it is without one
    Font font_ = Font::text;

    bool dot_head_ = false;  // a "." in column 1, and the bytes after it held
    // The bytes held after it, and their names in lower case.
    std::array<std::uint8_t, longest_dot_command> dot_head_bytes_{};
    std::array<char, longest_dot_command> dot_name_{};
    std::size_t dot_have_ = 0;
};

}  // namespace korvane::reader
