#include "convert/document/font_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

bool in(char32_t c, std::initializer_list<Range> ranges) {
    for (const Range& range : ranges) {
        if (c >= range.first && c <= range.last) return true;
    }
    return false;
}

// What the tables made from the fonts' charts must hold: every code a
// character of its own (never a control, a surrogate or a private-use
// value, which would mean nothing outside the font), Symbol's letters
// Greek and its digits digits, Zapf Dingbats' printable codes dingbats and
// the shapes and arrows around them.
TEST(FontTables, EveryCodeIsACharacterOfItsOwn) {
    for (const Font font : {Font::symbol, Font::dingbats}) {
        SCOPED_TRACE(static_cast<int>(font));
        for (int code = 0; code < 256; ++code) {
            SCOPED_TRACE(code);
            const char32_t c = font_character(font, static_cast<std::uint8_t>(code));
            EXPECT_FALSE(in(c, {{0, 31}, {127, 159}, {0xD800, 0xDFFF}, {0xE000, 0xF8FF}}));
            if (code < 32) {
                EXPECT_EQ(c, replacement_character);
            }
        }
        EXPECT_EQ(font_character(font, ' '), U' ');
    }
    for (int code = 'A'; code <= 'z'; ++code) {
        if (code > 'Z' && code < 'a') continue;
        SCOPED_TRACE(code);
        EXPECT_TRUE(
            in(font_character(Font::symbol, static_cast<std::uint8_t>(code)), {{0x0391, 0x03D6}}));
    }
    for (int code = '0'; code <= '9'; ++code) {
        EXPECT_EQ(font_character(Font::symbol, static_cast<std::uint8_t>(code)),
                  static_cast<char32_t>(code));
    }
    for (int code = 33; code < 127; ++code) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(in(font_character(Font::dingbats, static_cast<std::uint8_t>(code)),
                       {{0x25A0, 0x25FF}, {0x2600, 0x27BF}}));
    }
}

TEST(FontTables, TypestylesOfSymbolAndZapfDingbats) {
    EXPECT_EQ(font_of_typestyle(192), Font::symbol);
    EXPECT_EQ(font_of_typestyle(82), Font::dingbats);
    // The other bits (proportional, the generic style) name no font.
    EXPECT_EQ(font_of_typestyle(0x8000 | 0x0800 | 192), Font::symbol);
    for (const int text : {0, 3, 4, 5, 81, 83, 191, 193, 0x1FF}) {
        EXPECT_EQ(font_of_typestyle(static_cast<std::uint16_t>(text)), Font::text);
    }
}

}  // namespace
}  // namespace korvane
