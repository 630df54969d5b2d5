// The page layout stage: small documents on short pages (8 lines: a top
// margin of 2 with the header on its first line, 4 lines of text, a bottom
// margin of 2 with the footer on its last line, no page offset), each page
// compared row by row as its text; and the documents beside the project,
// whose pages must keep every character of their text in order.
#include "convert/document/page_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "convert/document/wordstar_bytes.h"
#include "tests/support/document_files.h"
#include "tests/support/modern_rig.h"

namespace korvane {
namespace {

struct Page {
    int number = 0;
    std::vector<std::string> rows;  // each line's text, its trailing blanks left out
    std::vector<int> heights;
    std::vector<std::vector<PrintedRun>> runs;
};

class PageLog final : public PrintedPages {
public:
    void page(const PrintedPage& page) override {
        Page kept;
        kept.number = page.number;
        for (const PrintedLine& line : page.lines) {
            std::string row;
            for (const PrintedRun& run : line.runs) row += run.text;
            row.erase(std::min(row.find_last_not_of(' ') + 1, row.size()));
            kept.rows.push_back(row);
            kept.heights.push_back(line.height);
            kept.runs.push_back(line.runs);
        }
        pages.push_back(std::move(kept));
    }
    void finish() override { ++finished; }

    std::vector<Page> pages;
    int finished = 0;
};

std::vector<Page> lay_out(std::string_view document, std::size_t piece = std::size_t{1} << 20) {
    PieceSource source(document, piece);
    PageLog log;
    PageLayout layout(log);
    read_document(source, layout, PageLayout::wanted());
    layout.finish();
    EXPECT_EQ(log.finished, 1);
    return log.pages;
}

// WordStar 3/4 lines, each ended by a hard return.
std::string lines(std::initializer_list<std::string_view> each) {
    std::string out;
    for (const std::string_view line : each) {
        out += line;
        out += "\r\n";
    }
    return out;
}

// The short page of the fixtures, the page number at column 1.
const std::string short_page =
    lines({".pl 8", ".mt 2", ".mb 2", ".hm 1", ".fm 1", ".po 0", ".pc 1"});

using Rows = std::vector<std::string>;

void expect_pages(const std::vector<Page>& pages, const std::vector<Rows>& wanted) {
    ASSERT_EQ(pages.size(), wanted.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_EQ(pages[i].rows, wanted[i]);
    }
}

TEST(PageLayout, WordStarsDefaultPage) {
    const std::vector<Page> pages = lay_out("Hello\r\n");
    ASSERT_EQ(pages.size(), 1u);
    const Rows& rows = pages[0].rows;
    ASSERT_EQ(rows.size(), 66u);
    // Three lines of top margin, the text 8 columns in; the page number at
    // column 33 of the text, two lines below the 55 lines of text.
    for (int i = 0; i < 66; ++i) {
        SCOPED_TRACE(i);
        if (i == 3) {
            EXPECT_EQ(rows[i], "        Hello");
        } else if (i == 3 + 55 + 2) {
            EXPECT_EQ(rows[i], std::string(8 + 32, ' ') + "1");
        } else {
            EXPECT_EQ(rows[i], "");
        }
    }
    EXPECT_EQ(pages[0].number, 1);
}

TEST(PageLayout, EachPageCommandAsWordStarPrintsIt) {
    const struct Case {
        const char* what;
        std::string document;
        std::vector<Rows> pages;
    } cases[] = {
        {"four lines a page, the number at the foot",
         short_page + lines({"a", "b", "c", "d", "e"}),
         {{"", "", "a", "b", "c", "d", "", "1"}, {"", "", "e", "", "", "", "", "2"}}},
        {"a header with the page number, \\# a #",
         short_page + lines({".he Chapter \\# page #", "a", "b", "c", "d", "e"}),
         {{"Chapter # page 1", "", "a", "b", "c", "d", "", "1"},
          {"Chapter # page 2", "", "e", "", "", "", "", "2"}}},
        {"a footer takes the page number's place",
         short_page + lines({".fo - # -", "a"}),
         {{"", "", "a", "", "", "", "", "- 1 -"}}},
        {"two header lines and two footer lines",
         lines({".pl 9", ".mt 3", ".mb 3", ".hm 1", ".fm 1", ".po 0", ".h1 one", ".h2 two",
                ".f1 foot #", ".f2 end", "a"}),
         {{"one", "two", "", "a", "", "", "", "foot 1", "end"}}},
        {".po: the page offset as blanks",
         short_page + lines({".po 3", "a"}),
         {{"", "", "   a", "", "", "", "", "   1"}}},
        {".pc: the page number's column",
         short_page + lines({".pc 5", "a"}),
         {{"", "", "a", "", "", "", "", "    1"}}},
        {".pa: a new page",
         short_page + lines({"a", ".pa", "b"}),
         {{"", "", "a", "", "", "", "", "1"}, {"", "", "b", "", "", "", "", "2"}}},
        {".pa right after a full page makes no empty page",
         short_page + lines({"a", "b", "c", "d", ".pa", "e"}),
         {{"", "", "a", "b", "c", "d", "", "1"}, {"", "", "e", "", "", "", "", "2"}}},
        {"a form feed is a page break",
         short_page + lines({"a",
                             "\x0c"
                             "b"}),
         {{"", "", "a", "", "", "", "", "1"}, {"", "", "b", "", "", "", "", "2"}}},
        {".cp 3 with 2 lines left: a new page",
         short_page + lines({"a", "b", ".cp 3", "c", "d"}),
         {{"", "", "a", "b", "", "", "", "1"}, {"", "", "c", "d", "", "", "", "2"}}},
        {".cp 2 with 2 lines left: none",
         short_page + lines({"a", "b", ".cp 2", "c", "d"}),
         {{"", "", "a", "b", "c", "d", "", "1"}}},
        {".pn 5: the numbers go on from 5",
         short_page + lines({".pn 5", ".he page #", "a", "b", "c", "d", "e"}),
         {{"page 5", "", "a", "b", "c", "d", "", "5"}, {"page 6", "", "e", "", "", "", "", "6"}}},
        {".op: no page number, .pg: numbers again",
         short_page + lines({".op", "a", "b", "c", "d", ".pg", "e"}),
         {{"", "", "a", "b", "c", "d", "", ""}, {"", "", "e", "", "", "", "", "2"}}},
        {"a header set after text holds from the next page",
         short_page + lines({"a", ".he late", "b", "c", "d", "e"}),
         {{"", "", "a", "b", "c", "d", "", "1"}, {"late", "", "e", "", "", "", "", "2"}}},
        {".ls 2: a blank line between two lines",
         short_page + lines({".ls 2", "a", "b", "c"}),
         {{"", "", "a", "", "b", "", "", "1"}, {"", "", "c", "", "", "", "", "2"}}},
        {"tabs every 8 columns",
         short_page + lines({"ab\tc\td"}),
         {{"", "", "ab      c       d", "", "", "", "", "1"}}},
        {"a soft hyphen prints at a line end only",
         short_page + "hy\x1ephen at\x1e\x8d\nend\x1e\r\n",
         {{"", "", "hyphen at-", "end-", "", "", "", "1"}}},
        {"soft spaces and the margin of wrapped lines as stored",
         short_page + "  one\xa0\xa0two\x8d\n  three\r\n",
         {{"", "", "  one  two", "  three", "", "", "", "1"}}},
        {"dot lines and comments print nothing",
         short_page + lines({"..note", ".ig ignored", ".lm 5", "a"}),
         {{"", "", "a", "", "", "", "", "1"}}},
        {"a line longer than a printer takes goes on on the next line",
         short_page + std::string(2500, 'x') + "\r\n",
         {{"", "", std::string(1024, 'x'), std::string(1024, 'x'), std::string(452, 'x'), "", "",
           "1"}}},
        {"an empty document is one empty page", "", {{"", "", "", "", "", "", "", ""}}},
    };
    // The empty document has WordStar's default page: only its length is checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Page> pages = lay_out(c.document);
        if (c.document.empty()) {
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_EQ(pages[0].rows.size(), 66u);
            continue;
        }
        expect_pages(pages, c.pages);
        // The document read in pieces of 3 bytes lays out the same.
        const std::vector<Page> pieces = lay_out(c.document, 3);
        ASSERT_EQ(pieces.size(), pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pieces[i].rows, pages[i].rows);
    }
}

TEST(PageLayout, PageNumbersOfThePages) {
    const std::vector<Page> pages =
        lay_out(short_page + lines({"a", ".pa", ".pn 5", "b", ".pa", "c"}));
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].number, 1);
    EXPECT_EQ(pages[1].number, 5);
    EXPECT_EQ(pages[2].number, 6);
}

TEST(PageLayout, LineHeightIsEachLinesHeight) {
    const std::vector<Page> pages = lay_out(short_page + lines({"a", ".lh 16", "b", "c", "d"}));
    ASSERT_EQ(pages.size(), 2u);
    // 4 lines of 8 are 32/48 inch: a, b, then c no longer fits.
    EXPECT_EQ(pages[0].rows[2], "a");
    EXPECT_EQ(pages[0].heights[2], 8);
    EXPECT_EQ(pages[0].rows[3], "b");
    EXPECT_EQ(pages[0].heights[3], 16);
    EXPECT_EQ(pages[1].rows[2], "c");
    for (const Page& page : pages) {
        int height = 0;
        for (const int h : page.heights) height += h;
        EXPECT_EQ(height, 8 * 8);
    }
}

TEST(PageLayout, StylesAreRunsAndTheOffsetIsBlanksBeforeThem) {
    const std::vector<Page> pages = lay_out(short_page + lines({".po 2",
                                                                "a\x02"
                                                                "bold\x02"
                                                                "c"}));
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<PrintedRun>& runs = pages[0].runs[2];
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "  a");
    EXPECT_EQ(runs[0].styles, 0);
    EXPECT_EQ(runs[1].text, "bold");
    EXPECT_EQ(runs[1].styles, style_bit(Style::bold));
    EXPECT_EQ(runs[2].text, "c");
}

// WordStar 5-7 notes: a footnote at the foot of its page under a rule,
// its number raised in the text; an endnote after the text.
TEST(PageLayout, FootnotesAtTheirPageFootEndnotesAtTheEnd) {
    const std::string document = ws::header() + short_page + "one" + ws::note(3, "foot text") +
                                 "\r\n" + lines({"two", "three"}) + "last" +
                                 ws::note(4, "end text") + "\r\n";
    const std::vector<Page> pages = lay_out(document);
    expect_pages(pages, {{"", "", "one1", "two", "--------------------", "1 foot text", "", "1"},
                         {"", "", "three", "last1", "", "1 end text", "", "2"}});
    // The reference is raised.
    const std::vector<PrintedRun>& one = pages[0].runs[2];
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[1].text, "1");
    EXPECT_EQ(one[1].styles, style_bit(Style::superscript));
}

// A note inside a note, or inside a header line, prints nothing and
// leaves the note or the header as it was.
TEST(PageLayout, ANoteInsideANoteOrAHeaderPrintsNothing) {
    PageLog log;
    PageLayout layout(log);
    for (const std::string_view line : {".pl 8", ".mt 2", ".mb 2", ".hm 1", ".fm 1", ".po 0"}) {
        layout.dot_line(DotLine::command, line.substr(1, 2));
        layout.text(line.substr(4));
        layout.line_end(LineEnd::hard);
    }
    layout.dot_line(DotLine::header, "he");
    layout.text("head");
    layout.note_begin(NoteKind::footnote);
    layout.text("lost");
    layout.line_end(LineEnd::hard);
    layout.note_end();
    layout.text(" on");
    layout.line_end(LineEnd::hard);
    layout.text("a");
    layout.note_begin(NoteKind::footnote);
    layout.text("foot");
    layout.note_begin(NoteKind::comment);
    layout.text("inner");
    layout.line_end(LineEnd::hard);
    layout.note_end();
    layout.text(" note");
    layout.note_end();
    layout.line_end(LineEnd::hard);
    layout.finish();
    expect_pages(log.pages, {{"head on", "", "a1", "", "--------------------", "1 foot note", "",
                              std::string(32, ' ') + "1"}});
}

// A line whose footnote does not fit goes to the next page with it.
TEST(PageLayout, ALineGoesOnWithItsFootnote) {
    const std::string document =
        ws::header() + short_page + lines({"a", "b", "c"}) + "d" + ws::note(3, "note") + "\r\n";
    expect_pages(lay_out(document),
                 {{"", "", "a", "b", "c", "", "", "1"},
                  {"", "", "d1", "", "--------------------", "1 note", "", "2"}});
}

// The non-blank characters of the body text as the reader gives them,
// outside dot lines and notes.
class BodyCharacters final : public DocumentEvents {
public:
    void text(std::string_view utf8) override {
        if (dot_ || note_ > 0) return;
        for (const char c : utf8) {
            if (c != ' ') characters.push_back(c);
        }
    }
    void tab() override {}
    void line_end(LineEnd) override { dot_ = false; }
    void page_break() override {}
    void style(Style, bool) override {}
    void dot_line(DotLine, std::string_view) override { dot_ = true; }
    void note_begin(NoteKind) override { ++note_; }
    void note_end() override { --note_; }

    std::string characters;

private:
    bool dot_ = false;
    int note_ = 0;
};

bool in_order_within(const std::string& part, const std::string& whole) {
    std::size_t at = 0;
    for (const char c : part) {
        at = whole.find(c, at);
        if (at == std::string::npos) return false;
        ++at;
    }
    return true;
}

TEST(PageLayout, RealDocumentsKeepTheirTextOnSanePages) {
    const auto documents = shared_documents();
    if (documents.empty()) GTEST_SKIP() << "no documents in " << KORVANE_SHARED_CORPUS;
    for (const auto& path : documents) {
        SCOPED_TRACE(path.string());
        const std::string bytes = read_document_file(path);
        const std::vector<Page> pages = lay_out(bytes);
        ASSERT_FALSE(pages.empty());
        std::string printed;
        for (const Page& page : pages) {
            for (const std::string& row : page.rows) {
                for (const char c : row) {
                    if (c != ' ') printed.push_back(c);
                }
            }
        }
        PieceSource source(bytes, std::size_t{1} << 20);
        BodyCharacters body;
        read_document(source, body, PageLayout::wanted());
        EXPECT_TRUE(in_order_within(body.characters, printed));
        // Pages as long as their first one where the document sets no
        // other length; numbers one after another where it sets none.
        std::string lower = bytes;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return static_cast<char>(c | 32); });
        const auto height = [](const Page& page) {
            int sum = 0;
            for (const int h : page.heights) sum += h;
            return sum;
        };
        for (std::size_t i = 1; i < pages.size(); ++i) {
            if (lower.find("\n.pl") == std::string::npos) {
                EXPECT_EQ(height(pages[i]), height(pages[0]));
            }
            if (lower.find("\n.pn") == std::string::npos) {
                EXPECT_EQ(pages[i].number, pages[i - 1].number + 1);
            }
        }
    }
}

// WordStar's own page ends in a document: the line ends (counted as the
// reader counts them, notes aside) whose line feed is the one WordStar
// writes where it ended a page when it last showed the pages (138 after a
// return in WordStar 3 and 4, 140 in WordStar 5 to 7). Blocks are skipped
// by their length, text ends at byte 26.
struct PageMarks {
    std::size_t line_ends = 0;
    std::vector<std::size_t> marked;  // the line ends' numbers, from 0
};

PageMarks page_marks(std::string_view bytes, Generation generation) {
    PageMarks marks;
    const bool old = generation == Generation::wordstar_3_4;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const std::uint8_t c = *p++;
        if (c == 26) break;
        if (!old && c == 29) {
            const std::size_t length = wordstar_block_length({p - 1, end});
            if (length != 0) p += length - 1;
            continue;
        }
        if (c == 27 && end - p >= 2 && p[1] == 28) {
            p += 2;
            continue;
        }
        const bool feed = p < end && (*p == 10 || *p == 138 || (!old && *p == 140));
        if (c == 13 || (c == 141 && (old || feed))) {
            if (feed && *p == (old ? 138 : 140)) marks.marked.push_back(marks.line_ends);
            ++marks.line_ends;
            if (feed) ++p;
        } else if (c == 10 || (old && c == 138)) {
            ++marks.line_ends;
        }
    }
    return marks;
}

// The layout, and after which line end (numbered as page_marks numbers
// them) each page but the last ended.
class BreakLog final : public DocumentEvents, public PrintedPages {
public:
    BreakLog() : layout_(*this) {}
    void text(std::string_view utf8) override { layout_.text(utf8); }
    void tab() override { layout_.tab(); }
    void line_end(LineEnd end) override {
        if (notes_ > 0) {
            layout_.line_end(end);
            return;
        }
        const std::size_t number = line_ends++;
        const bool body = !dot_;
        dot_ = false;
        layout_.line_end(end);
        if (body) last_text_end_ = number;
        last_text_at.push_back(last_text_end_);
    }
    void page_break() override { layout_.page_break(); }
    void style(Style style, bool on) override { layout_.style(style, on); }
    void dot_line(DotLine kind, std::string_view command) override {
        if (notes_ == 0) dot_ = true;
        layout_.dot_line(kind, command);
    }
    void note_begin(NoteKind kind) override {
        ++notes_;
        layout_.note_begin(kind);
    }
    void note_end() override {
        --notes_;
        layout_.note_end();
    }
    void page_number() override { layout_.page_number(); }
    void page(const PrintedPage&) override { breaks.push_back(last_text_end_); }
    void finish() override {}
    void end() {
        layout_.finish();
        if (!breaks.empty()) breaks.pop_back();  // the document's end
    }

    std::size_t line_ends = 0;
    std::vector<std::size_t> breaks;
    // For each line end, the last one before it (or itself) that ended a
    // line of text: a page that WordStar ended at a dot line (.pa) ended
    // after that text line.
    std::vector<std::size_t> last_text_at;

private:
    PageLayout layout_;
    bool dot_ = false;
    int notes_ = 0;
    std::size_t last_text_end_ = 0;
};

// How often our page breaks fall where WordStar last ended its pages, in
// the documents beside the project that carry those marks: the figures are
// printed (KORVANE_PAGE_MARKS=1 lists where); the test checks that both
// count the same line ends, so that the figures compare like with like.
TEST(PageLayout, PageBreaksBesideWordStarsOwnPageEnds) {
    const auto documents = shared_documents();
    if (documents.empty()) GTEST_SKIP() << "no documents in " << KORVANE_SHARED_CORPUS;
    std::size_t marked_total = 0, ours_total = 0, agree_total = 0;
    for (const auto& path : documents) {
        SCOPED_TRACE(path.string());
        const std::string bytes = read_document_file(path);
        PieceSource source(bytes, std::size_t{1} << 20);
        BreakLog log;
        const ReadSummary summary = read_document(source, log, PageLayout::wanted());
        log.end();
        if (summary.generation == Generation::plain_text) continue;
        const PageMarks marks = page_marks(bytes, summary.generation);
        EXPECT_EQ(marks.line_ends, log.line_ends);
        if (marks.marked.empty()) continue;
        std::size_t agree = 0;
        for (const std::size_t m : marks.marked) {
            const std::size_t text_end = log.last_text_at.at(m);
            agree += std::binary_search(log.breaks.begin(), log.breaks.end(), text_end) ? 1 : 0;
        }
        if (std::getenv("KORVANE_PAGE_MARKS") != nullptr) {
            for (const std::size_t m : marks.marked) std::cout << "m" << m << ' ';
            std::cout << '\n';
            for (const std::size_t b : log.breaks) std::cout << "b" << b << ' ';
            std::cout << '\n';
        }
        std::cout << path.filename().string() << ": " << marks.marked.size()
                  << " WordStar page ends, " << log.breaks.size() << " of our breaks, " << agree
                  << " on the same line\n";
        marked_total += marks.marked.size();
        ours_total += log.breaks.size();
        agree_total += agree;
    }
    std::cout << "all: " << marked_total << " WordStar page ends, " << ours_total
              << " of our breaks, " << agree_total << " on the same line\n";
}

}  // namespace
}  // namespace korvane
