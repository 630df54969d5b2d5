// The main menu as the user meets it: its place on the screen, which
// answers select, refuse or end, and every way out.
#include <gtest/gtest.h>

#include "tests/support/console_rig.h"
#include "tests/support/program_rig.h"

namespace korvane {
namespace {

const char* const menu_text =
    "                             ======= KORVANE =======\n"
    "\n"
    "                           1 - DOS to WS\n"
    "                           2 - WS to VENTURA PUBLISHER\n"
    "                           X - eXit\n"
    "\n"
    "                               Choose:";

std::string first_lines(const Screen& screen, int count) {
    std::string text;
    for (int n = 1; n <= count; ++n) {
        if (n > 1) text += '\n';
        text += screen_line(screen, n);
    }
    return text;
}

TEST(MainMenu, DrawnInPlaceInBrightWhiteOnBlueWithTheCursorAfterChoose) {
    ProgramRig rig;
    rig.keyboard.type("x\r");
    EXPECT_EQ(rig.run(), 0);

    const Screen& menu = rig.at_wait(0);
    EXPECT_EQ(first_lines(menu, 7), menu_text);
    EXPECT_EQ(menu.row_codes(0).substr(29, 23), "======= KORVANE =======");
    EXPECT_EQ(menu.row_codes(6).substr(31, 7), "Choose:");
    for (int row = 7; row < Screen::rows; ++row) EXPECT_EQ(screen_line(menu, row + 1), "");
    for (int row = 0; row < Screen::rows; ++row)
        for (int col = 0; col < 80; ++col)
            ASSERT_EQ(menu.at(row, col).attr, 0x1F) << "line " << row + 1 << " col " << col + 1;
    EXPECT_EQ(menu.cursor_row, 6);
    EXPECT_EQ(menu.cursor_col, 38);
    EXPECT_TRUE(menu.cursor_visible);
    EXPECT_EQ(menu.cursor_shape, CursorShape::normal);
}

TEST(MainMenu, XEndsOnAClearedBlueScreenWithTheCursorOnLineTwo) {
    for (const char* answer : {"x\r", "X\r", " X \r"}) {
        SCOPED_TRACE(answer);
        ProgramRig rig;
        rig.keyboard.type(answer);
        EXPECT_EQ(rig.run(), 0);
        EXPECT_EQ(ProgramRig::text(rig.screen()), std::string(24, '\n'));
        EXPECT_EQ(rig.screen().at(24, 79).attr, 0x1F);
        EXPECT_EQ(rig.screen().cursor_row, 1);
        EXPECT_EQ(rig.screen().cursor_col, 0);
        EXPECT_EQ(rig.video.restore_count(), 1);
        EXPECT_EQ(rig.beeps(), 0);
    }
}

// Which screen follows an answer at the menu: a conversion's help screen
// (its first line), or the menu redrawn on a cleared screen after a beep.
TEST(MainMenu, AnswersSelectOrAreRefusedWithABeep) {
    const std::string dos = "                           === DOS-to-WORDSTAR CONVERTER ===";
    const std::string ws = "                 === WORDSTAR-to-VENTURA PUBLISHER CONVERTER ===";
    const std::string menu = "                             ======= KORVANE =======";
    const struct {
        const char* answer;
        const std::string& first_line;
    } cases[] = {
        {" 1", dos},   {"1 ", dos},     {"1abc", dos},  {"1.4", dos},     {"0.5", dos},
        {"2", ws},     {"2.4", ws},     {"1.5", ws},    {"\"2\"", ws},    {"", menu},
        {"0", menu},   {"3", menu},     {"2.6", menu},  {"255", menu},    {"abc", menu},
        {"xx", menu},  {"exit", menu},  {"1 2", menu},  {"-0.4", menu},   {"-1", menu},
        {"300", menu}, {"40000", menu}, {"1E39", menu}, {"&HFFFF", menu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("answer '") + c.answer + "'");
        ProgramRig rig;
        // A conversion is given up at its first question.
        rig.keyboard.type(std::string(c.answer) + "\r");
        if (&c.first_line != &menu) rig.keyboard.type("\r");
        rig.keyboard.type("x\r");
        EXPECT_EQ(rig.run(), 0);

        const Screen& next = rig.at_wait(std::string(c.answer).size() + 1);
        EXPECT_EQ(screen_line(next, 1), c.first_line);
        EXPECT_EQ(rig.beeps(), &c.first_line == &menu ? 1 : 0);
        if (&c.first_line == &menu) {
            EXPECT_EQ(first_lines(next, 7), menu_text);
        }
    }
}

TEST(MainMenu, AGivenUpDialogueComesBackToTheMenuOnAClearedScreen) {
    ProgramRig rig;
    rig.keyboard.type("1\r\rx\r");
    rig.run();
    EXPECT_EQ(ProgramRig::text(rig.at_wait(3)), std::string(menu_text) + std::string(18, '\n'));
    EXPECT_EQ(rig.beeps(), 0);
}

TEST(MainMenu, ACommaAsksAgainOnTheNextLineWithoutRepeatingChoose) {
    ProgramRig rig;
    rig.keyboard.type("1,2\rx\r");
    rig.run();
    const Screen& again = rig.at_wait(4);
    EXPECT_EQ(screen_line(again, 7), "                               Choose:1,2");
    EXPECT_EQ(screen_line(again, 8), "?Redo from start");
    EXPECT_EQ(screen_line(again, 9), "");
    EXPECT_EQ(again.cursor_row, 8);
    EXPECT_EQ(again.cursor_col, 0);
}

TEST(MainMenu, CtrlCStopsWithBreakAndStatusZero) {
    ProgramRig rig;
    rig.keyboard.type("12\x03");
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.line(7), "                               Choose:12");
    EXPECT_EQ(rig.line(8), "*Break*");
    EXPECT_EQ(rig.line(9), "");
    EXPECT_EQ(rig.screen().cursor_row, 8);
    EXPECT_EQ(rig.video.restore_count(), 1);
}

TEST(MainMenu, TheBreakKeyDuringTheWaitStopsTheProgram) {
    ProgramRig rig;
    rig.keyboard.press_break();
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.line(7), "                               Choose:");
    EXPECT_EQ(rig.line(8), "*Break*");
}

}  // namespace
}  // namespace korvane
