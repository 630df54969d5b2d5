// Read answer on the console, the parse rules, numeric value and nearest
// integer.
#include "runtime/answer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/error.h"
#include "tests/support/console_rig.h"

namespace korvane {
namespace {

const Key enter = Key::character(13);

TEST(ParseAnswer, Rules) {
    const struct {
        std::string line;
        std::string answer;
        bool follows;
    } cases[] = {
        {"", "", false},
        {"     ", "", false},
        {"  a b  ", "a b", false},
        {"\"a,b\"", "a,b", false},
        {"\"abc", "abc", false},
        {"  \"ab \"  ", "ab ", false},
        {"\" x", " x", false},
        {"\"\"", "", false},
        {"a,b", "a", true},
        {"a,", "a", true},
        {",", "", true},
        {"a  ,b", "a", true},
        {"\"abc\"x", "abc", true},
        {"\"abc\" ,", "abc", true},
        {"\"a\"\"b\"", "a", true},
        {"a\"b\"", "a\"b\"", false},
        {"Name.TXT", "Name.TXT", false},
        {"\t1", "\t1", false},  // only byte 32 is a blank here
        {"1\x09 ", "1\x09", false},
    };
    for (const auto& c : cases) {
        const ParsedAnswer p = parse_answer(c.line);
        EXPECT_EQ(p.answer, c.answer) << "'" << c.line << "'";
        EXPECT_EQ(p.something_follows, c.follows) << "'" << c.line << "'";
    }
}

TEST(NumericValue, Table) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {" 12abc", 12},
        {"1.5E1", 15},
        {"&H1F", 31},
        {"&17", 15},
        {"-", 0},
        {".", 0},
        {"", 0},
        {"abc", 0},
        {"1 2", 12},
        {"\t1\n2 .\t5", 12.5},
        {"+7", 7},
        {"-7", -7},
        {"--7", 0},
        {"1.4", 1.4},
        {"0.5", 0.5},
        {"-0.4", -0.4},
        {"1.2.3", 1.2},
        {"1e2", 100},
        {"1D2", 100},
        {"1d-2", 0.01},
        {"2E+3", 2000},
        {"1E", 1},
        {"1E+", 1},
        {"3E x", 3},
        {"5%", 5},
        {"5#9", 5},
        {"5!", 5},
        {"1,2", 1},
        {"&h1f", 31},
        {"&HFFFF", -1},
        {"&H8000", -32768},
        {"&H7FFF", 32767},
        {"&O17", 15},
        {"&o777", 511},
        {"&", 0},
        {"&H", 0},
        {"&8", 0},
        {"&H 1 F", 31},
        {"-&H10", -16},
        {"&H0000FFFF", -1},
        {"&177777", -1},
        {"&HG", 0},
        {"1E38", 1e38},
        {"0.5E39", 5e38},
        {"1E-55", 1e-55},
        {"1E-56", 0},
        {"0.1E-55", 0},
        {"0E99", 0},
        {"000123", 123},
        {"0.000123", 0.000123},
        {"40000", 40000},
        {"-32768.5", -32768.5},
        {"12345678901234567", 12345678901234567.0},
        // The limits apply to the number's own exponent, the place of the
        // point allowed for on both sides of it.
        {"9.9E38", 9.9e38},
        {"0.15E39", 1.5e38},
        {"10E-56", 1e-55},
        {"0.01E-54", 0},
        {"0.01E-53", 1e-55},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(numeric_value(c.text), c.value) << "'" << c.text << "'";
    }
}

TEST(NumericValue, ZeroIsNeverNegative) {
    EXPECT_FALSE(std::signbit(numeric_value("-")));
    EXPECT_FALSE(std::signbit(numeric_value("-0")));
}

TEST(NumericValue, Overflow) {
    for (const char* text : {"1E39", "1D39", "-1E39", "0.1E40", "15E38", "1234567890E30", "&H10000",
                             "&200000", "&O200000", "1E99999999999999"}) {
        try {
            numeric_value(text);
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), error::overflow) << text;
        }
    }
}

TEST(NearestInteger, Table) {
    const struct {
        double x;
        int n;
    } cases[] = {
        {2.4, 2},
        {2.6, 3},
        {-0.4, 0},
        {-0.5, -1},
        {0.5, 1},
        {1.5, 2},
        {2.5, 3},
        {-2.5, -3},
        {0.49999999999999994, 0},
        {0, 0},
        {-0.0, 0},
        {32767.4, 32767},
        {-32768.4, -32768},
        {32767, 32767},
        {-32768, -32768},
        {255, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(nearest_integer(c.x), c.n) << c.x;
}

TEST(NearestInteger, Overflow) {
    for (const double x : {32767.5, -32768.5, 40000.0, -1e39, 1e300}) {
        try {
            nearest_integer(x);
            ADD_FAILURE() << "no error for " << x;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), error::overflow) << x;
        }
    }
}

TEST(ReadAnswer, PromptIsPrintedExactlyAndTheLineEnds) {
    ConsoleRig rig;
    rig.console.move_to_column(75);
    rig.press(key_script("name", enter));
    // No fit rule: the prompt wraps where it stands; nothing is added to it.
    EXPECT_EQ(read_answer(rig.console, "Convert:"), "name");
    EXPECT_EQ(rig.line(1), std::string(74, ' ') + "Conver");
    EXPECT_EQ(rig.line(2), "t:name");
    EXPECT_EQ(rig.console.cursor_line(), 3);
    EXPECT_EQ(rig.console.cursor_column(), 1);
}

TEST(ReadAnswer, TheLineEndIsDoneFromTheCursorsLine) {
    ConsoleRig rig;
    // A wrapped answer, the cursor moved back to its first screen line.
    rig.press(key_script(std::string(100, 'a')));
    for (int i = 0; i < 60; ++i) rig.press(key_script(ExtendedKey::left));
    rig.press(key_script(enter));
    EXPECT_EQ(read_answer(rig.console, ""), std::string(100, 'a'));
    EXPECT_EQ(rig.line(2), std::string(20, 'a'));
    EXPECT_EQ(rig.console.cursor_line(), 2);
    EXPECT_EQ(rig.console.cursor_column(), 1);
}

TEST(ReadAnswer, RedoFromStartAsksWithTheBarePromptOnTheNextLine) {
    ConsoleRig rig;
    rig.console.move_to_column(10);
    rig.console.print("                      Choose:");
    rig.press(key_script("1,2", enter, "\"a\"x", enter, "  2  ", enter));
    EXPECT_EQ(read_answer(rig.console, ""), "2");
    EXPECT_EQ(rig.lines(1, 6), std::string(31, ' ') +
                                   "Choose:1,2\n"
                                   "?Redo from start\n"
                                   "\"a\"x\n"
                                   "?Redo from start\n"
                                   "  2\n");
    EXPECT_EQ(rig.console.cursor_line(), 6);
}

TEST(ReadAnswer, RedoRepeatsTheGivenPrompt) {
    ConsoleRig rig;
    rig.press(key_script("a,b", enter, "\"a,b\"", enter));
    EXPECT_EQ(read_answer(rig.console, "        file to convert:"), "a,b");
    EXPECT_EQ(rig.lines(1, 3),
              "        file to convert:a,b\n"
              "?Redo from start\n"
              "        file to convert:\"a,b\"");
}

TEST(ReadAnswer, CtrlCAtAPromptIsTheBreakStop) {
    ConsoleRig rig;
    rig.press(key_script("X", "\x03"));
    EXPECT_TRUE(rig.ends_program([&] { read_answer(rig.console, "Choose:"); }));
    EXPECT_EQ(rig.lines(1, 3), "Choose:X\n*Break*\n");
}

}  // namespace
}  // namespace korvane
