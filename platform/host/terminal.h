// The host terminal as the PC display and keyboard, through ncurses.
//
// TerminalVideo draws the screen memory at the top left of the terminal: 25
// rows of W cells (rows and columns 0-based, as in the screen memory), the
// PC colours on the terminal's, code page 437 glyphs as their Unicode
// characters (plain ASCII stand-ins where the locale is not UTF-8). It
// redraws only the cells that changed since the last frame and never uses
// the terminal's alternate screen, so the program's last screen stays on the
// terminal after it ends, with the shell's prompt where the cursor stood.
//
// TerminalKeyboard turns what the terminal sends into PC keys: the keypad's
// keys through the terminal description (modified keys included), escape
// sequences it does not describe through the common xterm forms, typed UTF-8
// characters into their code page 437 codes.
//
// Both work on the terminal of standard input and output. Take the break
// signals (host_signals.h) before constructing them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/keyboard.h"
#include "platform/video.h"

namespace korvane {

class BreakFlag;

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
    void draw_cells(int visible_rows, int visible_columns, bool full);
    void show_size_message(int lines, int columns);

    std::unique_ptr<Curses> curses_;
    int starting_mode_ = 3;
    Screen screen_;
    Screen drawn_;
    bool drawn_valid_ = false;  // false: the next frame redraws every cell
    int cursor_visibility_ = -1;

    long soon_calls_ = 0;
    long soon_stride_ = 1;
    std::chrono::steady_clock::time_point next_frame_{};

    bool too_small_ = false;
    bool message_shown_ = false;
    bool restored_ = false;
};

class TerminalKeyboard final : public Keyboard {
public:
    // The scan code of a key that has none on the PC (a character outside
    // code page 437, a combination the PC keyboard cannot make): an extended
    // key the line editor refuses.
    static constexpr std::uint8_t no_pc_key = 0xFF;

    // `flag` is the program's break flag: a terminal that goes away (end of
    // input, read error, hang-up) raises its termination mark.
    TerminalKeyboard(TerminalVideo& video, BreakFlag& flag);
    ~TerminalKeyboard() override;
    TerminalKeyboard(const TerminalKeyboard&) = delete;
    TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

    // Waits in short polls, so that a break (the flag set by a signal) ends
    // the wait at once. Keys typed while the terminal is too small to show
    // the screen are dropped: nobody can see what they would do.
    std::optional<Key> wait_key(const BreakFlag& flag) override;

private:
    struct Input {
        bool is_key_code;  // a keypad key decoded by the library
        std::uint32_t value;
    };
    struct KeyCode {
        int code;
        Key key;
    };

    std::optional<Input> next_input(int wait_milliseconds);
    std::optional<Key> decode(Input input);
    Key decode_key_code(int code) const;
    Key decode_escape();
    Key decode_control_sequence();
    Key decode_single_shift();

    TerminalVideo& video_;
    BreakFlag& flag_;
    std::deque<Input> pending_;
    std::vector<KeyCode> modified_keys_;
    int escape_wait_milliseconds_;
};

}  // namespace korvane
