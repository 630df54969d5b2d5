// The few terminal capabilities that the terminal layer changes or uses
// directly, kept in their own file because <term.h> defines a macro for
// every capability name (lines, columns, key_up...). Call only while the
// terminal description is loaded (between newterm and the end), except
// terminal_type_known.
#pragma once

#include <optional>
#include <string>

namespace korvane::terminal_caps {

// Whether the terminal description that TERM names can be loaded for
// standard output. Whatever the check loads it frees again: call before
// newterm, which keeps what it allocated when it fails.
bool terminal_type_known();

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

// How a line of text is taken back on the terminal at `fd`, as the
// description of the terminal type `term` (the value of TERM) gives it; for
// a program that otherwise leaves the terminal alone. Each sequence is
// empty where the terminal has none (a dumb terminal clears nothing);
// nothing at all when there is no such description. Loads and drops the
// description itself: not for use while the terminal layer runs.
struct LineControls {
    std::string line_start;  // the terminal's carriage return
    std::string line_clear;  // clear to the end of the line
};
std::optional<LineControls> line_controls(const char* term, int fd);

}  // namespace korvane::terminal_caps
