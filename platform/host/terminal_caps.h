// The few terminal capabilities that the terminal layer changes or uses
// directly, kept in their own file because <term.h> defines a macro for
// every capability name (lines, columns, key_up...). Call only while the
// terminal description is loaded (between newterm and the end).
#pragma once

#include <string>

namespace korvane::terminal_caps {

// Makes the library leave the terminal's alternate screen alone: the
// program's last screen has to stay on the terminal after it ends. The
// library has already queued the switch into the alternate screen when its
// screen is created; the returned string switches back and must be written
// right after the library's first flush. Empty when there is nothing to undo.
std::string stop_using_alternate_screen();

// Makes the library write every blank cell rather than rely on the terminal
// erasing in the current background colour: terminals differ in that, and
// every cell of the screen must really hold its attribute.
void stop_using_background_colour_erase();

// The bytes that put the cursor at row, col (0-based); empty when the
// terminal cannot address the cursor.
std::string cursor_to(int row, int col);

}  // namespace korvane::terminal_caps
