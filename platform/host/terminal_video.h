// The host terminal as the PC display, through ncurses: TerminalVideo draws
// the screen memory at the top left of the terminal: 25 rows of W cells
// (rows and columns 0-based, as in the screen memory), the PC colours on the
// terminal's, code page 437 glyphs as their Unicode characters (plain ASCII
// stand-ins where the locale is not UTF-8). It sends only what changed since
// the last frame (screen_changes.h) and never uses the terminal's alternate
// screen, so the program's last screen stays on the terminal after it ends,
// with the shell's prompt where the cursor stood.
//
// It works on the terminal of standard input and output. Take the break
// signals (host_signals.h) before constructing it.
#pragma once

#include <chrono>
#include <memory>

#include "platform/host/screen_changes.h"
#include "platform/video.h"

namespace korvane {

class TerminalVideo final : public Video {
public:
    // The smallest terminal that shows the whole screen.
    static constexpr int needed_columns = 80;
    static constexpr int needed_lines = 25;

    // Takes over the terminal. Throws std::runtime_error when standard input
    // and output are not a terminal that the terminal library knows.
    TerminalVideo();
    // Gives the terminal back if restore() has not.
    ~TerminalVideo() override;
    TerminalVideo(const TerminalVideo&) = delete;
    TerminalVideo& operator=(const TerminalVideo&) = delete;

    // 3 (80-column colour text) on a colour terminal, 7 (monochrome) otherwise.
    int starting_mode() const override { return starting_mode_; }
    Screen& screen() override { return screen_; }
    const Screen& screen() const override { return screen_; }

    // `now` draws at once. `soon` draws at most about 60 times a second and
    // costs a counter step on most calls: the clock is read only every few
    // calls, less often the more often it is called between two frames.
    void show(Show when) override;

    // Draws the last screen (clipped to a too-small terminal), gives back
    // every terminal mode (echo, line input, signal keys, keypad transmit
    // mode, the cursor's visibility) and leaves the cursor where the screen
    // memory has it. Safe to call more than once.
    void restore() override;

    // For the keyboard: the terminal cannot show the whole screen just now,
    // and says so instead.
    bool too_small() const { return too_small_; }
    // Takes a change of the terminal's size into account (redrawing) if one
    // happened since the last call. True when there was one.
    bool follow_resize();
    bool restored() const { return restored_; }

private:
    struct Curses;

    void draw(bool clipped);
    void send(const ScreenChanges& changes);
    void show_size_message(int lines, int columns);

    std::unique_ptr<Curses> curses_;
    int starting_mode_ = 3;
    Screen screen_;
    Screen drawn_;
    bool drawn_valid_ = false;  // false: the next frame redraws every cell
    CursorVisibility cursor_visibility_ = CursorVisibility::hidden;

    long soon_calls_ = 0;
    long soon_stride_ = 1;
    std::chrono::steady_clock::time_point next_frame_{};

    bool too_small_ = false;
    bool message_shown_ = false;
    bool restored_ = false;
};

}  // namespace korvane
