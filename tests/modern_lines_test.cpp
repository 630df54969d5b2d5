// The lines of a WordStar document as the modern targets read them: which
// lines are dot commands, what soft spaces are on the page, and the header
// and footer lines that --headers keeps.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/modern_rig.h"

namespace korvane {
namespace {

using ws::block;
using ws::header;

// A line that makes a WordStar 4 document of any input (it is a dot command).
const std::string wordstar4 = ".op\r\n";

struct Case {
    const char* name;
    std::string input;
    std::string output;
};

// Each case as plain text, read with the reader's own joining of lines
// and with every event for the writer to join: the two must agree.
void expect_text(const std::vector<Case>& cases, const std::string& before = wordstar4) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = before + c.input;
        const std::string out = convert_modern_bytes(input, ModernTarget::text).output;
        EXPECT_EQ(out, c.output);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}}) {
            EXPECT_EQ(convert_modern_bytes(input, ModernTarget::text, false, piece, true).output,
                      out);
        }
    }
}

TEST(ModernDotLines, ACommandIsKnownByItsForm) {
    expect_text({
        {"a command after a soft return", "the end of the document. \x8D\n.lm10\r\nmore text\r\n",
         "the end of the document. more text\n"},
        {"a page break after a soft return", "a question mark. \x8D\n.pa\r\nnext\r\n",
         "a question mark.\n\fnext\n"},
        {"a command with a blank after a soft return", "one \x8D\n.cp 7\r\ntwo \x8D\nthree\r\n",
         "one two three\n"},
        {"high-bit letters after a soft return", "one \x8D\n.C\xD0 3\r\ntwo\r\n", "one two\n"},
        {"a command, then an empty line, after a soft return", "one \x8D\n.cp 3\r\n\r\ntwo\r\n",
         "one\n\ntwo\n"},
        {"a comment after a soft return", "one \x8D\n..note\r\ntwo\r\n", "one two\n"},
        {"a soft return ends a command after a soft return", "one \x8D\n.cp 3\x8D\ntwo\r\n",
         "one two\n"},
        {"DOS text that starts with a point",
         ".COM file.  This conversion is performed by  LOCATE\r\n",
         ".COM file.  This conversion is performed by  LOCATE\n"},
        {"a point and soft spaces", ".\xA0.\xA0. that give\r\n", ". . . that give\n"},
        {"a point and soft spaces after a soft return", "words \x8D\n.\xA0.\xA0. that give\r\n",
         "words . . . that give\n"},
        {"a header command followed by a letter", ".hello there\r\n", ".hello there\n"},
        {"a page break command followed by a letter", ".pages\r\n", ".pages\n"},
        {"a page offset followed by a letter", ".poor\r\n.poem\r\n", ".poor\n.poem\n"},
        {"another mark after a command name", ".pa, said he\r\n", ".pa, said he\n"},
        {"the strikeout character", ".xx _\r\nx\r\n", "x\n"},
        {"arguments straight after the name", ".LH9\r\n.lm+5\r\n.rm-2\r\n.mt.5\"\r\nx\r\n", "x\n"},
        {"three-letter names", ".poo 4.20\"\r\n.poe 4.20\"\r\nx\r\n", "x\n"},
        {"numbered names", ".h1 Title\r\n.f5 Foot\r\n.t9 Entry\r\n.p# 1\r\n.e#\r\nx\r\n", "x\n"},
        {"a ruler line", ".rr----!----R\r\n.rr!---#---R\r\nx\r\n", "x\n"},
        {"a print control after the name", ".he\x13Underlined title\x13\r\nx\r\n", "x\n"},
        {"a tab after the name", ".he\tTitle\r\nx\r\n", "x\n"},
        {"the name alone at the end of the text", "x\r\n.cp", "x\n"},
        {"comments", "..x\r\n.ig ignored\r\n.IG\r\nx\r\n", "x\n"},
        {"a comment command followed by a letter", ".ignore me\r\n", ".ignore me\n"},
        {"a page break at the end of the text", "x\r\n.pa", "x\n\f"},
    });
}

// In a WordStar 5-7 file a block may stand right after the name.
TEST(ModernDotLines, ABlockAfterTheNameEndsIt) {
    const std::string tab_block = block(9, std::string(6, '\0'));
    const std::string font_block = block(15, std::string(10, '\0'));
    expect_text(
        {
            {"a page break and a block", "a \x8D\n.pa" + font_block + "\r\nb\r\n", "a\n\fb\n"},
            {"a header and a tab block", ".h3 Name" + tab_block + "Phone\r\nx\r\n", "x\n"},
            {"a command name cut by a block", ".p" + font_block + "a\r\nx\r\n", ".pa\nx\n"},
        },
        header());
}

TEST(ModernSoftSpaces, AreSpacesOnThePage) {
    const std::string font_block = block(15, "\r\x8D\n\x1A" + std::string(6, '\0'));
    expect_text({
        {"a line a soft return ends: a run between words is one space",
         "on\xE5\xA0tw\xEF\xA0\xA0 thre\xE5 \x8D\nfou\xF2\r\n", "one two three four\n"},
        {"a line a soft return ends: the spaces of a run stay", "a \xA0 b \x8D\nc\r\n", "a  b c\n"},
        {"a line a hard return ends: each soft space is a space",
         "a\xA0 b \xA0"
         "c\xA0"
         "d\r\n",
         "a  b  c d\n"},
        {"soft spaces at the start of a line after a hard return", "\xA0\xA0 one\r\n", "   one\n"},
        {"the first line of a paragraph, indented", "\xA0\xA0\xA0one \x8D\ntwo\r\n",
         "   one two\n"},
        {"soft spaces at the start of a joined line go", "one \x8D\n\xA0\xA0two\xA0\xA0three\r\n",
         "one two  three\n"},
        {"soft spaces at the end of a line go", "one\xA0\xA0\r\ntwo\xA0\x8D\nthree\r\n",
         "one\ntwo three\n"},
        {"the last line of a text",
         "a\xA0\xA0"
         "b",
         "a  b\n"},
        {"a lone CR ends the line",
         "a\xA0\xA0"
         "b\rc\r\n",
         "a  b\nc\n"},
        {"a line feed with the high bit ends the line",
         "a\xA0\xA0"
         "b\x8A"
         "c\r\n",
         "a  b\nc\n"},
        {"a soft return with no line feed",
         "a\xA0\xA0"
         "b \x8D"
         "c\r\n",
         "a b c\n"},
        {"an extended character 13 ends nothing",
         "a\xA0\xA0"
         "b\x1B\r\x1C c \x8D\nd\r\n",
         "a b\xE2\x99\xAA c d\n"},
        {"a page break in the line",
         "a\xA0\xA0"
         "b\x0C"
         "c\xA0\xA0"
         "d\r\n",
         "a  b\n\fc  d\n"},
        {"soft spaces after a point in column 1", ".\xA0\xA0x\r\n", ".  x\n"},
        {"soft spaces in a dot line", ".he\xA0\xA0Title\r\nx\r\n", "x\n"},
        {"a line longer than the reader looks ahead is a line a hard return ends",
         "a\xA0\xA0"
         "b" +
             std::string(5000, 'x') + " \x8D\nc\r\n",
         "a  b" + std::string(5000, 'x') + " c\n"},
    });
    // In a WordStar 5-7 file a block's bytes end no line, nor the text.
    expect_text(
        {
            {"a block in the line", "a\xA0\xA0" + font_block + "b \x8D\nc\r\n", "a b c\n"},
            {"a block cut off by the end of the window",
             "a\xA0\xA0" + block(15, std::string(5000, '\0')) + "b \x8D\nc\r\n", "a  b c\n"},
        },
        header());
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A WordStar 4 document of an assembler listing whose columns are soft
// spaces, as WordStar's tab writes them, then a justified paragraph: the
// columns stand in every target, the paragraph is joined.
TEST(ModernSoftSpaces, TheColumnsOfAListingStand) {
    const std::string fixtures = std::string(KORVANE_FIXTURES) + "/modern/";
    const std::string input = read_file(fixtures + "LISTING.WS");
    ASSERT_FALSE(input.empty());
    const struct {
        ModernTarget target;
        const char* suffix;
    } targets[] = {{ModernTarget::text, ".txt"},
                   {ModernTarget::markdown, ".md"},
                   {ModernTarget::html, ".html"}};
    for (const auto& t : targets) {
        SCOPED_TRACE(t.suffix);
        PieceSource source(input, 5);
        StringSink sink;
        ModernOptions options;
        options.target = t.target;
        options.title = "LISTING.WS";
        convert_to_modern(source, sink, options);
        EXPECT_EQ(sink.text, read_file(fixtures + "LISTING" + t.suffix));
    }
    const std::string text = convert_modern_bytes(input, ModernTarget::text).output;
    EXPECT_NE(text.find("\n TTYQ:  push    bc              ; save the registers\n"
                        "        push    de\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nThe routine prints the characters at HL until a 0, and keeps"),
              std::string::npos);
}

// The body of an HTML page.
std::string body(const std::string& page) {
    const auto start = page.find("<body>\n");
    const auto end = page.rfind("</body>");
    if (start == std::string::npos || end == std::string::npos) return "(no body) " + page;
    return page.substr(start + 7, end - start - 7);
}

TEST(ModernHeaders, AreParagraphsWhereTheyAreSetWhenKept) {
    const struct {
        const char* name;
        std::string input;
        std::string text, markdown, html;
    } cases[] = {
        {"a header", ".he Title\r\nText\r\n", "Title\n\nText\n", "Title\n\nText\n",
         "<p>Title</p>\n<p>Text</p>\n"},
        {"the page number mark goes, an escaped one stays",
         ".fo Page #\r\n.h2 Item \\#4 \\ a\\b\\\r\nx\r\n", "Page\n\nItem #4 \\ a\\b\\\n\nx\n",
         "Page\n\nItem #4 \\\\ a\\\\b\\\\\n\nx\n",
         "<p>Page</p>\n<p>Item #4 \\ a\\b\\</p>\n<p>x</p>\n"},
        {"a header set in the middle of a paragraph", "one \x8D\n.h1 Section\r\ntwo\r\n",
         "one\n\nSection\n\ntwo\n", "one\n\nSection\n\ntwo\n",
         "<p>one</p>\n<p>Section</p>\n<p>two</p>\n"},
        {"after a line of text, before an empty line", "one\r\n.F1 Foot\r\n\r\ntwo\r\n",
         "one\n\nFoot\n\ntwo\n", "one\n\nFoot\n\ntwo\n", "<p>one</p>\n<p>Foot</p>\n<p>two</p>\n"},
        {"print controls and spaces in a header",
         ".HE\x13I.D.CHAPMAN   E1 PROJECT\x13\x8D\n.PN 1\r\nBody\r\n",
         "I.D.CHAPMAN   E1 PROJECT\n\nBody\n",
         "I.D.CHAPMAN \xC2\xA0\xC2\xA0"
         "E1 PROJECT\n\nBody\n",
         "<p>I.D.CHAPMAN &nbsp;&nbsp;E1 PROJECT</p>\n<p>Body</p>\n"},
        {"the styles of the text around it stay out",
         "\x02"
         "bold \x8D\n.he Title\r\nmore\x02\r\n",
         "bold\n\nTitle\n\nmore\n", "**bold**\n\nTitle\n\n**more**\n",
         "<p><b>bold</b></p>\n<p>Title</p>\n<p><b>more</b></p>\n"},
        {"a header that reads as Markdown", ".he \\# Notes\r\nx\r\n", "# Notes\n\nx\n",
         "\\# Notes\n\nx\n", "<p># Notes</p>\n<p>x</p>\n"},
        {"an empty header, or one of page numbers, gives nothing", ".he\r\n.fo #\r\nx\r\n", "x\n",
         "x\n", "<p>x</p>\n"},
        {"after a page break", "a\r\n.pa\r\n.he T\r\nb\r\n", "a\n\fT\n\nb\n",
         "a\n\n---\n\nT\n\nb\n", "<p>a</p>\n<hr class=\"page-break\">\n<p>T</p>\n<p>b</p>\n"},
        {"at the end", "a\r\n.he T\r\n", "a\n\nT\n", "a\n\nT\n", "<p>a</p>\n<p>T</p>\n"},
        {"a header command followed by a letter is text", ".header\r\n", ".header\n", ".header\n",
         "<p>.header</p>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = wordstar4 + c.input;
        const struct {
            ModernTarget target;
            const std::string& output;
        } targets[] = {{ModernTarget::text, c.text},
                       {ModernTarget::markdown, c.markdown},
                       {ModernTarget::html, c.html}};
        for (const auto& t : targets) {
            SCOPED_TRACE(static_cast<int>(t.target));
            std::string out =
                convert_modern_bytes(input, t.target, false, 1 << 20, false, true).output;
            EXPECT_EQ(convert_modern_bytes(input, t.target, false, 2, true, true).output, out);
            if (t.target == ModernTarget::html) out = body(out);
            EXPECT_EQ(out, t.output);
        }
    }
}

TEST(ModernHeaders, AreLeftOutUnlessKept) {
    for (const std::string input :
         {".he Title\r\nText\r\n", "Text \x8D\n.fo Foot #\r\n", ".h5 x\r\n.f3 y\r\nText\r\n"}) {
        SCOPED_TRACE(input);
        const std::string out = convert_modern_bytes(wordstar4 + input, ModernTarget::text).output;
        EXPECT_EQ(out, "Text\n");
    }
}

TEST(ModernHeaders, AndComments) {
    const std::string input = wordstar4 + "..c\r\n.he H\r\nx\r\n";
    EXPECT_EQ(convert_modern_bytes(input, ModernTarget::text, true, 1 << 20, false, true).output,
              "[Comment: c]\n\nH\n\nx\n");
    EXPECT_EQ(convert_modern_bytes(input, ModernTarget::text, true).output, "[Comment: c]\nx\n");
}

// In a WordStar 7 file, as its merge-print lists set them: styles and a
// tab block in the text of a header.
TEST(ModernHeaders, OfAWordStar7File) {
    const std::string input = header() + ".h1 \x02Phone Directory\x02\r\n.h3 \x13Name\x13" +
                              block(9, std::string(6, '\0')) + "\x13Phone\x13\r\nBody\r\n";
    EXPECT_EQ(convert_modern_bytes(input, ModernTarget::text, false, 3, false, true).output,
              "Phone Directory\n\nName Phone\n\nBody\n");
}

}  // namespace
}  // namespace korvane
