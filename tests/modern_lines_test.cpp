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

}  // namespace
}  // namespace korvane
