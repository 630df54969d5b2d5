// The lines that a document aligned in columns, and the blocks of hard
// lines that a writer holds until it knows whether they are such lines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "convert/document/text_scan.h"

namespace korvane {

// WordStar's tab stops are every 8 columns, and its widest margin 255.
inline constexpr int tab_columns = 8;
inline constexpr int widest_line = 255;

// Lines aligned in columns, as the targets that set them apart in a
// fixed-pitch font (HTML, DOCX, ODT, RTF) tell them:
// - a hard line is a line that no soft return runs into or out of: the
//   author ended it by hand, as one ends the rows of a table, where
//   WordStar wraps prose with soft returns;
// - a column line is a hard line of at most 255 columns (WordStar's widest
//   margin) with a tab, or a run of 4 or more blanks, after its first
//   character: two or three are what typed sentences and justification
//   leave between words;
// - the block of consecutive hard lines of a paragraph that holds a column
//   line is set in columns from its first line to its last, so that a
//   table's heading stays with its rows. Other hard lines stay prose, and
//   so do lines centred or indented with blanks alone.
// A writer holds a block's lines until it is known which they are
// (ColumnBlock); a block held beyond `most_held` bytes goes on as prose.
// ColumnShape measures the line being held: its text and tabs (tabs every
// 8 columns).
class ColumnShape {
public:
    static constexpr std::size_t most_held = std::size_t{64} << 10;

    void start_line() { *this = ColumnShape{}; }

    void text(std::string_view text) {
        const std::size_t lead = std::min(text.find_first_not_of(' '), text.size());
        if (has_character_ && blanks_ + lead >= column_gap) column_mark_ = true;
        width_ += static_cast<int>(lead);
        if (lead == text.size()) {
            blanks_ += lead;
            return;
        }
        const std::string_view rest = text.substr(lead);
        has_character_ = true;
        // Its characters, and whether it holds a run of `column_gap`
        // spaces, from one space after a space to the next.
        std::size_t characters = 0;
        for (std::size_t at = 0;;) {
            const TextScan run = ByteSet<>::scan(rest, at, true, false);
            characters += run.characters;
            if (run.end == rest.size()) break;
            std::size_t blanks_end = run.end;
            while (blanks_end < rest.size() && rest[blanks_end] == ' ') ++blanks_end;
            characters += blanks_end - run.end;
            if (blanks_end - (run.end - 1) >= column_gap) column_mark_ = true;
            at = blanks_end;
        }
        blanks_ = rest.size() - 1 - rest.find_last_not_of(' ');
        if (width_ <= widest_line) width_ += static_cast<int>(characters);
    }

    void tab() {
        if (has_character_) column_mark_ = true;
        blanks_ = 0;
        width_ += tab_columns - width_ % tab_columns;
    }

    bool column_line() const { return column_mark_ && width_ <= widest_line; }

private:
    static constexpr std::size_t column_gap = 4;

    bool has_character_ = false;
    std::size_t blanks_ = 0;  // since the last character
    int width_ = 0;           // in columns
    bool column_mark_ = false;
};

// The rule over a block of hard lines, for a writer that holds them: which
// line is held, when the block is set in columns, and when it goes on as
// prose. The writer keeps the held bytes and writes them where this says.
class ColumnBlock {
public:
    // A line of a paragraph begins: whether it is held (else it goes on as
    // prose, the block having been held too long).
    bool start_line() {
        shape_.start_line();
        holding_ = !prose_;
        return holding_;
    }
    // Whether the line being written is held.
    bool holding() const { return holding_; }
    // The held line's text and tabs, measured.
    void text(std::string_view text) {
        if (holding_) shape_.text(text);
    }
    void tab() {
        if (holding_) shape_.tab();
    }
    // A held line has ended: whether its block is set in columns, from
    // this line on (`columns_open`: its lines before are already).
    bool ends_in_columns(bool columns_open) const {
        return holding_ && (columns_open || shape_.column_line());
    }
    // WordStar wrapped the line: it is prose, and so are the hard lines
    // held before it, which go on as prose if this says so; the next hard
    // line begins a new block.
    bool wrapped() {
        prose_ = false;
        return std::exchange(holding_, false);
    }
    // Whether a block of `held` bytes is held too long: then it goes on as
    // prose, to the end of its paragraph.
    bool too_long(std::size_t held) {
        if (held <= ColumnShape::most_held) return false;
        holding_ = false;
        prose_ = true;
        return true;
    }
    // The paragraph ends, and its block with it.
    void end_paragraph() {
        holding_ = false;
        prose_ = false;
    }

private:
    ColumnShape shape_;
    bool holding_ = false;  // the line being written is held
    bool prose_ = false;    // this block was held too long
};

}  // namespace korvane
