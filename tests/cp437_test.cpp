// Code page 437: the PC's glyphs as Unicode and back.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace korvane {
namespace {

TEST(Cp437, KnownGlyphs) {
    const struct {
        std::uint8_t code;
        char32_t unicode;
    } cases[] = {
        {0, U' '},        {1, U'\u263A'},   {7, U'\u2022'},   {13, U'\u266A'},  {27, U'\u2190'},
        {31, U'\u25BC'},  {32, U' '},       {65, U'A'},       {126, U'~'},      {127, U'\u2302'},
        {128, U'\u00C7'}, {130, U'\u00E9'}, {155, U'\u00A2'}, {158, U'\u20A7'}, {176, U'\u2591'},
        {179, U'\u2502'}, {196, U'\u2500'}, {201, U'\u2554'}, {219, U'\u2588'}, {224, U'\u03B1'},
        {225, U'\u00DF'}, {230, U'\u00B5'}, {236, U'\u221E'}, {248, U'\u00B0'}, {254, U'\u25A0'},
        {255, U'\u00A0'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        EXPECT_EQ(cp437_to_unicode(c.code), c.unicode);
    }
}

// Every code but 0 has a character of its own, so every code comes back.
TEST(Cp437, EveryCodeComesBackFromItsCharacter) {
    for (int code = 1; code < 256; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(byte)), byte) << code;
    }
}

TEST(Cp437, CharactersWithoutACode) {
    EXPECT_EQ(unicode_to_cp437(U'\u20AC'), std::nullopt);  // euro sign
    EXPECT_EQ(unicode_to_cp437(U'\u00E3'), std::nullopt);  // a with tilde
    EXPECT_EQ(unicode_to_cp437(U'\t'), std::nullopt);      // a control character is no glyph
    EXPECT_EQ(unicode_to_cp437(U'\0'), std::nullopt);
    EXPECT_EQ(unicode_to_cp437(U'\U0001F600'), std::nullopt);
}

TEST(Cp437, AsciiStandInsArePrintable) {
    for (int code = 0; code < 256; ++code) {
        const char c = cp437_ascii_stand_in(static_cast<std::uint8_t>(code));
        EXPECT_GE(c, 32) << code;
        EXPECT_LE(c, 126) << code;
        if (code >= 32 && code <= 126) {
            EXPECT_EQ(c, code);
        }
    }
    EXPECT_EQ(cp437_ascii_stand_in(130), 'e');
    EXPECT_EQ(cp437_ascii_stand_in(154), 'U');
    EXPECT_EQ(cp437_ascii_stand_in(186), '|');
    EXPECT_EQ(cp437_ascii_stand_in(201), '+');
    EXPECT_EQ(cp437_ascii_stand_in(205), '=');
    EXPECT_EQ(cp437_ascii_stand_in(219), '#');
    EXPECT_EQ(cp437_ascii_stand_in(0), ' ');
}

// Each length of UTF-8 at both ends of its range.
TEST(Utf8, EncodesEachLength) {
    const struct {
        char32_t character;
        const char* bytes;
    } cases[] = {
        {U'\0', "\0"},
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {U'\u00E9', "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {U'\u2665', "\xE2\x99\xA5"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.character));
        const std::string expected(c.bytes, c.character == 0 ? 1 : std::strlen(c.bytes));
        std::string out = "x";
        append_utf8(out, c.character);
        EXPECT_EQ(out, "x" + expected);
    }
}

}  // namespace
}  // namespace korvane
