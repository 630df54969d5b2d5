// The page commands: numbers with and without inches, each command and its
// default, running lines placed by their blanks, the default page number,
// what counts as a change, and the page in twips. Documents go through the
// real reader, with running lines, as the page targets read them.
#include "convert/document/page_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/modern_rig.h"

namespace korvane {
namespace {

// The reader's events of a document's dot lines, passed on as a page
// target passes them.
class PageListener final : public DocumentEvents {
public:
    PageCommands commands;
    void text(std::string_view run) override {
        if (commands.in_line()) commands.text(run);
    }
    void tab() override {
        if (commands.in_line()) commands.tab();
    }
    void line_end(LineEnd) override {
        if (commands.in_line()) commands.line_end();
    }
    void page_break() override {}
    void style(Style, bool) override {}
    void dot_line(DotLine kind, std::string_view command) override {
        commands.dot_line(kind, command);
    }
    void note_begin(NoteKind) override {}
    void note_end() override {}
    void page_number() override {
        if (commands.in_line()) commands.page_number();
    }
};

PageCommands read_commands(const std::string& document) {
    PieceSource source(document, 3);
    PageListener listener;
    read_document(source, listener, WantedEvents{true, true, true});
    return listener.commands;
}

TEST(PageSetup, LengthsAreNumbersOrInches) {
    const struct {
        const char* argument;
        std::optional<double> lines;  // at 6 to the inch
    } cases[] = {
        {"66", 66}, {" 66 ", 66}, {"11\"", 66},     {" .50\"", 3}, {"4.17\"", 25.02},
        {"1.", 1},  {"0", 0},     {"2.5", 2.5},     {"", {}},      {"\"", {}},
        {"+5", {}}, {"-3", {}},   {"3cm", {}},      {"1.2.3", {}}, {"12 x", {}},
        {".", {}},  {"1 \"", 6},  {"99999999", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const std::optional<double> got = read_length(c.argument, lines_per_inch);
        ASSERT_EQ(got.has_value(), c.lines.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.lines, 1e-9);
        }
    }
}

TEST(PageSetup, EachCommandSetsItsLengthAndTheRestKeepTheirDefaults) {
    const PageSetup defaults;
    const struct {
        const char* name;
        std::string document;
        PageSetup page;
    } cases[] = {
        {"none", "text\r\n", defaults},
        {"page length", ".pl 72\r\n",
         [] {
             PageSetup p;
             p.page_length = 72;
             return p;
         }()},
        {"page length in inches, upper case", ".PL 14\"\r\n",
         [] {
             PageSetup p;
             p.page_length = 84;
             return p;
         }()},
        {"margins and their header and footer margins", ".mt 6\r\n.mb 4\r\n.hm 3\r\n.fm 1\r\n",
         [] {
             PageSetup p;
             p.top_margin = 6;
             p.bottom_margin = 4;
             p.header_margin = 3;
             p.footer_margin = 1;
             return p;
         }()},
        {"WordStar 7's envelope",
         ".pl  4.17\"\r\n.mt  2.33\"\r\n.mb   .50\"\r\n.hm   .00\"\r\n"
         ".poo 4.20\"\r\n.poe 1.00\"\r\n.rm  9.50\"\r\n",
         [] {
             PageSetup p;
             p.page_length = 25.02;
             p.top_margin = 13.98;
             p.bottom_margin = 3;
             p.header_margin = 0;
             p.page_offset = 42;
             p.right_margin = 95;
             return p;
         }()},
        {"column margins count from column 1", ".po 5\r\n.lm 11\r\n.rm 72\r\n",
         [] {
             PageSetup p;
             p.page_offset = 5;
             p.left_margin = 10;
             p.right_margin = 72;
             return p;
         }()},
        {"inch margins from column 1's left edge", ".lm 1\"\r\n.rm 6.5\"\r\n.po .5\"\r\n",
         [] {
             PageSetup p;
             p.left_margin = 10;
             p.right_margin = 65;
             p.page_offset = 5;
             return p;
         }()},
        {"what cannot be read changes nothing", ".pl 3cm\r\n.mt -2\r\n.lm +5\r\n.rm\r\n.pl 0\r\n",
         defaults},
        {"newspaper columns with their gap in inches", ".rm 3.13\"\r\n.co2,  .25\"\r\n",
         [] {
             PageSetup p;
             p.right_margin = 31.3;
             p.columns = 2;
             p.column_gap = 2.5;
             return p;
         }()},
        {"columns with the gap they had", ".co 3\r\n.co 9,x\r\n.co 0\r\n.co 2.5\r\n",
         [] {
             PageSetup p;
             p.columns = 3;
             return p;
         }()},
        {"the last one wins", ".pl 50\r\n.pl 60\r\n",
         [] {
             PageSetup p;
             p.page_length = 60;
             return p;
         }()},
        {"commands in notes or text are not commands", "see .pl 12\r\n  .pl 12\r\n", defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PageSetup got = read_commands(c.document).page();
        EXPECT_NEAR(got.page_length, c.page.page_length, 1e-9);
        EXPECT_NEAR(got.top_margin, c.page.top_margin, 1e-9);
        EXPECT_NEAR(got.bottom_margin, c.page.bottom_margin, 1e-9);
        EXPECT_NEAR(got.header_margin, c.page.header_margin, 1e-9);
        EXPECT_NEAR(got.footer_margin, c.page.footer_margin, 1e-9);
        EXPECT_NEAR(got.page_offset, c.page.page_offset, 1e-9);
        EXPECT_NEAR(got.left_margin, c.page.left_margin, 1e-9);
        EXPECT_NEAR(got.right_margin, c.page.right_margin, 1e-9);
        EXPECT_EQ(got.columns, c.page.columns);
        EXPECT_NEAR(got.column_gap, c.page.column_gap, 1e-9);
    }
}

RunningPiece text(std::string t) {
    return {false, std::move(t)};
}
const RunningPiece number{true, {}};

TEST(PageSetup, RunningLinesAreSetWhereTheirBlanksPlaceThem) {
    const struct {
        const char* name;
        std::string line;
        std::vector<RunningPiece> pieces;
        RunningAlign align;
        double indent;
    } cases[] = {
        {"left", ".he Annual report\r\n", {text("Annual report")}, RunningAlign::left, 0},
        {"a page number in the text",
         ".he Page # of the report\r\n",
         {text("Page "), number, text(" of the report")},
         RunningAlign::left,
         0},
        {"a number alone", ".he #\r\n", {number}, RunningAlign::left, 0},
        {"an escaped mark", ".he No. \\#1\r\n", {text("No. #1")}, RunningAlign::left, 0},
        {"merge printing's page number",
         ".he Page &#& of &n&\r\n",
         {text("Page "), number, text(" of &n&")},
         RunningAlign::left,
         0},
        {"merge printing's page number alone", ".he &#&\r\n", {number}, RunningAlign::left, 0},
        {"centred by blanks",
         ".he" + std::string(30, ' ') + "- # -\r\n",
         {text("- "), number, text(" -")},
         RunningAlign::centre,
         0},
        {"centred as typed behind .he",
         ".he" + std::string(27, ' ') + "Chapter One\r\n",
         {text("Chapter One")},
         RunningAlign::centre,
         0},
        {"set right",
         ".he" + std::string(59, ' ') + "Page #\r\n",
         {text("Page "), number},
         RunningAlign::right,
         0},
        {"indented", ".he      Draft\r\n", {text("Draft")}, RunningAlign::left, 5},
        {"styles and a toggle for its blank",
         ".HE\x13I.D.CHAPMAN       E1 PROJECT\x13\r\n",
         {text("I.D.CHAPMAN       E1 PROJECT")},
         RunningAlign::left,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PageCommands commands = read_commands(c.line);
        const std::vector<RunningLine> headers = commands.running().headers();
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(headers[0].pieces, c.pieces);
        EXPECT_EQ(headers[0].align, c.align);
        EXPECT_EQ(headers[0].indent, c.indent);
    }
}

TEST(PageSetup, HeaderAndFooterLinesByNumber) {
    const PageCommands commands =
        read_commands(".h1 One\r\n.h3 Three\r\n.f2 Foot two\r\n.fo Foot one\r\n");
    const std::vector<RunningLine> headers = commands.running().headers();
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[0].pieces, std::vector<RunningPiece>{text("One")});
    EXPECT_TRUE(headers[1].empty());
    EXPECT_EQ(headers[2].pieces, std::vector<RunningPiece>{text("Three")});
    const std::vector<RunningLine> footers = commands.running().footers(commands.page());
    ASSERT_EQ(footers.size(), 2u);
    EXPECT_EQ(footers[0].pieces, std::vector<RunningPiece>{text("Foot one")});
    EXPECT_EQ(footers[1].pieces, std::vector<RunningPiece>{text("Foot two")});

    // A command with no text takes its line away.
    const PageCommands taken = read_commands(".he One\r\n.fo Foot\r\n.he\r\n.fo \r\n");
    EXPECT_TRUE(taken.running().headers().empty());
    // ... and the page number comes back in its place.
    EXPECT_EQ(taken.running().footers(taken.page()).at(0).pieces,
              std::vector<RunningPiece>{number});
}

TEST(PageSetup, ThePageNumberAloneWhereNoFooterIsSet) {
    const struct {
        const char* name;
        std::string document;
        bool shown;
        RunningAlign align;
        double indent;
    } cases[] = {
        {"by default, in the middle", "", true, RunningAlign::centre, 0},
        {"not with .op", ".op\r\n", false, RunningAlign::left, 0},
        {"again with .pg", ".op\r\n.pg\r\n", true, RunningAlign::centre, 0},
        {"at its column", ".pc 10\r\n", true, RunningAlign::left, 9},
        {"at its column in inches", ".pc 2\"\r\n", true, RunningAlign::left, 20},
        {"at the right", ".pc 65\r\n", true, RunningAlign::right, 0},
        {"in the middle of other margins", ".lm 11\r\n.rm 75\r\n.pc 43\r\n", true,
         RunningAlign::centre, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PageCommands commands = read_commands(c.document + "text\r\n");
        const std::vector<RunningLine> footers = commands.running().footers(commands.page());
        if (!c.shown) {
            EXPECT_TRUE(footers.empty());
            continue;
        }
        ASSERT_EQ(footers.size(), 1u);
        EXPECT_EQ(footers[0].pieces, std::vector<RunningPiece>{number});
        EXPECT_EQ(footers[0].align, c.align);
        EXPECT_EQ(footers[0].indent, c.indent);
    }
}

// What changes a section: the page, the running lines, the numbering; not
// the text's margins or centring, nor a command that sets what was set.
TEST(PageSetup, ChangesAreToldUntilTaken) {
    const struct {
        const char* name;
        std::string commands;  // after a first take
        bool changed;
    } cases[] = {
        {"nothing", "", false},
        {"page length", ".pl 70\r\n", true},
        {"the same page length", ".pl 66\r\n", false},
        {"the same in inches", ".pl 11\"\r\n", false},
        {"a header", ".he X\r\n", true},
        {"a footer line 3", ".f3 X\r\n", true},
        {"a header taken away that was not set", ".he\r\n", false},
        {"page numbers off", ".op\r\n", true},
        {"page numbers on as they were", ".pg\r\n", false},
        {"page number column", ".pc 40\r\n", true},
        {"page numbering restarts", ".pn 5\r\n", true},
        {"text margins", ".lm 5\r\n.rm 60\r\n", false},
        {"centring", ".oc on\r\n", false},
        {"newspaper columns", ".co 2\r\n", true},
        {"other commands", ".cw 10\r\n.lh 12\r\n.uj 1\r\n", false},
        {"a comment", "..pl 40\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PieceSource source(c.commands, 5);
        PageListener listener;
        EXPECT_TRUE(listener.commands.changed());  // nothing taken yet
        listener.commands.take();
        EXPECT_FALSE(listener.commands.changed());
        read_document(source, listener, WantedEvents{true, true, true});
        EXPECT_EQ(listener.commands.changed(), c.changed);
    }
}

TEST(PageSetup, APageNumberIsGivenOnce) {
    PageCommands commands = read_commands(".pn 7\r\n.pn 12x\r\n.pn 0\r\n.pn 2.5\r\n");
    const PageSection first = commands.take();
    EXPECT_EQ(first.first_page_number, 7);
    EXPECT_EQ(commands.take().first_page_number, std::nullopt);
}

TEST(PageSetup, CentringGoesOnAndOff) {
    EXPECT_FALSE(read_commands("text\r\n").centred());
    EXPECT_TRUE(read_commands(".oc on\r\n").centred());
    EXPECT_TRUE(read_commands(".OC\r\n").centred());
    EXPECT_FALSE(read_commands(".oc on\r\n.oc off\r\n").centred());
}

TEST(PageSetup, ThePageInTwips) {
    const struct {
        const char* name;
        std::string document;
        int header_lines, footer_lines;
        PageTwips page;
    } cases[] = {
        // Letter paper; 0.8" + 6.5" of text; text from line 4 to line 58;
        // the header on line 1, the footer on line 61.
        {"WordStar's defaults", "", 1, 1, {12240, 15840, 1152, 1728, 720, 1920, 0, 1200}},
        {"two header lines fit as they can",
         ".mt 6\r\n",
         2,
         0,
         {12240, 15840, 1152, 1728, 1440, 1920, 480, 1440}},
        {"A4 in inches",
         ".pl 11.69\"\r\n.po 1\"\r\n.rm 6\"\r\n",
         1,
         1,
         {12240, 16834, 1440, 2160, 720, 1920, 0, 1200}},
        {"text too wide for letter paper widens it",
         ".rm 132\r\n",
         0,
         0,
         {20880, 15840, 1152, 720, 720, 1920, 240, 1440}},
        {"margins taller than the page",
         ".pl 10\r\n.mt 12\r\n.mb 12\r\n",
         0,
         0,
         {12240, 2400, 1152, 1728, 2160, 0, 1680, 0}},
        {"a right margin left of the left one",
         ".lm 30\r\n.rm 10\r\n",
         0,
         0,
         {12240, 15840, 5328, 12240 - 5328 - 1440, 720, 1920, 240, 1440}},
        // Two columns of 3.13" and a gap of .25" fill the usual 6.5".
        {"newspaper columns",
         ".rm 3.13\"\r\n.co 2, .25\"\r\n",
         0,
         0,
         {12240, 15840, 1152, 12240 - 1152 - 9374, 720, 1920, 240, 1440, 2, 360}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PageTwips t =
            page_twips(read_commands(c.document).page(), c.header_lines, c.footer_lines);
        EXPECT_EQ(t.paper_width, c.page.paper_width);
        EXPECT_EQ(t.paper_height, c.page.paper_height);
        EXPECT_EQ(t.left, c.page.left);
        EXPECT_EQ(t.right, c.page.right);
        EXPECT_EQ(t.top, c.page.top);
        EXPECT_EQ(t.bottom, c.page.bottom);
        EXPECT_EQ(t.header_from_top, c.page.header_from_top);
        EXPECT_EQ(t.footer_from_bottom, c.page.footer_from_bottom);
        EXPECT_EQ(t.columns, c.page.columns);
        EXPECT_EQ(t.column_gap, c.page.column_gap);
    }
}

TEST(PageSetup, ARunningLineKeepsItsFirstBytesAndWholeCharacters) {
    const std::string long_line = ".he " +
                                  std::string(PageCommands::longest_running_line - 1, 'x') +
                                  "\x1B\x82\x1C\x1B\x82\x1C more\r\n";  // two e acute
    const PageCommands commands = read_commands(long_line);
    const std::vector<RunningLine> headers = commands.running().headers();
    ASSERT_EQ(headers.size(), 1u);
    ASSERT_EQ(headers[0].pieces.size(), 1u);
    EXPECT_EQ(headers[0].pieces[0].text, std::string(PageCommands::longest_running_line - 1, 'x'));
}

}  // namespace
}  // namespace korvane
