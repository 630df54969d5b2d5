#include "convert/document/code_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "tests/support/modern_rig.h"

namespace korvane {
namespace {

using ws::byte;

std::string utf8(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

std::string as_text(std::string_view input, const UpperHalf& upper_half) {
    PieceSource source(input, 7);
    StringSink sink;
    ModernOptions options;
    options.target = ModernTarget::text;
    options.upper_half = upper_half;
    convert_to_modern(source, sink, options);
    return sink.text;
}

// A byte above 127 of each code page, read as plain text, as a WordStar 4
// extended character (27 x 28, in a document a soft return marks as
// WordStar 3 or 4) and as a byte of WordStar 5-7 text.
TEST(CodePages, TheReaderReadsBytesAboveTheLowHalfInTheCodePageGiven) {
    const struct {
        int code_page;
        int code;
        char32_t character;
    } cases[] = {
        {850, 0x9B, U'ø'}, {850, 0xD0, U'ð'}, {852, 0xA5, U'ą'}, {866, 0x80, U'А'},
        {866, 0xE0, U'р'}, {865, 0x9B, U'ø'}, {860, 0x80, U'Ç'}, {860, 0x84, U'ã'},
        {863, 0x84, U'Â'}, {437, 0x9B, U'¢'}, {437, 0xE1, U'ß'}, {737, 0x80, U'Α'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("code page " + std::to_string(c.code_page) + ", byte " +
                     std::to_string(c.code));
        const auto page = load_code_page(c.code_page);
        ASSERT_TRUE(page);
        const std::string ch = utf8(c.character);
        EXPECT_EQ(as_text("x" + byte(c.code) + "y\r\n", page->upper_half), "x" + ch + "y\n");
        EXPECT_EQ(as_text("x" + ws::extended(c.code) + "y\x8D\nz\r\n", page->upper_half),
                  "x" + ch + "y z\n");
        EXPECT_EQ(as_text(ws::header() + "x" + byte(c.code) + "y\r\n", page->upper_half),
                  "x" + ch + "y\n");
    }
}

// The default stays code page 437, and so do the codes below 128 of an
// extended character whatever the code page.
TEST(CodePages, CodePage437IsTheDefaultAndTheLowCodesStayItsOwn) {
    ModernOptions options;
    EXPECT_EQ(options.upper_half, code_page_437());
    const auto page = load_code_page(866);
    ASSERT_TRUE(page);
    EXPECT_EQ(as_text("x" + ws::extended(3) + "y\x8D\nz\r\n", page->upper_half),
              "x" + utf8(cp437_to_unicode(3)) + "y z\n");
}

// The program's own table of code page 437 is what the system's
// converter reads as code page 437.
TEST(CodePages, TheOwnTableOfCodePage437AgreesWithTheConverter) {
    const auto converted = converter_upper_half(437);
    ASSERT_TRUE(converted);
    for (int i = 0; i < 128; ++i) {
        SCOPED_TRACE(128 + i);
        EXPECT_EQ((*converted)[i], code_page_437()[i]);
    }
}

// Every known code page has its table, with no control character in it
// (the reader keeps controls out of the text), and no other page has one.
TEST(CodePages, EveryKnownCodePageLoadsWithoutControlsAndNoOther) {
    for (const int number : known_code_pages()) {
        SCOPED_TRACE(number);
        const auto page = load_code_page(number);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->number, number);
        int unassigned = 0;
        for (const char32_t c : page->upper_half) {
            EXPECT_GE(c, 0xA0u);
            unassigned += c == 0xFFFD ? 1 : 0;
        }
        // A few bytes have no character in some code pages (857, 869).
        EXPECT_LT(unassigned, 16);
        EXPECT_NE(known_code_pages_text().find(std::to_string(number)), std::string::npos);
    }
    for (const int number : {0, 1, 100, 864, 1252, 65001}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(load_code_page(number));
    }
}

}  // namespace
}  // namespace korvane
