// The line rules that every scanner of the reader shares, whatever the
// bytes it reads (wordstar_scanner.h, plain_text_scanner.h,
// utf16_text_scanner.h): a scanner says what its bytes are (a character,
// a space, a soft space, a soft hyphen, a line end, a tab, a toggle, a
// page break, the start of a dot line) and LineText turns them into
// events, each rule here once:
//
// - spaces wait for the next character, so that those at a line end are
//   dropped, and so do those that start a line after a soft return;
// - a soft space is a space, but that a run of blanks between two words
//   of a line a soft return ends is one space (or the spaces it holds);
// - a soft hyphen is dropped inside a line, makes a soft return one
//   inside a word, and shows as "-" before a hard return;
// - where the writer does not want soft line ends, the reader joins the
//   lines itself as the writer would (join_spaces in wordstar_reader.h);
// - in a dot line the blanks before its text go, a header's "#" is the
//   page number and "\#" a "#", and styles and page breaks are nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/document/text_run.h"
#include "convert/document/wordstar_reader.h"
#include "platform/cp437.h"
#include "runtime/end_of_text.h"

namespace korvane::reader {

class LineText {
public:
    LineText(DocumentEvents& events, WantedEvents wanted, bool in_note)
        : events_(events), wanted_(wanted), in_note_(in_note), run_(events) {}
    LineText(const LineText&) = delete;
    LineText& operator=(const LineText&) = delete;

    bool ended() const { return ended_; }

protected:
    // ---- what the bytes are

    void space() {
        if (dot_line_ ? leading_blank_dropped() : lead_after_soft()) return;
        ++pending_spaces_;
    }

    // A soft space: held, like a space, as a count of its own.
    void soft_blank() {
        if (dot_line_ ? leading_blank_dropped() : lead_after_soft()) return;
        ++pending_soft_;
    }

    void soft_hyphen() { soft_hyphen_ = true; }

    void ascii(char c) {
        visible_prefix();
        hyphen_last_ = c == '-';
        run_.put(c);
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
        run_.put_character(reinterpret_cast<const std::uint8_t*>(bytes), encode_utf8(c, bytes));
    }

    // One UTF-8 character of two bytes or more, from a source of at least 4.
    void put_utf8(const std::uint8_t* bytes, std::size_t count) {
        visible_prefix();
        run_.put_character(bytes, count);
    }

    // Takes the characters and spaces from p on (with `mask` applied, 127
    // for WordStar 3 and 4, whose high bits are word ends), as the steps
    // above take each, and returns where the first other byte is. Inside
    // each scanner's loop, which it would otherwise leave for every word.
    [[gnu::always_inline]] const std::uint8_t* text_run(const std::uint8_t* p,
                                                        const std::uint8_t* end,
                                                        std::uint8_t mask) {
        if (*p == 32) {
            line_start_ = false;
            space();
            return p + 1;
        }
        visible_prefix();
        // Characters and the spaces between them in one go; spaces after
        // the last character wait as usual.
        const std::size_t n = span_.length(p, end, mask);
        const std::uint8_t* q = p + n;
        while (q[-1] == 32) --q;
        pending_spaces_ = static_cast<std::size_t>(p + n - q);
        run_.put_masked(p, static_cast<std::size_t>(q - p), mask);
        hyphen_last_ = (q[-1] & mask) == '-';
        return p + n;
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

    void tab() {
        if (lead_after_soft()) return;
        if (dot_line_) {
            settle_backslash();
            space();
            return;
        }
        visible_prefix();
        hyphen_last_ = false;
        run_.flush();
        events_.tab();
    }

    void toggle(Style style) {
        if (dot_line_ || !wanted_.styles) return;
        const auto bit = static_cast<std::uint8_t>(1u << static_cast<int>(style));
        styles_ ^= bit;
        run_.flush();
        events_.style(style, (styles_ & bit) != 0);
    }

    void page_break() {
        if (dot_line_) return;
        // A join across a page break joins nothing (a note has no pages:
        // there the break is nothing and the join stands).
        if (!in_note_) {
            pending_spaces_ = 0;
            pending_soft_ = 0;
            join_ = LineEnd::soft_in_word;
            joined_ = false;
        }
        run_.flush();
        events_.page_break();
    }

    void line_end(LineEnd end) {
        const bool in_word =
            soft_hyphen_ || (hyphen_last_ && pending_spaces_ == 0 && pending_soft_ == 0);
        if (end == LineEnd::soft && !wanted_.soft_line_ends && !dot_line_) {
            join(in_word);
            return;
        }
        // A hard return on a line that nothing but a join has reached (not
        // even a soft hyphen): the writer hears of the join after all, as
        // the soft line end it was, before the hard one.
        if (end == LineEnd::hard && !soft_hyphen_ && joined_ && !line_has_text_ && !dot_line_) {
            run_.flush();
            events_.line_end(join_);
        }
        pending_spaces_ = 0;
        pending_soft_ = 0;
        if (dot_line_) {
            end_dot_line();
            return;
        }
        if (end == LineEnd::soft) {
            if (in_word) end = LineEnd::soft_in_word;
        } else if (soft_hyphen_) {
            final_hyphen();
        }
        join_ = LineEnd::soft_in_word;
        joined_ = false;
        soft_hyphen_ = false;
        run_.flush();
        events_.line_end(end);
        start_line(end != LineEnd::hard);
    }

    // ---- dot lines

    // A dot line starts. WordStar reads a dot command in any line, also in
    // the middle of a paragraph, which goes on after it: the line after it
    // is read as the one after the line before it.
    void start_dot_line(DotLine kind, std::string_view name) {
        release_join();
        run_.flush();
        dot_line_ = true;
        dot_leading_ = true;
        dot_separated_ = false;
        header_line_ = kind == DotLine::header;
        dot_after_soft_ = after_soft_;
        events_.dot_line(kind, name);
    }

    // A ".pa" line: the page breaks before the line.
    void dot_page_break() {
        release_join();
        run_.flush();
        events_.page_break();
    }

    // In the text of a header or footer, "#" stands for the page number,
    // which has no place here unless running lines are wanted, and "\#"
    // for a "#". True when `low` (after a "\" held, if it was one) was
    // taken.
    bool header_mark(std::uint8_t low) {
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
            run_.flush();
            events_.page_number();
        }
        return true;
    }

    // ---- the end of a note's reference and of the text

    // A note's reference stands here: the text before it, and the spaces,
    // go first.
    void note_reference() {
        if (dot_line_) return;
        visible_prefix();
        run_.flush();
    }

    // Whatever the line rules hold is settled: the text has ended.
    void finish_line() {
        settle_backslash();
        if (soft_hyphen_) {
            final_hyphen();
            soft_hyphen_ = false;
        }
        run_.flush();
    }

    DocumentEvents& events_;
    WantedEvents wanted_;
    bool in_note_;
    bool ended_ = false;
    TextSpan span_;
    TextRun run_;

    bool after_cr_ = false;
    bool line_start_ = true;  // nothing read on the line yet: a "." may start a dot line
    bool line_has_text_ = false;
    bool dot_line_ = false;
    bool header_line_ = false;  // the dot line is a header's or a footer's
    // How the line being read ends, once a soft space has made it matter.
    enum class Ending : std::uint8_t { unknown, hard, soft };
    Ending line_ending_ = Ending::unknown;

private:
    // A soft return that the reader joins itself: one space before the
    // next character, if this line had any and the word does not go on (a
    // line with nothing on it leaves the join as it was).
    void join(bool in_word) {
        if (line_has_text_) join_ = in_word ? LineEnd::soft_in_word : LineEnd::soft;
        pending_spaces_ = join_spaces(join_);
        pending_soft_ = 0;
        soft_hyphen_ = false;
        joined_ = true;
        start_line(true);
    }

    void end_dot_line() {
        settle_backslash();
        run_.flush();
        dot_line_ = false;
        header_line_ = false;
        soft_hyphen_ = false;
        join_ = LineEnd::soft_in_word;
        joined_ = false;
        events_.line_end(LineEnd::hard);
        start_line(dot_after_soft_);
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

    // The join of a soft return that the reader holds for the next
    // character goes to the writer, before a dot line, as the soft line
    // end it was: what the writer makes of the dot line (leaves it out,
    // or a paragraph of its own) decides what the join becomes.
    void release_join() {
        if (!joined_) return;
        run_.flush();
        events_.line_end(join_);
        joined_ = false;
        join_ = LineEnd::soft_in_word;
        pending_spaces_ = 0;
    }

    // How many spaces the blanks held before a character make. WordStar
    // shows a soft space as a space, and so it is one, but between two
    // words of a line that a soft return ends: there the writers join the
    // lines of a paragraph, and the soft spaces that justified the line on
    // the page go; the run is one space, or the spaces it holds.
    std::size_t held_blanks() const {
        if (pending_soft_ == 0 || wanted_.stored_blanks) return pending_spaces_ + pending_soft_;
        if (line_has_text_ && line_ending_ == Ending::soft && !dot_line_) {
            return std::max<std::size_t>(pending_spaces_, 1);
        }
        return pending_spaces_ + pending_soft_;
    }

    // What stands before a character: the blanks held for it. The line
    // has text from here on.
    void visible_prefix() {
        if (dot_line_) dot_leading_ = false;
        run_.put_spaces(held_blanks());
        pending_spaces_ = 0;
        pending_soft_ = 0;
        soft_hyphen_ = false;
        line_has_text_ = true;
        line_start_ = false;
        joined_ = false;
    }

    // A soft hyphen before a hard return or the end of the text shows as
    // "-", after the join that brought it to its line, if one did.
    void final_hyphen() {
        if (joined_ && !line_has_text_ && !dot_line_) run_.put_spaces(join_spaces(join_));
        run_.put('-');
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

    // A blank at the start of a line after a soft return, which goes but
    // where the blanks are wanted as stored.
    bool lead_after_soft() const {
        return after_soft_ && !line_has_text_ && !wanted_.stored_blanks;
    }

    void settle_backslash() {
        if (!backslash_) return;
        backslash_ = false;
        ascii('\\');
    }

    bool after_soft_ = false;
    std::size_t pending_spaces_ = 0;
    std::size_t pending_soft_ = 0;  // soft spaces held, apart from the spaces
    bool soft_hyphen_ = false;
    bool hyphen_last_ = false;  // the last character was "-"
    bool joined_ = false;       // a soft return joined, nothing on the line since
    // The soft line end that the reader joined since the last hard return
    // (soft_in_word, no space, until a line with text gives one).
    LineEnd join_ = LineEnd::soft_in_word;
    std::uint8_t styles_ = 0;

    bool dot_leading_ = false;
    bool dot_separated_ = false;   // the blank after the command's name was dropped
    bool backslash_ = false;       // a "\" in a header line, held
    bool dot_after_soft_ = false;  // the dot line came after a soft return
};

}  // namespace korvane::reader
