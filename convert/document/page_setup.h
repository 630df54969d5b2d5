// The page a WordStar document is printed on, and the headers and footers
// on it: the one place that reads the dot commands of page layout, for the
// targets that set text on pages (RTF, DOCX, ODT, printed pages). No output
// format here: lengths are WordStar's own, lines (6 to the inch) down the
// page and columns (10 to the inch) across it, and the writers convert
// (to_twips, to_inches).
//
// The commands, with WordStar's defaults where a document sets none:
//   .pl  page length           66 lines      .po  page offset       8 columns
//   .mt  top margin             3 lines      .lm  left margin       column 1
//   .mb  bottom margin          8 lines      .rm  right margin      column 65
//   .hm  header margin          2 lines      .oc  on / off: lines centred
//   .fm  footer margin          2 lines      .pc  page-number column 33
//   .co  N, gap  N newspaper columns, each as wide as .lm to .rm, the gap
//        between them 5 columns unless given (WordStar 5 to 7)
//   .pn  N  page numbers go on from N here   .op / .pg  no page numbers / again
//   .lh  N  line height in 1/48 inch (8)     .ls  N  line spacing (1: no blank lines)
//   .cp  N  a new page here when fewer than N lines are left on this one
//   .he or .h1 to .h5: header lines 1 to 5;  .fo or .f1 to .f5: footer lines,
//   "#" the page number ("\#" a "#" the reader already gives as text), and
//   so is merge printing's "&#&";
//   a header or footer command with no text takes that line away.
// A number is lines or columns, or in WordStar 5 to 7 inches with a '"'
// after it (.pl 11", .lm .5"); a command whose number cannot be read (a
// unit other than inches, a sign) changes nothing. .poo (odd pages) is the
// page offset; .poe (even pages) is left alone.
//
// WordStar sets a header, a footer or the page on the page where the
// command stands when no text has been printed on that page yet, else from
// the next page on; PageCommands says what changed, and the writer, which
// knows where its pages begin, decides where a new section starts.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/document/wordstar_reader.h"

namespace korvane {

inline constexpr int lines_per_inch = 6;
inline constexpr int columns_per_inch = 10;
inline constexpr int twips_per_inch = 1440;
// .lh counts in 1/48 inch; 8 is a line of the 6 to the inch.
inline constexpr int line_height_per_inch = 48;

struct PageSetup {
    double page_length = 66;   // lines: the paper's height
    double top_margin = 3;     // lines above the first line of text, the header's among them
    double bottom_margin = 8;  // lines below the last, the footer's among them
    double header_margin = 2;  // blank lines between the last header line and the text
    double footer_margin = 2;  // blank lines between the text and the first footer line
    double page_offset = 8;    // columns from the paper's left edge to column 1
    double left_margin = 0;    // columns from column 1 to where the text begins (.lm 1)
    double right_margin = 65;  // columns from column 1 to where the text ends (.rm 65)
    int columns = 1;           // newspaper columns, each from left_margin to right_margin
    double column_gap = 5;     // columns between two of them

    bool operator==(const PageSetup&) const = default;
};

// Whole twips (1/1440 inch) of lines and of columns.
int lines_to_twips(double lines);
int columns_to_twips(double columns);
inline double lines_to_inches(double lines) {
    return lines / lines_per_inch;
}
inline double columns_to_inches(double columns) {
    return columns / columns_per_inch;
}

// The page of a PageSetup in twips, as a word processor declares it: the
// paper (letter width, wider where the text would not fit, WordStar having
// no width of its own), the four margins around the text, and how far the
// first header line and the last footer line are from the paper's edges
// (with `header_lines` and `footer_lines` lines of them). Nonsense (margins
// taller than the page, a right margin left of the left one) is made the
// nearest page that has room for one line of text an inch wide.
struct PageTwips {
    int paper_width = 0;
    int paper_height = 0;
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    int header_from_top = 0;
    int footer_from_bottom = 0;
    int columns = 1;
    int column_gap = 0;
};
PageTwips page_twips(const PageSetup& page, int header_lines, int footer_lines);

// A header or footer line: text and page-number fields, without the blanks
// that placed it, which say where it goes.
struct RunningPiece {
    bool page_number = false;  // the page's number stands here; else `text`
    std::string text;          // UTF-8, as the reader gave it

    bool operator==(const RunningPiece&) const = default;
};

enum class RunningAlign : unsigned char { left, centre, right };

struct RunningLine {
    std::vector<RunningPiece> pieces;  // none: the line is not set
    RunningAlign align = RunningAlign::left;
    double indent = 0;  // columns from the left margin, for a line set left

    bool empty() const { return pieces.empty(); }
    bool operator==(const RunningLine&) const = default;
};

struct RunningLines {
    // Header lines 1 to 5 and footer lines 1 to 5 as the document set them.
    static constexpr int most_lines = 5;
    using Lines = std::array<RunningLine, most_lines>;
    Lines header;
    Lines footer;
    bool page_numbers = true;        // .op / .pg
    double page_number_column = 33;  // .pc: the column, 1 the first

    // The lines a page shows, top to bottom: up to the last one set (the
    // ones not set before it empty). Where no footer line is set and page
    // numbers are on, WordStar prints the page number alone at its column.
    std::vector<RunningLine> headers() const;
    std::vector<RunningLine> footers(const PageSetup& page) const;

    bool operator==(const RunningLines&) const = default;
};

// What a section of pages that begins here has.
struct PageSection {
    PageSetup page;
    RunningLines running;
    std::optional<int> first_page_number;  // .pn: the numbers restart here

    bool operator==(const PageSection&) const = default;
};

// Reads the page commands out of the dot lines of a document's body: the
// writer passes on each dot line's events (dot_line, then the text, tabs
// and page numbers of the line, then its end). Holds at most a few
// kilobytes whatever the lines: a header line keeps its first
// `longest_running_line` bytes.
class PageCommands {
public:
    static constexpr std::size_t longest_running_line = 16384;

    void dot_line(DotLine kind, std::string_view command);
    void text(std::string_view utf8);
    void tab();
    void page_number();
    // The dot line ends: its command takes effect.
    void line_end();
    // Inside a dot line begun with dot_line.
    bool in_line() const { return line_ != Line::none; }

    // What is in force now.
    const PageSetup& page() const { return section_.page; }
    const RunningLines& running() const { return section_.running; }
    bool centred() const { return centred_; }  // .oc on
    // .lh and .ls: the height of each line from the next one on, in 1/48
    // inch, and the lines each takes (1 single spaced, 2 with a blank line
    // after it ...); neither starts a section.
    int line_height() const { return line_height_; }
    int line_spacing() const { return line_spacing_; }
    // The lines (.cp) that the text after the command wants left on its
    // page, given once after the command's line.
    std::optional<double> take_conditional_page();

    // Whether the page, the running lines or the page numbering changed
    // since take() last gave them (or ever, before the first take).
    bool changed() const { return changed_; }
    // What a section that begins here has; the page number asked for by
    // .pn is given once.
    PageSection take();

private:
    enum class Line : unsigned char { none, ignored, number, header, footer, centring, columns };

    // A command that takes a number, and what it sets.
    struct NumberCommand;
    static const NumberCommand* number_command(std::string_view command);

    void set_running(RunningLine& line);
    void set_number(std::string_view command);
    void set_first_page_number();
    void set_length(const NumberCommand& what);
    void set_columns();
    void set_line(bool height);  // .lh, else .ls
    // Sets `field` to `value`, a change to tell where it was another.
    template <class T>
    void set_changing(T& field, T value) {
        if (field == value) return;
        field = std::move(value);
        changed_ = true;
    }

    PageSection section_;
    bool changed_ = true;
    bool centred_ = false;
    int line_height_ = 8;
    int line_spacing_ = 1;
    std::optional<double> conditional_page_;
    Line line_ = Line::none;
    std::string command_;
    int running_index_ = 0;
    // The line's text: its argument, or a running line's pieces.
    std::string argument_;
    RunningLine pieces_;
    std::size_t running_bytes_ = 0;
};

// Places a running line typed with `lead` blanks before text `width`
// columns wide (counted from the left margin): centred where its middle is
// within a few columns of the text's, set right where it ends at the right
// margin, else set left at its blanks.
void place_running_line(RunningLine& line, double lead, double width, const PageSetup& page);

// A length of a dot command: a number, or inches with '"' after it (given
// in `per_inch` units), with blanks around; nothing when it is neither.
std::optional<double> read_length(std::string_view argument, int per_inch);

}  // namespace korvane
