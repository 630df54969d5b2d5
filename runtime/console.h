// The console: one cursor, a text attribute and a fill attribute over the
// 25-line screen, the speaker and the break flag. Every character goes
// straight into the screen memory; the display is asked to catch up.
//
// The interface counts lines 1-25 and columns 1-W; the screen memory
// underneath counts from 0. Lines 1-24 are the text window; line 25 (the
// function-key line) is off for the whole run and stays blank.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/break_flag.h"
#include "platform/keyboard.h"
#include "platform/sound.h"
#include "platform/video.h"
#include "runtime/screen_device.h"

namespace korvane {

class Console : public ScreenDevice {
public:
    static constexpr int beep_hertz = 800;
    static constexpr ShortTicks beep_length = 4 * short_ticks_per_tick;

    Console(Video& video, Keyboard& keyboard, Clock& clock, Speaker& speaker, BreakFlag& flag);

    // Program start: text mode from the starting mode (4,5 -> 0; 6 -> 2),
    // cursor shape set and hidden, screen cleared in 07h, cursor home.
    void start();

    // Text and fill attribute (f mod 16) + 16 (b mod 8), + 80h when f >= 16.
    // Nothing already on the screen changes.
    void set_colours(int foreground, int background);
    void function_key_line_off();
    void clear_screen();
    void move_to_column(int column);  // 1 <= column <= W
    // Cursor to a line 1-24 and column 1-W; nothing is written. The line
    // editor uses it to move within an answer that spans screen lines.
    void move_cursor(int line, int column);

    // Print with the fit rule, then an optional line end.
    void print(std::string_view text, bool line_end = false);
    // Print without the fit rule (a prompt of read answer).
    void print_unfitted(std::string_view text);
    void line_end();
    void write_char(std::uint8_t code);
    // A byte sent to the screen device: 13 and 10 line ends, 9 tab,
    // 7 beep, 12 clear, 28/29 cursor right/left; any other byte is a character.
    // The break flag, set before the byte, does the break stop instead, so
    // that a file shown on the screen stops where the break key found it.
    void write_device_byte(std::uint8_t byte) override;

    int cursor_line() const;    // 1-24
    int cursor_column() const;  // 1-W
    int width() const override;
    std::uint8_t text_attribute() const { return text_attr_; }
    std::uint8_t fill_attribute() const { return fill_attr_; }
    // How many times the text window has scrolled so far. The line editor
    // reads it around its writes to keep the start of the answer in step
    // with the screen.
    std::uint64_t scroll_count() const { return scrolls_; }

    static constexpr int blip_high_hertz = 1000;
    static constexpr int blip_low_hertz = 500;
    static constexpr ShortTicks blip_length = short_ticks_per_tick;

    // 800 Hz for four ticks; waits for a tone still sounding; acts on the
    // break flag (break stop) instead of sounding.
    void beep();
    // The line editor's refusal: 1000 Hz for one tick, then 500 Hz for one
    // tick, each waiting for the tone before it. Returns while the second
    // one sounds.
    void error_blip();

    // Wait for a key with the cursor shown in the given shape, then hide it
    // again. The break flag, set before or during the wait (by the break key
    // or a termination signal), does the break stop instead; so it does at
    // a beep and at a byte written to the screen device.
    Key wait_key(CursorShape shape);

    // Line end, "*Break*", then end the program.
    [[noreturn]] void break_stop();
    // Unwinds to the program's outermost frame (throws ProgramEnd), which
    // does the line end, closes every slot and calls restore().
    [[noreturn]] void end_program();
    // Console given back: tone stopped, cursor normal and visible, display
    // handed back with the last screen left on it.
    void restore();

    // Screen memory, for the screen device's own cursor moves and for tests.
    Screen& screen();
    const Screen& screen() const;
    Video& video() { return video_; }
    BreakFlag& break_flag() { return flag_; }

private:
    void wait_for_tone();
    void sound(int hertz, ShortTicks length);
    void show_soon();
    // The two steps of writing one character and of a line end, on screen
    // memory the caller already holds (print runs them per byte).
    void put_char(Screen& screen, std::uint8_t code);
    void advance_line(Screen& screen);
    // The break flag, if set, is cleared and the break stop done.
    void act_on_flag();
    // The break flag was acted on: the break stop, whichever signal set it.
    [[noreturn]] void stop_on_flag();

    Video& video_;
    Keyboard& keyboard_;
    Clock& clock_;
    Speaker& speaker_;
    BreakFlag& flag_;
    std::uint8_t text_attr_ = 0x07;
    std::uint8_t fill_attr_ = 0x07;
    ShortTicks tone_ends_ = 0;
    std::uint64_t scrolls_ = 0;
};

}  // namespace korvane
