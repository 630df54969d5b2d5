// The console as the user sees it: cells (code and attribute) of the 25
// lines, the cursor, and the tones on the fake clock.
#include "runtime/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/console_rig.h"
#include "tests/support/program_rig.h"

namespace korvane {
namespace {

// Cursor to the start of line n (1-24) by line ends from home.
void go_to_line(Console& console, int n) {
    console.move_cursor(1, 1);
    for (int i = 1; i < n; ++i) console.line_end();
}

TEST(ConsoleStart, TextModeAndWidthFromTheStartingMode) {
    const struct {
        int starting, mode, width;
    } cases[] = {{0, 0, 40}, {1, 1, 40}, {2, 2, 80}, {3, 3, 80},
                 {4, 0, 40}, {5, 0, 40}, {6, 2, 80}, {7, 7, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.starting);
        ConsoleRig rig(c.starting, false);
        rig.video.screen().put(3, 5, Cell{'x', 0x4E});
        rig.video.screen().cursor_visible = true;
        rig.console.start();
        EXPECT_EQ(rig.screen().mode(), c.mode);
        EXPECT_EQ(rig.console.width(), c.width);
        for (int row = 0; row < Screen::rows; ++row)
            for (int col = 0; col < c.width; ++col)
                ASSERT_EQ(rig.screen().at(row, col), (Cell{32, 0x07}));
        EXPECT_EQ(rig.console.cursor_line(), 1);
        EXPECT_EQ(rig.console.cursor_column(), 1);
        EXPECT_FALSE(rig.screen().cursor_visible);
        EXPECT_EQ(rig.screen().cursor_shape, CursorShape::normal);
        EXPECT_TRUE(rig.speaker.tones().empty());
    }
}

TEST(ConsoleWrite, CharactersGoAtTheCursorInTheTextAttribute) {
    ConsoleRig rig;
    rig.console.write_char('A');
    rig.console.write_char(0);
    rig.console.write_char(200);
    EXPECT_EQ(rig.screen().at(0, 0), (Cell{'A', 0x07}));
    EXPECT_EQ(rig.screen().at(0, 1), (Cell{0, 0x07}));
    EXPECT_EQ(rig.screen().at(0, 2), (Cell{200, 0x07}));
    EXPECT_EQ(rig.console.cursor_column(), 4);
}

TEST(ConsoleWrite, ExactlyAFullLineThenALineEndLeavesAnEmptyLine) {
    for (const int mode : {3, 1}) {
        ConsoleRig rig(mode);
        const int w = rig.console.width();
        rig.console.print(std::string(w, 'x'), true);
        rig.console.print("next");
        EXPECT_EQ(rig.lines(1, 3), std::string(w, 'x') + "\n\nnext") << mode;
        EXPECT_EQ(rig.console.cursor_line(), 3);
    }
}

TEST(ConsoleWrite, TheCursorNeverRestsBeyondTheLastColumn) {
    ConsoleRig rig(0);
    rig.console.move_to_column(40);
    rig.console.write_char('z');
    EXPECT_EQ(rig.screen().at(0, 39).code, 'z');
    EXPECT_EQ(rig.console.cursor_line(), 2);
    EXPECT_EQ(rig.console.cursor_column(), 1);
}

TEST(ConsoleWrite, TheLastCellOfLine24ScrollsAtOnce) {
    ConsoleRig rig;
    rig.console.print("first", true);
    rig.console.print("second");
    go_to_line(rig.console, 24);
    rig.console.print(std::string(79, 'y'));
    EXPECT_EQ(rig.console.scroll_count(), 0u);
    rig.console.write_char('Z');
    EXPECT_EQ(rig.console.scroll_count(), 1u);
    EXPECT_EQ(rig.line(1), "second");
    EXPECT_EQ(rig.line(23), std::string(79, 'y') + "Z");
    EXPECT_EQ(rig.line(24), "");
    EXPECT_EQ(rig.line(25), "");
    EXPECT_EQ(rig.console.cursor_line(), 24);
    EXPECT_EQ(rig.console.cursor_column(), 1);
}

TEST(ConsoleLineEnd, ScrollsLines1To24OnlyAndFillsWithTheFillAttribute) {
    ConsoleRig rig;
    rig.video.screen().put(24, 0, Cell{'!', 0x07});  // nothing of ours writes there
    rig.console.print("top", true);
    rig.console.set_colours(15, 1);
    go_to_line(rig.console, 24);
    rig.console.print("bottom", true);
    EXPECT_EQ(rig.line(1), "");
    EXPECT_EQ(rig.line(23), "bottom");
    EXPECT_EQ(rig.line(24), "");
    EXPECT_EQ(rig.attr(24, 1), 0x1F);
    EXPECT_EQ(rig.attr(22, 1), 0x07);
    EXPECT_EQ(rig.line(25), "!");
    EXPECT_EQ(rig.console.cursor_line(), 24);
}

TEST(ConsolePrint, FitRuleMovesTextThatDoesNotFitTheRestOfTheLine) {
    const struct {
        int column;
        std::size_t length;
        int line_of_text, column_of_text;
    } cases[] = {
        {75, 6, 1, 75},  // exactly the columns left: stays
        {75, 7, 2, 1},   // one more: a line end first
        {1, 100, 1, 1},  // from column 1 nothing is moved, it wraps
        {80, 1, 1, 80}, {80, 2, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        SCOPED_TRACE(c.length);
        ConsoleRig rig;
        rig.console.move_to_column(c.column);
        rig.console.print(std::string(c.length, 'q'));
        EXPECT_EQ(rig.screen().at(c.line_of_text - 1, c.column_of_text - 1).code, 'q');
        if (c.column_of_text > 1) {
            EXPECT_EQ(rig.screen().at(c.line_of_text - 1, c.column_of_text - 2).code, ' ');
        }
    }
}

TEST(ConsolePrint, UnfittedTextWrapsWhereItStands) {
    ConsoleRig rig;
    rig.console.move_to_column(78);
    rig.console.print_unfitted("abcde");
    EXPECT_EQ(rig.line(1), std::string(77, ' ') + "abc");
    EXPECT_EQ(rig.line(2), "de");
    EXPECT_EQ(rig.console.cursor_column(), 3);
}

TEST(ConsolePrint, EmptyTextWithALineEndIsJustALineEnd) {
    ConsoleRig rig;
    rig.console.move_to_column(5);
    rig.console.print("", true);
    rig.console.print("", true);
    EXPECT_EQ(rig.console.cursor_line(), 3);
    EXPECT_EQ(rig.console.cursor_column(), 1);
}

TEST(ConsoleColours, AttributeFromForegroundAndBackground) {
    const struct {
        int f, b;
        std::uint8_t attr;
    } cases[] = {{15, 1, 0x1F}, {7, 0, 0x07}, {16, 0, 0x80}, {31, 15, 0xFF}, {20, 9, 0x94}};
    for (const auto& c : cases) {
        ConsoleRig rig;
        rig.console.set_colours(c.f, c.b);
        EXPECT_EQ(rig.console.text_attribute(), c.attr) << c.f << "," << c.b;
        EXPECT_EQ(rig.console.fill_attribute(), c.attr) << c.f << "," << c.b;
        EXPECT_EQ(rig.screen().border, 0);
    }
}

TEST(ConsoleColours, WhatIsOnScreenKeepsItsAttributeUntilCleared) {
    ConsoleRig rig;
    rig.console.print("old");
    rig.console.set_colours(15, 1);
    EXPECT_EQ(rig.attr(1, 1), 0x07);
    EXPECT_EQ(rig.attr(1, 4), 0x07);  // the blank after it was not repainted
    rig.console.print("new");
    EXPECT_EQ(rig.attr(1, 4), 0x1F);
    EXPECT_EQ(rig.line(1), "oldnew");
    rig.console.clear_screen();
    for (int row = 0; row < Screen::rows; ++row)
        for (int col = 0; col < 80; ++col) ASSERT_EQ(rig.screen().at(row, col), (Cell{32, 0x1F}));
    EXPECT_EQ(rig.console.cursor_line(), 1);
    EXPECT_EQ(rig.console.cursor_column(), 1);
}

TEST(ConsoleMove, MovingToAColumnWritesNothing) {
    ConsoleRig rig;
    rig.console.print("abcdef");
    rig.console.move_to_column(2);
    rig.console.write_char('X');
    rig.console.move_to_column(10);
    EXPECT_EQ(rig.line(1), "aXcdef");
    EXPECT_EQ(rig.console.cursor_column(), 10);
    EXPECT_EQ(rig.console.cursor_line(), 1);
}

TEST(ConsoleDevice, ScreenDeviceBytes) {
    const struct {
        const char* name;
        std::string bytes;
        std::string lines_1_to_3;
        int line, column;
    } cases[] = {
        {"CR and LF each end the line", "a\rb\nc", "a\nb\nc", 3, 2},
        {"CR LF is two line ends", "a\r\nb", "a\n\nb", 3, 2},
        {"tab from column 1", "\tx", "        x\n\n", 1, 10},
        {"tab from column 8", "1234567\tx", "1234567 x\n\n", 1, 10},
        {"tab from column 9", "12345678\tx", "12345678        x\n\n", 1, 18},
        {"28 and 29 move without writing",
         "abc\x1d\x1d\x1c"
         "Z",
         "abZ\n\n", 1, 4},
        {"other control bytes are characters", std::string("\x01\x1b\x00\x7f", 4),
         std::string("\x01\x1b\x00\x7f\n\n", 6), 1, 5},
        {"12 clears the screen", "junk\x0cok", "ok\n\n", 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRig rig;
        for (const char b : c.bytes) rig.console.write_device_byte(static_cast<std::uint8_t>(b));
        EXPECT_EQ(rig.lines(1, 3), c.lines_1_to_3);
        EXPECT_EQ(rig.console.cursor_line(), c.line);
        EXPECT_EQ(rig.console.cursor_column(), c.column);
        EXPECT_TRUE(rig.speaker.tones().empty());
    }
}

TEST(ConsoleDevice, CursorRightAndLeftWrapBetweenLines) {
    ConsoleRig rig;
    rig.console.move_cursor(2, 80);
    rig.console.write_device_byte(28);
    EXPECT_EQ(rig.console.cursor_line(), 3);
    EXPECT_EQ(rig.console.cursor_column(), 1);
    rig.console.write_device_byte(29);
    EXPECT_EQ(rig.console.cursor_line(), 2);
    EXPECT_EQ(rig.console.cursor_column(), 80);
    // At the corners of the window the cursor stays: a move never scrolls.
    rig.console.move_cursor(1, 1);
    rig.console.write_device_byte(29);
    EXPECT_EQ(rig.console.cursor_line(), 1);
    EXPECT_EQ(rig.console.cursor_column(), 1);
    rig.console.move_cursor(24, 80);
    rig.console.write_device_byte(28);
    EXPECT_EQ(rig.console.cursor_line(), 24);
    EXPECT_EQ(rig.console.cursor_column(), 80);
    EXPECT_EQ(rig.console.scroll_count(), 0u);
}

TEST(ConsoleDevice, TabAtTheEndOfALineWrapsAndStops) {
    ConsoleRig rig;
    rig.console.move_to_column(79);
    rig.console.write_device_byte(9);
    EXPECT_EQ(rig.console.cursor_line(), 2);
    EXPECT_EQ(rig.console.cursor_column(), 1);
}

TEST(ConsoleDevice, BellBeeps) {
    ConsoleRig rig;
    rig.console.write_device_byte(7);
    EXPECT_EQ(rig.speaker.tones(), (std::vector<Tone>{{800, 0, 128}}));
    EXPECT_EQ(rig.line(1), "");
}

// The flag is looked at before every byte, whatever the byte: a file of
// cursor moves or bells, which never ends a line, stops as soon as plain
// text does, and the byte that finds the flag set is not acted on.
TEST(ConsoleDevice, TheBreakFlagStopsAtTheNextByteWhateverItIs) {
    const struct {
        const char* name;
        std::uint8_t byte;
    } bytes[] = {
        {"a character", 'x'}, {"CR", 13},    {"LF", 10},           {"tab", 9},
        {"bell", 7},          {"clear", 12}, {"cursor right", 28}, {"cursor left", 29},
    };
    for (const bool termination : {false, true}) {
        for (const auto& b : bytes) {
            SCOPED_TRACE(std::string(b.name) + (termination ? ", termination" : ", break key"));
            ConsoleRig rig;
            for (const char c : std::string("shown"))
                rig.console.write_device_byte(static_cast<std::uint8_t>(c));
            if (termination) {
                rig.flag.raise_termination();
            } else {
                rig.flag.raise();
            }
            EXPECT_TRUE(rig.ends_program([&] { rig.console.write_device_byte(b.byte); }));
            EXPECT_EQ(rig.lines(1, 4), "shown\n*Break*\n\n");
            EXPECT_EQ(rig.console.cursor_line(), 2);
            EXPECT_EQ(rig.console.cursor_column(), 8);
            EXPECT_TRUE(rig.speaker.tones().empty());
            EXPECT_FALSE(rig.flag.is_set());
        }
    }
}

// ---------------------------------------------------------------------------
// The break key while a conversion shows its output on the screen device

// Numbered lines "  Line 0001" ..., each a paragraph of its own.
std::string numbered_lines(int count) {
    std::string text;
    for (int n = 1; n <= count; ++n) {
        std::string number = std::to_string(n);
        number.insert(0, 4 - number.size(), '0');
        text += "  Line " + number + "\r\n";
    }
    return text + "\x1a";
}

// The highest line number on the screen, 0 if none.
int last_line_shown(const Screen& screen) {
    int last = 0;
    for (int line = 1; line <= Screen::rows; ++line) {
        const std::string text = screen_line(screen, line);
        const std::size_t at = text.find("Line ");
        if (at != std::string::npos) last = std::max(last, std::atoi(text.c_str() + at + 5));
    }
    return last;
}

// Where the break key comes while a conversion shows its output on the
// screen, the output stops there: the line on the screen at that moment is
// the last one shown, "*Break*" follows, and every file is closed.
TEST(ConsoleDeviceBreak, AConversionShownOnTheScreenStopsWhereTheBreakCame) {
    const struct {
        const char* name;
        const char* choice;
        bool termination;
    } cases[] = {
        {"DOS to WordStar, break key", "1", false},
        {"WordStar to Ventura, break key", "2", false},
        {"DOS to WordStar, request to end", "1", true},
        {"WordStar to Ventura, request to end", "2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRig rig;
        rig.disk.add_file("BIG.TXT", numbered_lines(3000));
        rig.keyboard.type(std::string(c.choice) + "\rBIG.TXT\rSCRN:\rx\r");
        // Pressed as soon as line 1000 is shown whole and the cursor has
        // left it.
        bool pressed = false;
        rig.video.watch([&](const Screen& screen) {
            if (pressed || screen.cursor_row == 0) return;
            if (screen_line(screen, screen.cursor_row).find("Line 1000") == std::string::npos) {
                return;
            }
            pressed = true;
            if (c.termination) {
                rig.flag.raise_termination();
            } else {
                rig.flag.raise();
            }
        });
        EXPECT_EQ(rig.run(), 0);
        ASSERT_TRUE(pressed);

        const Screen& screen = rig.screen();
        EXPECT_EQ(last_line_shown(screen), 1000) << ProgramRig::text(screen);
        // "*Break*" on the line below line 1000 and its line end (and mark);
        // nothing below it, the cursor on the next line.
        const int stop = screen.cursor_row;  // 0-based row of the line above the cursor
        ASSERT_GE(stop, 3);
        EXPECT_EQ(screen_line(screen, stop), "*Break*") << ProgramRig::text(screen);
        EXPECT_NE(screen_line(screen, stop - 2).find("Line 1000"), std::string::npos)
            << ProgramRig::text(screen);
        for (int line = stop + 1; line <= Screen::rows; ++line) {
            EXPECT_EQ(screen_line(screen, line), "") << "line " << line;
        }
        EXPECT_EQ(screen.cursor_col, 0);
        EXPECT_EQ(rig.beeps(), 0);  // the finish step was never reached
        EXPECT_EQ(rig.disk.open_handles(), 0);
        EXPECT_EQ(rig.disk.closed(), std::vector<std::string>{"BIG     TXT"});
        EXPECT_EQ(rig.video.restore_count(), 1);
        EXPECT_EQ(rig.keyboard.keys_left(), 2u);  // "x\r" at the menu never read
    }
}

// Output to a disk file is not the screen: the break key lets the
// conversion finish and close its files, and the finish step's beep stops
// the program instead of "Done!".
TEST(ConsoleDeviceBreak, AConversionToAFileStillFinishesBeforeTheBreakStop) {
    for (const char* choice : {"1", "2"}) {
        SCOPED_TRACE(choice);
        const std::string input = numbered_lines(3000);
        const std::string keys = std::string(choice) + "\rBIG.TXT\rOUT.TXT\rx\r";
        ProgramRig whole;
        whole.disk.add_file("BIG.TXT", input);
        whole.keyboard.type(keys);
        EXPECT_EQ(whole.run(), 0);
        const std::optional<std::string> converted = whole.disk.bytes("OUT.TXT");
        ASSERT_TRUE(converted);

        ProgramRig rig;
        rig.disk.add_file("BIG.TXT", input);
        rig.keyboard.type(keys);
        rig.video.watch([&](const Screen& screen) {
            const std::string line = screen_line(screen, screen.cursor_row + 1);
            if (line.find("progress...*") != std::string::npos) rig.flag.raise();
        });
        EXPECT_EQ(rig.run(), 0);
        EXPECT_EQ(rig.disk.bytes("OUT.TXT"), converted);
        EXPECT_EQ(rig.disk.open_handles(), 0);
        const Screen& screen = rig.screen();
        EXPECT_EQ(screen_line(screen, screen.cursor_row), "*Break*") << ProgramRig::text(screen);
        EXPECT_EQ(ProgramRig::text(screen).find("Done!"), std::string::npos);
        EXPECT_EQ(rig.beeps(), 0);
    }
}

TEST(ConsoleBeep, SoundsAndReturnsAtOnce) {
    ConsoleRig rig;
    rig.clock.advance(1000);
    rig.console.beep();
    EXPECT_EQ(rig.speaker.tones(), (std::vector<Tone>{{800, 1000, 128}}));
    EXPECT_EQ(rig.clock.now(), 1000);
}

TEST(ConsoleBeep, TheSecondOfTwoBeepsStartsWhenTheFirstHasEnded) {
    ConsoleRig rig;
    rig.console.beep();
    rig.clock.advance(50);
    rig.console.beep();
    EXPECT_EQ(rig.speaker.tones(), (std::vector<Tone>{{800, 0, 128}, {800, 128, 128}}));
    // A beep long after the tone needs no wait.
    rig.clock.advance(1000);
    rig.console.beep();
    EXPECT_EQ(rig.speaker.tones().back(), (Tone{800, 1128, 128}));
}

TEST(ConsoleBeep, WithTheBreakFlagSetStopsInsteadOfSounding) {
    ConsoleRig rig;
    rig.console.print("Conversion in progress...***");
    rig.console.beep();
    rig.flag.raise();
    EXPECT_TRUE(rig.ends_program([&] { rig.console.beep(); }));
    EXPECT_EQ(rig.speaker.tones().size(), 1u);
    EXPECT_EQ(rig.clock.now(), 128);  // the tone still sounding was waited for first
    EXPECT_FALSE(rig.flag.is_set());
    EXPECT_EQ(rig.lines(1, 3), "Conversion in progress...***\n*Break*\n");
}

TEST(ConsoleBlip, HighThenLowEachWaitingForTheToneBefore) {
    ConsoleRig rig;
    rig.console.beep();
    rig.console.error_blip();
    EXPECT_EQ(rig.speaker.tones(),
              (std::vector<Tone>{{800, 0, 128}, {1000, 128, 32}, {500, 160, 32}}));
    // It returns while the low tone sounds.
    EXPECT_EQ(rig.clock.now(), 160);
    rig.console.error_blip();
    EXPECT_EQ(rig.speaker.tones()[3], (Tone{1000, 192, 32}));
}

TEST(ConsoleBlip, DoesNotActOnTheBreakFlag) {
    ConsoleRig rig;
    rig.flag.raise();
    rig.console.error_blip();
    EXPECT_EQ(rig.speaker.tones().size(), 2u);
    EXPECT_TRUE(rig.flag.is_set());
}

TEST(ConsoleKeys, TheCursorShowsOnlyWhileAKeyIsAwaited) {
    ConsoleRig rig;
    rig.keyboard.type("a").press(ExtendedKey::left);
    rig.console.print("Choose:");
    EXPECT_EQ(rig.console.wait_key(CursorShape::normal), Key::character('a'));
    EXPECT_EQ(rig.console.wait_key(CursorShape::insert), Key::extended(ExtendedKey::left));
    ASSERT_EQ(rig.video.shown_at_key_waits().size(), 2u);
    const Screen& first = rig.video.shown_at_key_waits()[0];
    EXPECT_TRUE(first.cursor_visible);
    EXPECT_EQ(first.cursor_shape, CursorShape::normal);
    EXPECT_EQ(screen_line(first, 1), "Choose:");
    EXPECT_EQ(first.cursor_col, 7);
    EXPECT_EQ(rig.video.shown_at_key_waits()[1].cursor_shape, CursorShape::insert);
    EXPECT_FALSE(rig.screen().cursor_visible);
}

TEST(ConsoleKeys, OutputNeverAsksForAnImmediateRedraw) {
    ConsoleRig rig;
    for (int i = 0; i < 100; ++i) rig.console.print("streaming output", true);
    for (const char b : std::string("x\r\n\t"))
        rig.console.write_device_byte(static_cast<std::uint8_t>(b));
    EXPECT_EQ(rig.video.now_count(), 0);
    EXPECT_GT(rig.video.soon_count(), 0);
}

TEST(ConsoleKeys, BreakBeforeOrDuringTheWaitIsTheBreakStop) {
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before);
        ConsoleRig rig;
        rig.console.print("Choose:");
        if (before)
            rig.flag.raise();
        else
            rig.keyboard.press_break();
        rig.keyboard.type("1");
        EXPECT_TRUE(rig.ends_program([&] { rig.console.wait_key(CursorShape::normal); }));
        EXPECT_EQ(rig.lines(1, 3), "Choose:\n*Break*\n");
        EXPECT_EQ(rig.console.cursor_line(), 2);
        EXPECT_EQ(rig.keyboard.keys_left(), 1u);  // the key typed after it is not read
        EXPECT_FALSE(rig.flag.is_set());
    }
}

TEST(ConsoleKeys, ATerminationSignalEndsLikeTheBreakKey) {
    ConsoleRig rig;
    rig.console.print("Choose:");
    rig.flag.raise_termination();
    EXPECT_TRUE(rig.ends_program([&] { rig.console.wait_key(CursorShape::normal); }));
    EXPECT_EQ(rig.lines(1, 3), "Choose:\n*Break*\n");
}

TEST(ConsoleEnd, EndProgramOnlyUnwinds) {
    ConsoleRig rig;
    rig.console.print("x");
    EXPECT_TRUE(rig.ends_program([&] { rig.console.end_program(); }));
    EXPECT_EQ(rig.console.cursor_column(), 2);
    EXPECT_EQ(rig.video.restore_count(), 0);
}

TEST(ConsoleEnd, RestoreStopsTheToneAndGivesTheCursorBack) {
    ConsoleRig rig;
    rig.console.set_colours(15, 1);
    rig.console.clear_screen();
    rig.console.print("Done!", true);
    rig.console.beep();
    rig.video.screen().cursor_shape = CursorShape::insert;
    rig.console.restore();
    EXPECT_EQ(rig.speaker.stop_count(), 1);
    EXPECT_EQ(rig.video.restore_count(), 1);
    EXPECT_TRUE(rig.screen().cursor_visible);
    EXPECT_EQ(rig.screen().cursor_shape, CursorShape::normal);
    EXPECT_EQ(rig.line(1), "Done!");
    EXPECT_EQ(rig.attr(25, 80), 0x1F);
    EXPECT_EQ(rig.console.cursor_line(), 2);
}

}  // namespace
}  // namespace korvane
