// A page as WordStar printed it: what the page layout stage hands the
// printed targets (text pages, PDF), one page after another. The layout
// has already decided everything WordStar decides on paper (where pages
// break, which lines are headers and footers, the page numbers in them,
// where notes go, the page offset); a writer only draws the lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/document/wordstar_reader.h"

namespace korvane {

// A piece of a line in one set of styles.
struct PrintedRun {
    std::string text;         // UTF-8; blanks as blanks, no tabs, no control characters
    std::uint8_t styles = 0;  // bit (1 << Style) for each style on
};

inline constexpr std::uint8_t style_bit(Style style) {
    return static_cast<std::uint8_t>(1U << static_cast<unsigned>(style));
}

// One line of the paper, from its left edge (the page offset is blanks at
// the start of the first run). An empty line has no runs.
struct PrintedLine {
    std::vector<PrintedRun> runs;
    // The line's height in 1/48 inch (.lh; 8 is six lines to the inch).
    int height = 8;
};

struct PrintedPage {
    int number = 1;                  // the page's number, as .pn and the pages before make it
    std::vector<PrintedLine> lines;  // top to bottom, as many as the page is long
};

// Where the layout sends its pages.
class PrintedPages {
public:
    virtual ~PrintedPages() = default;
    virtual void page(const PrintedPage& page) = 0;
    // After the last page (a document has at least one).
    virtual void finish() = 0;
};

}  // namespace korvane
