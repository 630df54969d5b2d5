// The line editor driven by key scripts: the buffer it returns, the screen
// cells, the cursor and its shape, and the error blips.
#include "runtime/line_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/error.h"
#include "tests/support/console_rig.h"

namespace korvane {
namespace {

using EK = ExtendedKey;

const Key enter = Key::character(13);

// Print the prompt, then edit with the given keys.
std::string edit(ConsoleRig& rig, std::string_view prompt, const std::vector<Key>& keys) {
    rig.console.print_unfitted(prompt);
    rig.press(keys);
    LineEditor editor(rig.console);
    return editor.edit();
}

TEST(LineEditorKeys, EditsOnOneLine) {
    const struct {
        const char* name;
        std::vector<Key> keys;
        std::string answer;
        int cursor_column;  // after Enter; the prompt "?" takes column 1
    } cases[] = {
        {"typing", key_script("abc", enter), "abc", 5},
        {"overwrite", key_script("abc", EK::left, EK::left, "X", enter), "aXc", 4},
        {"insert key", key_script("abc", EK::left, EK::left, EK::insert, "XY", enter), "aXYbc", 5},
        {"insert by 18", key_script("abc", "\x1d\x1d\x12", "XY", enter), "aXYbc", 5},
        {"insert at the end appends", key_script("ab", EK::insert, "c", enter), "abc", 5},
        {"left then right", key_script("abc", EK::left, EK::left, EK::right, "X", enter), "abX", 5},
        {"28 and 29", key_script("abc", "\x1d\x1d\x1c", "X", enter), "abX", 5},
        {"right at the end", key_script("ab", EK::right, "c", enter), "abc", 5},
        {"left at the start", key_script("a", EK::left, EK::left, "b", enter), "b", 3},
        {"backspace", key_script("abcd", EK::left, EK::left, "\b", enter), "acd", 3},
        {"backspace at the start", key_script("ab", EK::left, EK::left, "\b", enter), "ab", 2},
        {"del key", key_script("abcd", EK::left, EK::left, EK::left, EK::del, enter), "acd", 3},
        {"127", key_script("abcd", EK::left, EK::left, EK::left, "\x7f", enter), "acd", 3},
        {"del at the end", key_script("ab", EK::del, enter), "ab", 4},
        {"end key", key_script("abc", EK::left, EK::left, EK::end, "d", enter), "abcd", 6},
        {"14", key_script("abc", EK::left, EK::left, "\x0e", "d", enter), "abcd", 6},
        {"ctrl+end", key_script("abcdef", EK::left, EK::left, EK::left, EK::ctrl_end, enter), "abc",
         5},
        {"5", key_script("abcdef", EK::left, EK::left, EK::left, "\x05", enter), "abc", 5},
        {"esc", key_script("abc", "\x1b", "x", enter), "x", 3},
        {"enter in the middle takes everything", key_script("abc", EK::left, EK::left, enter),
         "abc", 3},
        {"stored control codes", key_script("\x01\x04\x07\x0f\x10\x13\x1a", enter),
         "\x01\x04\x07\x0f\x10\x13\x1a", 9},
        {"high codes", key_script("\x80\xe9\xff", enter), "\x80\xe9\xff", 5},
        {"ctrl+pgdn is code 1", key_script(EK::ctrl_page_down, enter), "\x01", 3},
        {"tab from column 2", key_script("\t", "x", enter), "      x", 9},
        {"tab overwrites in the middle",
         key_script("abcdefghij", EK::left, EK::left, EK::left, EK::left, EK::left, EK::left,
                    EK::left, EK::left, EK::left, "\t", enter),
         "a     ghij", 8},
        {"tab inserts in insert mode", key_script("ab", EK::left, EK::insert, "\t", enter),
         "a     b", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRig rig;
        EXPECT_EQ(edit(rig, "?", c.keys), c.answer);
        EXPECT_EQ(rig.line(1), "?" + c.answer);
        EXPECT_EQ(rig.line(2), "");
        EXPECT_EQ(rig.console.cursor_line(), 1);
        EXPECT_EQ(rig.console.cursor_column(), c.cursor_column);
        EXPECT_EQ(rig.blips(), 0);
        EXPECT_EQ(rig.keyboard.keys_left(), 0u);
        EXPECT_FALSE(rig.screen().cursor_visible);
    }
}

TEST(LineEditorKeys, RefusedKeysBlipAndChangeNothing) {
    const Key refused[] = {
        Key::character(2),
        Key::character(6),
        Key::character(10),
        Key::character(11),
        Key::character(12),
        Key::character(30),
        Key::character(31),
        Key::extended(EK::home),
        Key::extended(EK::ctrl_home),
        Key::extended(EK::up),
        Key::extended(EK::down),
        Key::extended(EK::ctrl_left),
        Key::extended(EK::ctrl_right),
        Key::extended(EK::f1),
        Key::extended(EK::f10),
        Key::extended(EK::page_up),
        Key::extended(EK::page_down),
        Key{0, 0x3C} /* F2 */,
        Key{0, 0x1E} /* Alt+A */,
    };
    for (const Key key : refused) {
        SCOPED_TRACE(int{key.code} * 1000 + key.scan);
        ConsoleRig rig;
        EXPECT_EQ(edit(rig, "", key_script("ab", EK::left, key, "c", enter)), "ac");
        EXPECT_EQ(rig.line(1), "ac");
        EXPECT_EQ(rig.blips(), 1);
        EXPECT_EQ(rig.speaker.tones().size(), 2u);
    }
}

TEST(LineEditorKeys, BackspaceBlanksTheFreedCellInTheTextAttribute) {
    ConsoleRig rig;
    rig.console.set_colours(15, 1);
    rig.console.print("[");
    rig.video.screen().put(0, 6, Cell{']', 0x07});
    EXPECT_EQ(edit(rig, "", key_script("abcde", EK::left, EK::left, EK::left, "\b", enter)),
              "acde");
    EXPECT_EQ(rig.line(1), "[acde ]");
    EXPECT_EQ(rig.attr(1, 6), 0x1F);
}

TEST(LineEditorKeys, TheCursorShapeShowsInsertMode) {
    ConsoleRig rig;
    // Insert on, a typed character keeps it, Left turns it off; Ins again,
    // then Enter ends with it off.
    EXPECT_EQ(edit(rig, "", key_script(EK::insert, "a", EK::left, "\x12", "b", enter)), "ba");
    const auto& frames = rig.video.shown_at_key_waits();
    ASSERT_EQ(frames.size(), 6u);
    const CursorShape expected[] = {CursorShape::normal, CursorShape::insert, CursorShape::insert,
                                    CursorShape::normal, CursorShape::insert, CursorShape::insert};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i].cursor_visible) << i;
        EXPECT_EQ(frames[i].cursor_shape, expected[i]) << i;
    }
    // The next answer starts in overwrite mode.
    LineEditor again(rig.console);
    rig.press(key_script(enter));
    again.edit();
    EXPECT_EQ(rig.video.shown_at_key_waits().back().cursor_shape, CursorShape::normal);
}

TEST(LineEditorKeys, KeysThatEndInsertMode) {
    const struct {
        const char* name;
        std::vector<Key> key;
    } cases[] = {
        {"left", key_script(EK::left)},
        {"29", key_script("\x1d")},
        {"right", key_script(EK::right)},
        {"28", key_script("\x1c")},
        {"end", key_script(EK::end)},
        {"14", key_script("\x0e")},
        {"ctrl+end", key_script(EK::ctrl_end)},
        {"5", key_script("\x05")},
        {"esc", key_script("\x1b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRig rig;
        rig.press(key_script(EK::insert));
        rig.press(c.key);
        edit(rig, "", key_script(enter));
        EXPECT_EQ(rig.video.shown_at_key_waits().back().cursor_shape, CursorShape::normal);
    }
}

TEST(LineEditorLimit, The256thCharacterIsRefused) {
    ConsoleRig rig;
    const std::string full(255, 'a');
    EXPECT_EQ(edit(rig, "", key_script(full, "b", enter)), full);
    EXPECT_EQ(rig.blips(), 1);
    EXPECT_EQ(rig.line(4), std::string(15, 'a'));
    EXPECT_EQ(rig.console.cursor_line(), 4);
    EXPECT_EQ(rig.console.cursor_column(), 16);
}

TEST(LineEditorLimit, InsertingIntoAFullBufferIsRefusedOverwritingIsNot) {
    ConsoleRig rig;
    const std::string full(255, 'a');
    const std::string answer =
        edit(rig, "", key_script(full, EK::left, "b", EK::left, EK::insert, "c", enter));
    EXPECT_EQ(answer, std::string(254, 'a') + "b");
    EXPECT_EQ(rig.blips(), 1);
}

TEST(LineEditorLimit, TabIsRefusedWhenTheBufferWouldReach255) {
    // After a one-byte prompt, 250 characters leave the cursor in column 12:
    // a tab is 4 blanks, 254 in all. Without the prompt it is column 11 and
    // 5 blanks, which would make 255.
    {
        ConsoleRig rig;
        EXPECT_EQ(edit(rig, ">", key_script(std::string(250, 'a'), "\t", enter)),
                  std::string(250, 'a') + "    ");
        EXPECT_EQ(rig.blips(), 0);
    }
    {
        ConsoleRig rig;
        EXPECT_EQ(edit(rig, "", key_script(std::string(250, 'a'), "\t", enter)),
                  std::string(250, 'a'));
        EXPECT_EQ(rig.blips(), 1);
    }
}

TEST(LineEditorWrap, LeftWrapsToTheEndOfThePreviousLine) {
    ConsoleRig rig(1);  // 40 columns
    rig.console.move_to_column(37);
    rig.press(key_script("abcdef", EK::left, EK::left, EK::left));
    rig.press(key_script(EK::left));
    rig.press(key_script("X", enter));
    LineEditor editor(rig.console);
    EXPECT_EQ(editor.edit(), "abXdef");
    EXPECT_EQ(rig.line(1), std::string(36, ' ') + "abXd");
    EXPECT_EQ(rig.line(2), "ef");
    // The second Left stood at the start of line 2, the third at the end of
    // line 1.
    const Screen& on_line_2 = rig.video.shown_at_key_waits()[8];
    EXPECT_EQ(on_line_2.cursor_row, 1);
    EXPECT_EQ(on_line_2.cursor_col, 0);
    const Screen& wrapped = rig.video.shown_at_key_waits()[9];
    EXPECT_EQ(wrapped.cursor_row, 0);
    EXPECT_EQ(wrapped.cursor_col, 39);
}

TEST(LineEditorWrap, DeletingShowsTheRestAgainAcrossTheLineBreak) {
    ConsoleRig rig(1);
    rig.console.move_to_column(37);
    EXPECT_EQ(
        edit(rig, "",
             key_script("abcdef", EK::left, EK::left, EK::left, EK::left, EK::left, "\b", enter)),
        "bcdef");
    EXPECT_EQ(rig.line(1), std::string(36, ' ') + "bcde");
    EXPECT_EQ(rig.line(2), "f");
}

TEST(LineEditorWrap, EscOverAWrappedAnswerBlanksEveryLineItUsed) {
    ConsoleRig rig;
    rig.console.print("Prompt:");
    EXPECT_EQ(edit(rig, "", key_script(std::string(170, 'w'), "\x1b", "ok", enter)), "ok");
    EXPECT_EQ(rig.lines(1, 4), "Prompt:ok\n\n\n");
    EXPECT_EQ(rig.console.cursor_line(), 1);
    EXPECT_EQ(rig.console.cursor_column(), 10);
}

TEST(LineEditorWrap, TypingAtLine24ScrollsAndEscReturnsToTheMovedStart) {
    ConsoleRig rig;
    rig.console.print("top", true);
    rig.console.move_cursor(24, 1);
    rig.console.print("Choose:");
    rig.press(key_script(std::string(80, 'z')));
    rig.press(key_script("\x1b", "1", enter));
    LineEditor editor(rig.console);
    EXPECT_EQ(editor.edit(), "1");
    EXPECT_EQ(rig.console.scroll_count(), 1u);
    EXPECT_EQ(rig.line(1), "");  // "top" scrolled away
    EXPECT_EQ(rig.line(23), "Choose:1");
    EXPECT_EQ(rig.line(24), "");
    EXPECT_EQ(rig.line(25), "");
    EXPECT_EQ(rig.console.cursor_line(), 23);
    EXPECT_EQ(rig.console.cursor_column(), 9);
}

TEST(LineEditorWrap, InsertingThatPushesTheAnswerPastLine24Scrolls) {
    ConsoleRig rig;
    rig.console.move_cursor(24, 75);
    rig.press(key_script("abcde", EK::left, EK::left, EK::left, EK::left, EK::insert, "X"));
    rig.press(key_script(EK::left, EK::left, "\x1b", "q", enter));
    LineEditor editor(rig.console);
    EXPECT_EQ(editor.edit(), "q");
    // After the insert "aXbcde" filled line 24 to its last cell and scrolled.
    const Screen& after_insert = rig.video.shown_at_key_waits()[11];
    EXPECT_EQ(screen_line(after_insert, 23), std::string(74, ' ') + "aXbcde");
    EXPECT_EQ(screen_line(after_insert, 24), "");
    EXPECT_EQ(after_insert.cursor_row, 22);
    EXPECT_EQ(after_insert.cursor_col, 76);
    EXPECT_EQ(rig.line(23), std::string(74, ' ') + "q");
    EXPECT_EQ(rig.console.cursor_line(), 23);
    EXPECT_EQ(rig.console.cursor_column(), 76);
}

TEST(LineEditorWrap, LongAnswerScrollingSeveralTimesOn40Columns) {
    ConsoleRig rig(0);
    rig.console.move_cursor(22, 11);
    const std::string answer(200, 'k');
    rig.press(key_script(answer));
    // Back to the first character across five screen lines, then overwrite it.
    for (int i = 0; i < 200; ++i) rig.press(key_script(EK::left));
    rig.press(key_script("A", EK::end, "\b", enter));
    LineEditor editor(rig.console);
    const std::string expected = "A" + std::string(198, 'k');
    EXPECT_EQ(editor.edit(), expected);
    // 10 + 200 cells from line 22 reach line 27: three scrolls.
    EXPECT_EQ(rig.console.scroll_count(), 3u);
    EXPECT_EQ(rig.line(19), std::string(10, ' ') + "A" + std::string(29, 'k'));
    EXPECT_EQ(rig.line(24), std::string(9, 'k'));
    EXPECT_EQ(rig.console.cursor_line(), 24);
    EXPECT_EQ(rig.console.cursor_column(), 10);
}

TEST(LineEditorBreak, CtrlCAndTheBreakKeyStopTheProgram) {
    for (const bool ctrl_c : {true, false}) {
        SCOPED_TRACE(ctrl_c);
        ConsoleRig rig;
        rig.console.print("Choose:");
        rig.press(key_script("ab", EK::insert));
        if (ctrl_c)
            rig.press(key_script("\x03"));
        else
            rig.keyboard.press_break();
        rig.press(key_script("c", enter));
        LineEditor editor(rig.console);
        EXPECT_TRUE(rig.ends_program([&] { editor.edit(); }));
        EXPECT_EQ(rig.lines(1, 3), "Choose:ab\n*Break*\n");
        EXPECT_EQ(rig.keyboard.keys_left(), 2u);
        EXPECT_EQ(rig.blips(), 0);
    }
}

TEST(LineEditorBreak, TheBreakFlagSetBeforeEditingIsActedOnAtTheFirstWait) {
    ConsoleRig rig;
    rig.flag.raise();
    rig.press(key_script("a", enter));
    LineEditor editor(rig.console);
    EXPECT_TRUE(rig.ends_program([&] { editor.edit(); }));
    EXPECT_EQ(rig.line(2), "*Break*");
    EXPECT_EQ(rig.keyboard.keys_left(), 2u);
}

TEST(LineEditorScript, AnExhaustedScriptFailsPlainly) {
    ConsoleRig rig;
    rig.press(key_script("abc"));
    LineEditor editor(rig.console);
    EXPECT_THROW(editor.edit(), KeyScriptExhausted);
}

TEST(AnswerBufferModel, EditsReportWhatMustBeDrawnAgain) {
    AnswerBuffer b;
    for (const char c : std::string("abcd")) ASSERT_TRUE(b.store(static_cast<std::uint8_t>(c)));
    b.move_left();
    b.move_left();
    const BufferChange del = b.delete_before();
    EXPECT_EQ(b.text(), "acd");
    EXPECT_EQ(del.from, 1u);
    EXPECT_EQ(del.old_length, 4u);
    b.toggle_insert();
    const auto ins = b.store('X');
    ASSERT_TRUE(ins);
    EXPECT_EQ(b.text(), "aXcd");
    EXPECT_EQ(ins->from, 1u);
    EXPECT_EQ(b.cursor(), 2u);
    const BufferChange cut = b.cut_to_end();
    EXPECT_EQ(b.text(), "aX");
    EXPECT_EQ(cut.from, 2u);
    EXPECT_EQ(cut.old_length, 4u);
    const BufferChange none = b.delete_under();
    EXPECT_EQ(none.from, 2u);
    EXPECT_EQ(none.old_length, 2u);
}

}  // namespace
}  // namespace korvane
