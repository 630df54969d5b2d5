#include "platform/host/screen_changes.h"

#include <algorithm>

namespace korvane {

CursorVisibility visibility_of(const Screen& screen) {
    if (!screen.cursor_visible) return CursorVisibility::hidden;
    return screen.cursor_shape == CursorShape::insert ? CursorVisibility::block
                                                      : CursorVisibility::normal;
}

ScreenChanges changes_between(const Screen* shown, const Screen& wanted, int visible_rows,
                              int visible_columns, CursorVisibility shown_visibility) {
    ScreenChanges changes;
    changes.erase = shown == nullptr || shown->width() != wanted.width();
    for (int row = 0; row < visible_rows; ++row) {
        for (int col = 0; col < visible_columns; ++col) {
            const Cell cell = wanted.at(row, col);
            if (changes.erase || !(cell == shown->at(row, col))) {
                changes.cells.push_back(CellChange{row, col, cell});
            }
        }
    }
    const CursorVisibility visibility = visibility_of(wanted);
    if (visibility != shown_visibility) changes.visibility = visibility;
    const bool moved = changes.erase || wanted.cursor_row != shown->cursor_row ||
                       wanted.cursor_col != shown->cursor_col;
    changes.send = changes.erase || !changes.cells.empty() || changes.visibility || moved;
    changes.cursor_row = std::clamp(wanted.cursor_row, 0, std::max(visible_rows - 1, 0));
    changes.cursor_col = std::clamp(wanted.cursor_col, 0, std::max(visible_columns - 1, 0));
    return changes;
}

}  // namespace korvane
