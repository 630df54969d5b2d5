// What the terminal layer sends between two screens, worked out without a
// terminal.
#include "platform/host/screen_changes.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvane {
namespace {

constexpr int all_rows = Screen::rows;
constexpr int all_columns = 80;

Screen cursor_at(int row, int col) {
    Screen screen;
    screen.cursor_row = row;
    screen.cursor_col = col;
    return screen;
}

TEST(ScreenChanges, TheSameScreenSendsNothing) {
    Screen shown;
    shown.put(3, 4, Cell{65, 0x1F});
    const ScreenChanges changes =
        changes_between(&shown, shown, all_rows, all_columns, CursorVisibility::hidden);
    EXPECT_FALSE(changes.send);
    EXPECT_FALSE(changes.erase);
    EXPECT_TRUE(changes.cells.empty());
    EXPECT_FALSE(changes.visibility);
}

TEST(ScreenChanges, OnlyTheCellsThatDiffer) {
    Screen shown;
    shown.put(0, 0, Cell{65, 0x1F});
    Screen wanted = shown;
    wanted.put(0, 0, Cell{65, 0x1E});    // the attribute alone
    wanted.put(24, 79, Cell{66, 0x07});  // the code alone, bottom right
    wanted.put(10, 40, Cell{200, 0x9F});
    const ScreenChanges changes =
        changes_between(&shown, wanted, all_rows, all_columns, CursorVisibility::hidden);
    EXPECT_TRUE(changes.send);
    EXPECT_FALSE(changes.erase);
    const std::vector<CellChange> expected = {
        {0, 0, Cell{65, 0x1E}}, {10, 40, Cell{200, 0x9F}}, {24, 79, Cell{66, 0x07}}};
    EXPECT_EQ(changes.cells, expected);
}

// Nothing drawn yet, or something else shown: a blank terminal and every
// visible cell, blanks included.
TEST(ScreenChanges, WithNothingShownEveryVisibleCellIsDrawn) {
    Screen wanted;
    wanted.put(1, 2, Cell{67, 0x4E});
    const ScreenChanges changes =
        changes_between(nullptr, wanted, all_rows, all_columns, CursorVisibility::hidden);
    EXPECT_TRUE(changes.send);
    EXPECT_TRUE(changes.erase);
    ASSERT_EQ(changes.cells.size(), static_cast<std::size_t>(all_rows * all_columns));
    EXPECT_EQ(changes.cells[80 + 2], (CellChange{1, 2, Cell{67, 0x4E}}));
    EXPECT_EQ(changes.cells.back(), (CellChange{24, 79, Cell{}}));
}

TEST(ScreenChanges, AScreenOfAnotherWidthIsDrawnAnew) {
    const Screen shown(3);
    const Screen wanted(1);  // 40 columns
    const ScreenChanges changes =
        changes_between(&shown, wanted, all_rows, 40, CursorVisibility::hidden);
    EXPECT_TRUE(changes.erase);
    EXPECT_EQ(changes.cells.size(), static_cast<std::size_t>(all_rows * 40));
}

// A terminal too small for the screen (the last frame at the end) gets the
// part it can show, and the cursor inside it.
TEST(ScreenChanges, ClippedToTheVisiblePart) {
    Screen wanted = cursor_at(20, 70);
    wanted.put(5, 5, Cell{68, 0x07});
    wanted.put(5, 60, Cell{69, 0x07});
    wanted.put(15, 5, Cell{70, 0x07});
    const Screen shown;
    const ScreenChanges changes = changes_between(&shown, wanted, 10, 50, CursorVisibility::hidden);
    EXPECT_EQ(changes.cells, (std::vector<CellChange>{{5, 5, Cell{68, 0x07}}}));
    EXPECT_TRUE(changes.send);
    EXPECT_EQ(changes.cursor_row, 9);
    EXPECT_EQ(changes.cursor_col, 49);

    const ScreenChanges nothing_visible =
        changes_between(nullptr, wanted, 0, 0, CursorVisibility::hidden);
    EXPECT_TRUE(nothing_visible.cells.empty());
    EXPECT_EQ(nothing_visible.cursor_row, 0);
    EXPECT_EQ(nothing_visible.cursor_col, 0);
}

TEST(ScreenChanges, TheCursorAlone) {
    const Screen shown = cursor_at(2, 3);
    const ScreenChanges moved =
        changes_between(&shown, cursor_at(2, 4), all_rows, all_columns, CursorVisibility::hidden);
    EXPECT_TRUE(moved.send);
    EXPECT_TRUE(moved.cells.empty());
    EXPECT_FALSE(moved.visibility);
    EXPECT_EQ(moved.cursor_row, 2);
    EXPECT_EQ(moved.cursor_col, 4);

    struct Case {
        bool visible;
        CursorShape shape;
        CursorVisibility shown, expected;
    };
    const Case cases[] = {
        {true, CursorShape::normal, CursorVisibility::hidden, CursorVisibility::normal},
        {true, CursorShape::insert, CursorVisibility::normal, CursorVisibility::block},
        {false, CursorShape::insert, CursorVisibility::block, CursorVisibility::hidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.expected));
        Screen wanted = shown;
        wanted.cursor_visible = c.visible;
        wanted.cursor_shape = c.shape;
        EXPECT_EQ(visibility_of(wanted), c.expected);
        const ScreenChanges changes =
            changes_between(&shown, wanted, all_rows, all_columns, c.shown);
        EXPECT_TRUE(changes.send);
        EXPECT_EQ(changes.visibility, c.expected);
        const ScreenChanges again =
            changes_between(&shown, wanted, all_rows, all_columns, c.expected);
        EXPECT_FALSE(again.send);
    }
}

}  // namespace
}  // namespace korvane
