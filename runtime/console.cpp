// The console over the screen memory, the speaker and the break flag.
//
// Lines and columns of the interface count from 1; the screen memory counts
// rows 0-24 and columns 0..W-1. Rows 0-23 are the text window, row 24 the
// function-key line, which nothing but a clear screen ever writes.
//
// Output never waits on the display: every operation that changes screen
// memory only asks for a throttled redraw (Show::soon); the one place that
// must show the screen as it is, the wait for a key, asks for Show::now.
#include "runtime/console.h"

#include <algorithm>

#include "runtime/error.h"

namespace korvane {

namespace {

constexpr int window_bottom = 23;  // row of line 24, the last that output reaches
constexpr int last_row = Screen::rows - 1;

// The PC's graphics modes fall back to the text mode of the same width.
int text_mode_for(int mode) {
    switch (mode) {
    case 4:
    case 5: return 0;
    case 6: return 2;
    default: return mode;
    }
}

}  // namespace

Console::Console(Video& video, Keyboard& keyboard, Clock& clock, Speaker& speaker, BreakFlag& flag)
    : video_(video), keyboard_(keyboard), clock_(clock), speaker_(speaker), flag_(flag) {}

void Console::start() {
    Screen& s = video_.screen();
    s.set_mode(text_mode_for(video_.starting_mode()));
    s.cursor_shape = CursorShape::normal;
    s.cursor_visible = false;
    text_attr_ = 0x07;
    fill_attr_ = 0x07;
    s.border = 0;
    tone_ends_ = clock_.now();
    clear_screen();
}

void Console::set_colours(int foreground, int background) {
    const int attr = (foreground & 15) + 16 * (background & 7) + (foreground >= 16 ? 0x80 : 0);
    text_attr_ = static_cast<std::uint8_t>(attr);
    fill_attr_ = text_attr_;
    // The border setting is never changed by this program: it stays black.
    video_.screen().border = 0;
    show_soon();
}

void Console::function_key_line_off() {
    // Line 25 is off from the start and nothing writes to it.
}

void Console::clear_screen() {
    Screen& s = video_.screen();
    s.scroll_up(0, last_row, 0, fill_attr_);
    s.cursor_row = 0;
    s.cursor_col = 0;
    show_soon();
}

void Console::move_to_column(int column) {
    Screen& s = video_.screen();
    s.cursor_col = std::clamp(column, 1, s.width()) - 1;
    show_soon();
}

void Console::move_cursor(int line, int column) {
    Screen& s = video_.screen();
    s.cursor_row = std::clamp(line, 1, window_bottom + 1) - 1;
    s.cursor_col = std::clamp(column, 1, s.width()) - 1;
}

void Console::print(std::string_view text, bool line_end) {
    Screen& s = video_.screen();
    const auto columns_left = static_cast<std::size_t>(s.width() - s.cursor_col);
    if (s.cursor_col != 0 && text.size() > columns_left) advance_line(s);
    for (const char c : text) put_char(s, static_cast<std::uint8_t>(c));
    if (line_end) advance_line(s);
    show_soon();
}

void Console::print_unfitted(std::string_view text) {
    Screen& s = video_.screen();
    for (const char c : text) put_char(s, static_cast<std::uint8_t>(c));
    show_soon();
}

void Console::line_end() {
    advance_line(video_.screen());
    show_soon();
}

void Console::write_char(std::uint8_t code) {
    put_char(video_.screen(), code);
    show_soon();
}

void Console::put_char(Screen& s, std::uint8_t code) {
    s.put(s.cursor_row, s.cursor_col, Cell{code, text_attr_});
    // The cursor never rests beyond the last column: the wrap is a line end
    // at once, so the last cell of line 24 scrolls the window straight away.
    if (++s.cursor_col >= s.width()) advance_line(s);
}

void Console::advance_line(Screen& s) {
    s.cursor_col = 0;
    if (s.cursor_row < window_bottom) {
        ++s.cursor_row;
    } else {
        s.scroll_up(0, window_bottom, 1, fill_attr_);
        s.cursor_row = window_bottom;
        ++scrolls_;
    }
}

void Console::write_device_byte(std::uint8_t byte) {
    // What goes to the screen device is a whole file scrolling by, which
    // nobody wants to watch to its end once the break key is down: the flag
    // is looked at before every byte, at the cost of one load, and taken
    // only when it is set.
    if (flag_.is_set()) act_on_flag();
    Screen& s = video_.screen();
    switch (byte) {
    case 7: beep(); return;
    case 9:
        // Blanks up to the next column that, counted from 0, is a multiple of 8.
        do {
            put_char(s, 32);
        } while (s.cursor_col % 8 != 0);
        break;
    case 10:
    case 13: advance_line(s); break;
    case 12: clear_screen(); return;
    case 28:
        // Cursor moves write nothing, so they never scroll: at the last cell
        // of the window the cursor stays.
        if (s.cursor_col + 1 < s.width()) {
            ++s.cursor_col;
        } else if (s.cursor_row < window_bottom) {
            s.cursor_col = 0;
            ++s.cursor_row;
        }
        break;
    case 29:
        if (s.cursor_col > 0) {
            --s.cursor_col;
        } else if (s.cursor_row > 0) {
            s.cursor_col = s.width() - 1;
            --s.cursor_row;
        }
        break;
    default: put_char(s, byte); break;
    }
    show_soon();
}

int Console::cursor_line() const {
    return video_.screen().cursor_row + 1;
}
int Console::cursor_column() const {
    return video_.screen().cursor_col + 1;
}
int Console::width() const {
    return video_.screen().width();
}

void Console::beep() {
    wait_for_tone();
    act_on_flag();
    sound(beep_hertz, beep_length);
}

void Console::error_blip() {
    wait_for_tone();
    sound(blip_high_hertz, blip_length);
    wait_for_tone();
    sound(blip_low_hertz, blip_length);
}

void Console::wait_for_tone() {
    clock_.wait_until(tone_ends_);
}

void Console::sound(int hertz, ShortTicks length) {
    speaker_.start_tone(hertz, length);
    tone_ends_ = clock_.now() + length;
}

Key Console::wait_key(CursorShape shape) {
    act_on_flag();
    Screen& s = video_.screen();
    s.cursor_shape = shape;
    s.cursor_visible = true;
    video_.show(Show::now);
    const std::optional<Key> key = keyboard_.wait_key(flag_);
    s.cursor_visible = false;
    if (!key) {
        flag_.take();
        stop_on_flag();
    }
    show_soon();
    return *key;
}

void Console::act_on_flag() {
    if (flag_.take()) stop_on_flag();
}

void Console::stop_on_flag() {
    // SIGTERM and SIGHUP set the flag too and end the program the same way,
    // so the screen left behind says why it stopped.
    break_stop();
}

void Console::break_stop() {
    line_end();
    print("*Break*");
    end_program();
}

void Console::end_program() {
    throw ProgramEnd{};
}

void Console::restore() {
    speaker_.stop();
    Screen& s = video_.screen();
    s.cursor_shape = CursorShape::normal;
    s.cursor_visible = true;
    video_.restore();
}

Screen& Console::screen() {
    return video_.screen();
}
const Screen& Console::screen() const {
    return video_.screen();
}

void Console::show_soon() {
    video_.show(Show::soon);
}

}  // namespace korvane
