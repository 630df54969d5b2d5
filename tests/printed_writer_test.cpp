// The printed pages as text (--to printed), through the document
// conversion as korvane-convert runs it.
#include "convert/document/printed_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/modern_rig.h"

namespace korvane {
namespace {

std::string printed(std::string_view document) {
    return convert_modern_bytes(document, ModernTarget::printed).output;
}

const std::string short_page = ".pl 4\r\n.mt 1\r\n.mb 1\r\n.po 2\r\n.pc 1\r\n.fm 0\r\n.hm 0\r\n";

TEST(PrintedText, PagesOfTheirLengthWithAFormFeedBetweenTwo) {
    const struct {
        const char* what;
        std::string document;
        std::string text;
    } cases[] = {
        {"one page, no form feed after it", short_page + "a\r\n", "\n  a\n\n  1\n"},
        {"two pages", short_page + "a\r\nb\r\nc\r\n", "\n  a\n  b\n  1\n\f\n  c\n\n  2\n"},
        {"styles not drawn, trailing blanks gone",
         short_page + "\x02"
                      "bold\x02   \r\n",
         "\n  bold\n\n  1\n"},
        {"a header in the top margin", short_page + ".he top\r\na\r\n", "  top\n  a\n\n  1\n"},
        {"UTF-8 characters", short_page + "\x1b\x82\x1c\r\n", "\n  \xc3\xa9\n\n  1\n"},
        {"a line of twice the height: a blank line after it, the footer in its place",
         short_page + ".lh 16\r\na\r\n", "\n  a\n\n  1\n"},
        {"lines of 1.5 times the height: a blank line every second line",
         ".pl 6\r\n.mt 0\r\n.mb 0\r\n.po 0\r\n.op\r\n.lh 12\r\na\r\nb\r\nc\r\nd\r\n",
         "a\nb\n\nc\nd\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(printed(c.document), c.text);
    }
}

TEST(PrintedText, WordStarsDefaultPageIs66Lines) {
    std::string document;
    for (int i = 0; i < 100; ++i) document += "line " + std::to_string(i) + "\r\n";
    const std::string text = printed(document);
    // 100 lines on 55-line pages: two pages of 66 lines.
    ASSERT_EQ(std::count(text.begin(), text.end(), '\f'), 1);
    const std::string first = text.substr(0, text.find('\f'));
    const std::string second = text.substr(text.find('\f') + 1);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 66);
    EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 66);
    EXPECT_NE(first.find("\n        line 54\n"), std::string::npos);
    EXPECT_NE(second.find("\n        line 55\n"), std::string::npos);
}

}  // namespace
}  // namespace korvane
