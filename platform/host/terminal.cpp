// The terminal through ncurses (wide-character build). Rows and columns are
// 0-based, as in the screen memory; the screen is drawn at the terminal's
// top left.
//
// Drawing is a function of (last frame, screen memory): the cells that
// differ are handed to ncurses, which sends them with one flush. Keys come
// from ncurses's keypad decoding where the terminal description names them;
// escape sequences it leaves undecoded are read here in their common xterm
// forms, so that no part of a key's sequence is ever typed as text.
//
// Terminal modes while the program runs: no echo, no line input, signal
// keys on but only Ctrl+C (SIGINT, the break key); Ctrl+\ and Ctrl+Z reach
// the program as the codes 28 and 26 they are on the PC, and Ctrl+S and
// Ctrl+Q as 19 and 17 (no output flow control). Return arrives as 13 and
// Ctrl+J as 10.
#include "platform/host/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/break_flag.h"
#include "platform/cp437.h"
#include "platform/host/host_signals.h"
#include "platform/host/terminal_caps.h"

namespace korvane {

namespace {

// What a lone Esc waits for before it counts as the Esc key: long enough for
// the rest of a key's sequence to arrive over a slow link, short enough not
// to be felt. The ESCDELAY environment variable, if set, has the last word.
constexpr int escape_delay_milliseconds = 40;
// The longest a key wait sleeps before it looks at the break flag again
// (a signal usually ends the sleep at once).
constexpr int poll_milliseconds = 50;
constexpr auto frame_interval = std::chrono::microseconds(16667);
constexpr long longest_soon_stride = 1024;

std::atomic<bool> resize_pending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_window_change(int) {
    resize_pending.store(true, std::memory_order_relaxed);
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // the terminal is gone: nothing left to tell it
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) on
// the terminal's ANSI order (black, red, green, yellow, blue, magenta, cyan,
// white): bits 0 and 2 change places.
constexpr std::array<short, 8> ansi_of_pc = {0, 4, 2, 6, 1, 5, 3, 7};

enum class Palette : std::uint8_t { sixteen, eight, none };

}  // namespace

struct TerminalVideo::Curses {
    SCREEN* screen = nullptr;
    termios original{};
    bool have_original = false;
    struct sigaction old_window_change {};
    Palette palette = Palette::none;
    std::array<wchar_t, 256> glyph{};

    // Pair 0 is the terminal's default colours. Sixteen colours need 128
    // pairs of their own; eight fit in the 64 pairs of the smaller
    // terminals, with black on black left to pair 0.
    short pair_of(int foreground, int background) const {
        if (palette == Palette::sixteen)
            return static_cast<short>(1 + background * 16 + foreground);
        return static_cast<short>(background * 8 + foreground % 8);
    }

    void put(int row, int col, Cell cell) const {
        const int foreground = cell.attr & 15;
        const int background = (cell.attr >> 4) & 7;
        attr_t attrs = A_NORMAL;
        short pair = 0;
        switch (palette) {
        case Palette::sixteen: pair = pair_of(foreground, background); break;
        case Palette::eight:
            pair = pair_of(foreground, background);
            if (foreground >= 8) attrs |= A_BOLD;
            break;
        case Palette::none:
            // A monochrome display knows normal, bright and reverse.
            if (foreground >= 8) attrs |= A_BOLD;
            if (background == 7) attrs |= A_REVERSE;
            break;
        }
        if ((cell.attr & 0x80) != 0) attrs |= A_BLINK;
        const wchar_t text[2] = {glyph[cell.code], L'\0'};
        cchar_t shown{};
        setcchar(&shown, text, attrs, pair, nullptr);
        // The bottom right cell reports an error (the cursor cannot move on)
        // but is written all the same.
        mvwadd_wch(stdscr, row, col, &shown);
    }
};

TerminalVideo::TerminalVideo() : curses_(std::make_unique<Curses>()) {
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
        throw std::runtime_error("standard input and output must be a terminal");
    }
    std::setlocale(LC_CTYPE, "");
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    for (int code = 0; code < 256; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        wchar_t shown = static_cast<wchar_t>(cp437_ascii_stand_in(byte));
        if (utf8) {
            const auto unicode = static_cast<wchar_t>(cp437_to_unicode(byte));
            if (wcwidth(unicode) == 1) shown = unicode;
        }
        curses_->glyph[static_cast<std::size_t>(code)] = shown;
    }

    curses_->have_original = tcgetattr(STDOUT_FILENO, &curses_->original) == 0;

    // Taken before the library starts, so that it installs no handler of its
    // own: a resize is then noticed by show() as well as by the key wait.
    struct sigaction window_change {};
    window_change.sa_handler = on_window_change;
    sigemptyset(&window_change.sa_mask);
    window_change.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &window_change, &curses_->old_window_change);

    // The size is the terminal's own, never $LINES and $COLUMNS.
    use_env(FALSE);
    use_tioctl(TRUE);
    curses_->screen =
        terminal_caps::terminal_type_known() ? newterm(nullptr, stdout, stdin) : nullptr;
    if (curses_->screen != nullptr && terminal_caps::cursor_to(0, 0).empty()) {
        endwin();
        delscreen(curses_->screen);
        curses_->screen = nullptr;
    }
    if (curses_->screen == nullptr) {
        sigaction(SIGWINCH, &curses_->old_window_change, nullptr);
        throw std::runtime_error(
            "the terminal type (TERM) is unknown or cannot address the cursor");
    }
    if (curses_->have_original) remember_terminal_modes(STDOUT_FILENO, curses_->original);
    const std::string leave_alternate_screen = terminal_caps::stop_using_alternate_screen();
    terminal_caps::stop_using_background_colour_erase();
    if (std::getenv("ESCDELAY") == nullptr) set_escdelay(escape_delay_milliseconds);

    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    idlok(stdscr, TRUE);
    leaveok(stdscr, FALSE);

    termios modes{};
    if (tcgetattr(STDOUT_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        modes.c_cc[VQUIT] = _POSIX_VDISABLE;
        modes.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VLNEXT
        modes.c_cc[VLNEXT] = _POSIX_VDISABLE;
#endif
#ifdef VDISCARD
        modes.c_cc[VDISCARD] = _POSIX_VDISABLE;
#endif
        tcsetattr(STDOUT_FILENO, TCSANOW, &modes);
        def_prog_mode();
    }

    if (has_colors() && start_color() == OK) {
        // With the terminal's own colours as the library's default, the
        // library's end does not blank the terminal's bottom line (which may
        // be the screen's line 25) in them.
        use_default_colors();
        if (COLORS >= 16 && COLOR_PAIRS > 128) {
            curses_->palette = Palette::sixteen;
        } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
            curses_->palette = Palette::eight;
        }
    }
    if (curses_->palette != Palette::none) {
        const int colours = curses_->palette == Palette::sixteen ? 16 : 8;
        for (int background = 0; background < 8; ++background) {
            for (int foreground = 0; foreground < colours; ++foreground) {
                const short pair = curses_->pair_of(foreground, background);
                if (pair == 0) continue;
                const auto ansi = static_cast<short>(ansi_of_pc[foreground & 7] + (foreground & 8));
                init_pair(pair, ansi, ansi_of_pc[static_cast<std::size_t>(background)]);
            }
        }
    }
    starting_mode_ = curses_->palette == Palette::none ? 7 : 3;
    screen_.set_mode(starting_mode_);

    curs_set(0);
    cursor_visibility_ = 0;
    // The library queued its switch into the alternate screen when it
    // started; flush it and switch straight back, then draw everything anew
    // on the normal screen.
    wrefresh(stdscr);
    if (!leave_alternate_screen.empty()) {
        write_all(STDOUT_FILENO, leave_alternate_screen);
        clearok(curscr, TRUE);
    }
}

TerminalVideo::~TerminalVideo() {
    restore();
    if (curses_->screen != nullptr) delscreen(curses_->screen);
}

void TerminalVideo::show(Show when) {
    if (when == Show::soon) {
        if (++soon_calls_ < soon_stride_) return;
        soon_calls_ = 0;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_frame_) {
            // Called often: look at the clock less often.
            soon_stride_ = std::min(soon_stride_ * 2, longest_soon_stride);
            return;
        }
        soon_stride_ = 1;
        next_frame_ = now + frame_interval;
    }
    if (restored_) return;
    if (!follow_resize()) draw(false);
}

bool TerminalVideo::follow_resize() {
    if (restored_ || !resize_pending.exchange(false, std::memory_order_relaxed)) return false;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resizeterm(size.ws_row, size.ws_col);
    }
    // The terminal may have rewrapped or cut what it showed; a size message
    // names the new size.
    clearok(curscr, TRUE);
    drawn_valid_ = false;
    message_shown_ = false;
    draw(false);
    return true;
}

void TerminalVideo::draw(bool clipped) {
    const int lines = LINES;
    const int columns = COLS;
    const int width = screen_.width();
    too_small_ = lines < needed_lines || columns < std::max(needed_columns, width);
    if (too_small_ && !clipped) {
        if (!message_shown_) show_size_message(lines, columns);
        return;
    }
    const bool full = !drawn_valid_ || message_shown_ || drawn_.width() != width;
    if (full) werase(stdscr);
    message_shown_ = false;
    draw_cells(std::min(Screen::rows, lines), std::min(width, columns), full);
}

void TerminalVideo::draw_cells(int visible_rows, int visible_columns, bool full) {
    bool changed = full;
    for (int row = 0; row < visible_rows; ++row) {
        for (int col = 0; col < visible_columns; ++col) {
            const Cell cell = screen_.at(row, col);
            if (full || !(cell == drawn_.at(row, col))) {
                curses_->put(row, col, cell);
                changed = true;
            }
        }
    }
    const int visibility = !screen_.cursor_visible                       ? 0
                           : screen_.cursor_shape == CursorShape::insert ? 2
                                                                         : 1;
    if (visibility != cursor_visibility_) {
        if (curs_set(visibility) == ERR && visibility == 2) curs_set(1);
        cursor_visibility_ = visibility;
        changed = true;
    }
    if (screen_.cursor_row != drawn_.cursor_row || screen_.cursor_col != drawn_.cursor_col) {
        changed = true;
    }
    if (changed) {
        wmove(stdscr, std::clamp(screen_.cursor_row, 0, std::max(visible_rows - 1, 0)),
              std::clamp(screen_.cursor_col, 0, std::max(visible_columns - 1, 0)));
        wrefresh(stdscr);
    }
    drawn_ = screen_;
    drawn_valid_ = true;
}

void TerminalVideo::show_size_message(int lines, int columns) {
    const std::string message = "Korvane needs a terminal of at least " +
                                std::to_string(std::max(needed_columns, screen_.width())) +
                                " columns and " + std::to_string(needed_lines) +
                                " lines. This one has " + std::to_string(columns) +
                                " columns and " + std::to_string(lines) + " lines.";
    werase(stdscr);
    // Word-wrapped to the terminal's width.
    int row = 0;
    std::size_t start = 0;
    const auto width = static_cast<std::size_t>(std::max(columns, 1));
    while (start < message.size() && row < lines) {
        std::size_t length = std::min(width, message.size() - start);
        if (start + length < message.size()) {
            const std::size_t blank = message.rfind(' ', start + length);
            if (blank != std::string::npos && blank > start) length = blank - start;
        }
        mvwaddnstr(stdscr, row, 0, message.c_str() + start, static_cast<int>(length));
        start += length;
        while (start < message.size() && message[start] == ' ') ++start;
        ++row;
    }
    if (cursor_visibility_ != 0) {
        curs_set(0);
        cursor_visibility_ = 0;
    }
    wmove(stdscr, 0, 0);
    wrefresh(stdscr);
    message_shown_ = true;
    drawn_valid_ = false;
}

void TerminalVideo::restore() {
    if (restored_) return;
    follow_resize();
    draw(true);
    if (cursor_visibility_ != 1) curs_set(1);
    endwin();
    if (curses_->have_original) tcsetattr(STDOUT_FILENO, TCSANOW, &curses_->original);
    forget_terminal_modes();
    // The library leaves the cursor on the terminal's bottom line; the next
    // output (the shell's prompt) belongs where the screen's cursor is.
    const int row = std::clamp(screen_.cursor_row, 0, std::max(LINES - 1, 0));
    const int col = std::clamp(screen_.cursor_col, 0, std::max(COLS - 1, 0));
    write_all(STDOUT_FILENO, terminal_caps::cursor_to(row, col));
    sigaction(SIGWINCH, &curses_->old_window_change, nullptr);
    restored_ = true;
}

// ---------------------------------------------------------------------------
// Keys

namespace {

struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

// xterm's modifier parameter: 1 + shift (1) + alt (2) + ctrl (4) [+ meta (8)].
Modifiers modifiers_of_parameter(int parameter) {
    const int bits = parameter > 1 ? parameter - 1 : 0;
    return Modifiers{(bits & 1) != 0, (bits & 10) != 0, (bits & 4) != 0};
}

constexpr Key unknown_key{0, TerminalKeyboard::no_pc_key};

// The grey keys: their scan codes plain, with Ctrl and with Alt. Shift does
// not change them for the PC keyboard service.
enum class Pad : std::uint8_t { up, down, left, right, home, end, page_up, page_down, insert, del };
struct PadScans {
    std::uint8_t plain, ctrl, alt;
};
constexpr std::array<PadScans, 10> pad_scans = {{
    {0x48, 0x8D, 0x98},  // up
    {0x50, 0x91, 0xA0},  // down
    {0x4B, 0x73, 0x9B},  // left
    {0x4D, 0x74, 0x9D},  // right
    {0x47, 0x77, 0x97},  // home
    {0x4F, 0x75, 0x9F},  // end
    {0x49, 0x84, 0x99},  // page up
    {0x51, 0x76, 0xA1},  // page down
    {0x52, 0x92, 0xA2},  // insert
    {0x53, 0x93, 0xA3},  // delete
}};

Key pad_key(Pad pad, Modifiers with = {}) {
    const PadScans& scans = pad_scans[static_cast<std::size_t>(pad)];
    if (with.ctrl && with.alt) return unknown_key;
    if (with.ctrl) return Key{0, scans.ctrl};
    if (with.alt) return Key{0, scans.alt};
    return Key{0, scans.plain};
}

// F1-F12 plain, with Shift, Ctrl and Alt: F1-F10 run on from the first scan
// code of each row, F11 and F12 came later and sit elsewhere.
Key function_key(int number, Modifiers with = {}) {
    struct Row {
        std::uint8_t f1, f11;
    };
    if (number < 1 || number > 12 || (with.ctrl && with.alt)) return unknown_key;
    const Row row = with.ctrl    ? Row{0x5E, 0x89}
                    : with.alt   ? Row{0x68, 0x8B}
                    : with.shift ? Row{0x54, 0x87}
                                 : Row{0x3B, 0x85};
    const int scan = number <= 10 ? row.f1 + number - 1 : row.f11 + number - 11;
    return Key{0, static_cast<std::uint8_t>(scan)};
}

// Alt with a letter or digit gives the key's scan code.
Key alt_key(std::uint32_t character) {
    constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    constexpr std::uint8_t row_starts[] = {0x10, 0x1E, 0x2C};
    if (character >= 'A' && character <= 'Z') character += 'a' - 'A';
    for (std::size_t r = 0; r < 3; ++r) {
        const std::size_t at = rows[r].find(static_cast<char>(character));
        if (character < 128 && at != std::string_view::npos) {
            return Key{0, static_cast<std::uint8_t>(row_starts[r] + at)};
        }
    }
    constexpr std::string_view digits = "1234567890-=";
    const std::size_t at = digits.find(static_cast<char>(character));
    if (character < 128 && at != std::string_view::npos) {
        return Key{0, static_cast<std::uint8_t>(0x78 + at)};
    }
    return unknown_key;
}

// The terminal description's names of the modified grey keys; the plain
// ones have their own key codes.
struct PadName {
    const char* name;
    Pad pad;
};
constexpr PadName pad_names[] = {
    {"UP", Pad::up},     {"DN", Pad::down}, {"LFT", Pad::left},    {"RIT", Pad::right},
    {"HOM", Pad::home},  {"END", Pad::end}, {"PRV", Pad::page_up}, {"NXT", Pad::page_down},
    {"IC", Pad::insert}, {"DC", Pad::del},
};
struct ModifierSuffix {
    const char* suffix;
    Modifiers with;
};
constexpr ModifierSuffix modifier_suffixes[] = {
    {"", {true, false, false}},  {"3", {false, true, false}}, {"4", {true, true, false}},
    {"5", {false, false, true}}, {"6", {true, false, true}},  {"7", {false, true, true}},
};

enum class InputState : std::uint8_t { ready, quiet, gone };

// Waits a short while for input on the terminal.
InputState wait_for_input() {
    pollfd terminal{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&terminal, 1, poll_milliseconds);
    if (ready < 0) return errno == EINTR || errno == EAGAIN ? InputState::quiet : InputState::gone;
    if (ready == 0) return InputState::quiet;
    if ((terminal.revents & (POLLERR | POLLNVAL)) != 0) return InputState::gone;
    if ((terminal.revents & POLLIN) != 0) {
        // Readable with nothing to read is the end of input.
        int waiting = 0;
        if (ioctl(STDIN_FILENO, FIONREAD, &waiting) < 0) return InputState::gone;
        return waiting > 0 ? InputState::ready : InputState::gone;
    }
    return (terminal.revents & POLLHUP) != 0 ? InputState::gone : InputState::quiet;
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(TerminalVideo& video, BreakFlag& flag)
    : video_(video), flag_(flag), escape_wait_milliseconds_(std::max(get_escdelay(), 1)) {
    for (const PadName& pad : pad_names) {
        for (const ModifierSuffix& modifier : modifier_suffixes) {
            const std::string name = std::string("k") + pad.name + modifier.suffix;
            const char* sequence = tigetstr(name.c_str());
            if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1)) continue;
            const int code = key_defined(sequence);
            if (code > 0) modified_keys_.push_back(KeyCode{code, pad_key(pad.pad, modifier.with)});
        }
    }
}

TerminalKeyboard::~TerminalKeyboard() = default;

std::optional<Key> TerminalKeyboard::wait_key(const BreakFlag& flag) {
    if (video_.restored()) {
        flag_.raise_termination();
        return std::nullopt;
    }
    for (;;) {
        if (flag.is_set()) return std::nullopt;
        video_.follow_resize();
        if (const std::optional<Input> input = next_input(0)) {
            if (input->is_key_code && input->value == static_cast<std::uint32_t>(KEY_RESIZE)) {
                continue;
            }
            const std::optional<Key> key = decode(*input);
            if (key && !video_.too_small()) return key;
            continue;
        }
        if (wait_for_input() == InputState::gone) {
            flag_.raise_termination();
            return std::nullopt;
        }
    }
}

std::optional<TerminalKeyboard::Input> TerminalKeyboard::next_input(int wait_milliseconds) {
    if (!pending_.empty()) {
        const Input input = pending_.front();
        pending_.pop_front();
        return input;
    }
    wtimeout(stdscr, wait_milliseconds);
    wint_t value = 0;
    const int result = wget_wch(stdscr, &value);
    if (result == ERR) return std::nullopt;
    return Input{result == KEY_CODE_YES, static_cast<std::uint32_t>(value)};
}

std::optional<Key> TerminalKeyboard::decode(Input input) {
    if (input.is_key_code) return decode_key_code(static_cast<int>(input.value));
    const std::uint32_t character = input.value;
    if (character == 27) return decode_escape();
    // The terminal's Backspace sends DEL (127) or Ctrl+H (8); both are the
    // PC's Backspace.
    if (character == 127) return Key::character(8);
    if (character == 0) return Key{0, 3};  // Ctrl+@ is the PC's Ctrl+2: code 0, scan 3
    if (character < 127) return Key::character(static_cast<std::uint8_t>(character));
    if (const auto code = unicode_to_cp437(static_cast<char32_t>(character))) {
        return Key::character(*code);
    }
    return unknown_key;
}

Key TerminalKeyboard::decode_key_code(int code) const {
    switch (code) {
    case KEY_UP:
    case KEY_SR: return pad_key(Pad::up);  // Shift+Up, named "scroll reverse"
    case KEY_DOWN:
    case KEY_SF: return pad_key(Pad::down);
    case KEY_LEFT:
    case KEY_SLEFT: return pad_key(Pad::left);
    case KEY_RIGHT:
    case KEY_SRIGHT: return pad_key(Pad::right);
    case KEY_HOME:
    case KEY_SHOME:
    case KEY_A1: return pad_key(Pad::home);
    case KEY_END:
    case KEY_SEND:
    case KEY_C1: return pad_key(Pad::end);
    case KEY_PPAGE:
    case KEY_SPREVIOUS:
    case KEY_A3: return pad_key(Pad::page_up);
    case KEY_NPAGE:
    case KEY_SNEXT:
    case KEY_C3: return pad_key(Pad::page_down);
    case KEY_IC:
    case KEY_SIC: return pad_key(Pad::insert);
    case KEY_DC:
    case KEY_SDC: return pad_key(Pad::del);
    case KEY_B2: return Key{0, 0x4C};  // the keypad's 5
    case KEY_BACKSPACE: return Key::character(8);
    case KEY_ENTER: return Key::character(13);
    case KEY_BTAB: return Key{0, 0x0F};
    default: break;
    }
    if (code > KEY_F0 && code <= KEY_F(60)) {
        // Function keys 13-60 are F1-F12 with Shift, Ctrl, Ctrl+Shift, Alt.
        const int number = code - KEY_F0;
        const int row = (number - 1) / 12;
        const Modifiers rows[] = {{},
                                  {true, false, false},
                                  {false, false, true},
                                  {true, false, true},
                                  {false, true, false}};
        return function_key((number - 1) % 12 + 1, rows[row]);
    }
    for (const KeyCode& modified : modified_keys_) {
        if (modified.code == code) return modified.key;
    }
    return unknown_key;
}

Key TerminalKeyboard::decode_escape() {
    // The library has already waited for the rest of a sequence it knows;
    // whatever follows at once belongs to this key.
    const std::optional<Input> next = next_input(0);
    if (!next) return Key::character(27);
    if (next->is_key_code) return unknown_key;  // Alt with a keypad key
    if (next->value == '[') return decode_control_sequence();
    if (next->value == 'O') return decode_single_shift();
    if (next->value > 32 && next->value < 127) return alt_key(next->value);
    pending_.push_front(*next);
    return Key::character(27);
}

// ESC [ parameters final: the xterm and rxvt forms of the grey keys and
// function keys, with xterm's modifier parameter or rxvt's final ^ $ @.
Key TerminalKeyboard::decode_control_sequence() {
    std::string parameters;
    bool private_form = false;
    for (int length = 0; length < 32; ++length) {
        const std::optional<Input> next = next_input(escape_wait_milliseconds_);
        if (!next) return unknown_key;  // cut short: swallowed
        if (next->is_key_code) {
            pending_.push_front(*next);
            return unknown_key;
        }
        const std::uint32_t c = next->value;
        if ((c >= '0' && c <= '9') || c == ';') {
            parameters.push_back(static_cast<char>(c));
            continue;
        }
        if ((c >= 0x3A && c <= 0x3F) || (c >= 0x20 && c <= 0x2F && c != '$')) {
            private_form = true;  // mouse reports and the like: not keys
            continue;
        }
        if (!((c >= 0x40 && c <= 0x7E) || c == '$')) {
            pending_.push_front(*next);
            return unknown_key;
        }
        if (private_form) return unknown_key;

        int first = 0;
        int second = 1;
        const std::size_t separator = parameters.find(';');
        if (!parameters.empty() && separator != 0) {
            first = std::atoi(parameters.substr(0, separator).c_str());
        }
        if (separator != std::string::npos) {
            second = std::atoi(parameters.substr(separator + 1).c_str());
        }
        Modifiers with = modifiers_of_parameter(second);
        switch (c) {
        case 'A': return pad_key(Pad::up, with);
        case 'B': return pad_key(Pad::down, with);
        case 'C': return pad_key(Pad::right, with);
        case 'D': return pad_key(Pad::left, with);
        case 'H': return pad_key(Pad::home, with);
        case 'F': return pad_key(Pad::end, with);
        case 'P':
        case 'Q':
        case 'R':
        case 'S': return function_key(static_cast<int>(c - 'P') + 1, with);
        case 'Z': return Key{0, 0x0F};
        case 'a': return pad_key(Pad::up);  // rxvt's Shift+arrows
        case 'b': return pad_key(Pad::down);
        case 'c': return pad_key(Pad::right);
        case 'd': return pad_key(Pad::left);
        case '^': with = Modifiers{false, false, true}; break;
        case '@': with = Modifiers{true, false, true}; break;
        case '$': with = Modifiers{true, false, false}; break;
        case '~': break;
        default: return unknown_key;
        }
        switch (first) {
        case 1:
        case 7: return pad_key(Pad::home, with);
        case 2: return pad_key(Pad::insert, with);
        case 3: return pad_key(Pad::del, with);
        case 4:
        case 8: return pad_key(Pad::end, with);
        case 5: return pad_key(Pad::page_up, with);
        case 6: return pad_key(Pad::page_down, with);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return function_key(first - 10, with);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return function_key(first - 11, with);
        case 23:
        case 24: return function_key(first - 12, with);
        default: return unknown_key;
        }
    }
    return unknown_key;
}

// ESC O final: the keypad in its application mode.
Key TerminalKeyboard::decode_single_shift() {
    const std::optional<Input> next = next_input(escape_wait_milliseconds_);
    if (!next || next->is_key_code) {
        if (next) pending_.push_front(*next);
        return alt_key('o');
    }
    const Modifiers ctrl{false, false, true};
    switch (next->value) {
    case 'A': return pad_key(Pad::up);
    case 'B': return pad_key(Pad::down);
    case 'C': return pad_key(Pad::right);
    case 'D': return pad_key(Pad::left);
    case 'H': return pad_key(Pad::home);
    case 'F': return pad_key(Pad::end);
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return function_key(static_cast<int>(next->value - 'P') + 1);
    case 'a': return pad_key(Pad::up, ctrl);  // rxvt's Ctrl+arrows
    case 'b': return pad_key(Pad::down, ctrl);
    case 'c': return pad_key(Pad::right, ctrl);
    case 'd': return pad_key(Pad::left, ctrl);
    case 'M': return Key::character(13);
    default: break;
    }
    // The keypad's digits and signs.
    constexpr std::string_view keypad_finals = "pqrstuvwxyjkmno";
    constexpr std::string_view keypad_characters = "0123456789*+-./";
    const std::size_t at = next->value < 128 ? keypad_finals.find(static_cast<char>(next->value))
                                             : std::string_view::npos;
    if (at != std::string_view::npos) {
        return Key::character(static_cast<std::uint8_t>(keypad_characters[at]));
    }
    return unknown_key;
}

}  // namespace korvane
