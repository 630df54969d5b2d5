// What the terminal has to be sent to go from the screen it shows to the
// screen memory: the cells that differ, the cursor's visibility if it
// changes, and where the cursor stands. Worked out apart from the terminal,
// so that the terminal layer only sends the result.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/screen.h"

namespace korvane {

// The terminal's cursor states, numbered as the terminal library numbers
// them.
enum class CursorVisibility : std::uint8_t { hidden = 0, normal = 1, block = 2 };

// The insert shape shows as the terminal's block cursor.
CursorVisibility visibility_of(const Screen& screen);

struct CellChange {
    int row = 0;
    int col = 0;
    Cell cell;
    friend bool operator==(const CellChange&, const CellChange&) = default;
};

struct ScreenChanges {
    bool erase = false;  // blank the terminal before the cells are drawn
    std::vector<CellChange> cells;
    std::optional<CursorVisibility> visibility;  // only when it changes
    // Anything at all changed: the cursor goes to (cursor_row, cursor_col)
    // and the frame is sent. Nothing is sent otherwise.
    bool send = false;
    int cursor_row = 0;
    int cursor_col = 0;
};

// The changes from `shown` to `wanted` within the part of the screen the
// terminal can show (visible_rows × visible_columns from the top left); the
// cursor is kept inside that part. `shown` is null when the terminal shows
// something else (nothing drawn yet, a message, a resize), and a screen of
// another width is something else too: then everything visible is drawn
// on a blank terminal. `shown_visibility` is the cursor state the terminal
// is in.
ScreenChanges changes_between(const Screen* shown, const Screen& wanted, int visible_rows,
                              int visible_columns, CursorVisibility shown_visibility);

}  // namespace korvane
