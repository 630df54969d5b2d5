// The terminal's screen through ncurses (wide-character build). Rows and
// columns are 0-based, as in the screen memory; the screen is drawn at the
// terminal's top left.
//
// Drawing is a function of (last frame, screen memory): changes_between
// says what differs, and only that is handed to ncurses, which sends it
// with one flush.
//
// The video sets the terminal's modes for the keyboard too. Terminal modes while the program runs:
// no echo, no line input, signal keys on but only Ctrl+C (SIGINT, the break key); Ctrl+\ and Ctrl+Z
// reach the program as the codes 28 and 26 they are on the PC, and Ctrl+S and Ctrl+Q as 19 and 17
// (no output flow control). Return arrives as 13 and Ctrl+J as 10.
#include "platform/host/terminal_video.h"

#include <curses.h>
#include <langinfo.h>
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

#include "platform/cp437.h"
#include "platform/host/host_signals.h"
#include "platform/host/terminal_caps.h"

namespace korvane {

namespace {

// What a lone Esc waits for before it counts as the Esc key: long enough for
// the rest of a key's sequence to arrive over a slow link, short enough not
// to be felt. The ESCDELAY environment variable, if set, has the last word.
constexpr int escape_delay_milliseconds = 40;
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

    void start_colours();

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

namespace {

// What each of the 256 codes is drawn as: its code page 437 character where
// the terminal speaks UTF-8 and shows it one column wide, an ASCII stand-in
// otherwise.
std::array<wchar_t, 256> glyphs() {
    std::setlocale(LC_CTYPE, "");
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::array<wchar_t, 256> glyph{};
    for (int code = 0; code < 256; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        wchar_t shown = static_cast<wchar_t>(cp437_ascii_stand_in(byte));
        if (utf8) {
            const auto unicode = static_cast<wchar_t>(cp437_to_unicode(byte));
            if (wcwidth(unicode) == 1) shown = unicode;
        }
        glyph[static_cast<std::size_t>(code)] = shown;
    }
    return glyph;
}

// The library's screen on the terminal, or nullptr when the terminal type
// is unknown or cannot address the cursor. The size is the terminal's own,
// never $LINES and $COLUMNS.
SCREEN* start_screen() {
    use_env(FALSE);
    use_tioctl(TRUE);
    SCREEN* screen =
        terminal_caps::terminal_type_known() ? newterm(nullptr, stdout, stdin) : nullptr;
    if (screen != nullptr && terminal_caps::cursor_to(0, 0).empty()) {
        endwin();
        delscreen(screen);
        screen = nullptr;
    }
    return screen;
}

// The keyboard's modes (see the top of this file).
void set_input_modes() {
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
}

}  // namespace

// The palette the terminal has room for, with a colour pair for each PC
// foreground on each background.
void TerminalVideo::Curses::start_colours() {
    if (has_colors() && start_color() == OK) {
        // With the terminal's own colours as the library's default, the
        // library's end does not blank the terminal's bottom line (which may
        // be the screen's line 25) in them.
        use_default_colors();
        if (COLORS >= 16 && COLOR_PAIRS > 128) {
            palette = Palette::sixteen;
        } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
            palette = Palette::eight;
        }
    }
    if (palette == Palette::none) return;
    const int colours = palette == Palette::sixteen ? 16 : 8;
    for (int background = 0; background < 8; ++background) {
        for (int foreground = 0; foreground < colours; ++foreground) {
            const short pair = pair_of(foreground, background);
            if (pair == 0) continue;
            const auto ansi = static_cast<short>(ansi_of_pc[foreground & 7] + (foreground & 8));
            init_pair(pair, ansi, ansi_of_pc[static_cast<std::size_t>(background)]);
        }
    }
}

TerminalVideo::TerminalVideo() : curses_(std::make_unique<Curses>()) {
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
        throw std::runtime_error("standard input and output must be a terminal");
    }
    curses_->glyph = glyphs();
    curses_->have_original = tcgetattr(STDOUT_FILENO, &curses_->original) == 0;

    // Taken before the library starts, so that it installs no handler of its
    // own: a resize is then noticed by show() as well as by the key wait.
    struct sigaction window_change {};
    window_change.sa_handler = on_window_change;
    sigemptyset(&window_change.sa_mask);
    window_change.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &window_change, &curses_->old_window_change);

    curses_->screen = start_screen();
    if (curses_->screen == nullptr) {
        sigaction(SIGWINCH, &curses_->old_window_change, nullptr);
        throw std::runtime_error(
            "the terminal type (TERM) is unknown or cannot address the cursor");
    }
    if (curses_->have_original) remember_terminal_modes(STDOUT_FILENO, curses_->original);
    const std::string leave_alternate_screen = terminal_caps::stop_using_alternate_screen();
    terminal_caps::stop_using_background_colour_erase();
    if (std::getenv("ESCDELAY") == nullptr) set_escdelay(escape_delay_milliseconds);
    set_input_modes();
    curses_->start_colours();
    starting_mode_ = curses_->palette == Palette::none ? 7 : 3;
    screen_.set_mode(starting_mode_);

    curs_set(0);
    cursor_visibility_ = CursorVisibility::hidden;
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
    const Screen* shown = drawn_valid_ && !message_shown_ ? &drawn_ : nullptr;
    message_shown_ = false;
    send(changes_between(shown, screen_, std::min(Screen::rows, lines), std::min(width, columns),
                         cursor_visibility_));
    drawn_ = screen_;
    drawn_valid_ = true;
}

void TerminalVideo::send(const ScreenChanges& changes) {
    if (changes.erase) werase(stdscr);
    for (const CellChange& change : changes.cells) {
        curses_->put(change.row, change.col, change.cell);
    }
    if (changes.visibility) {
        // A terminal without a block cursor shows the normal one instead.
        if (curs_set(static_cast<int>(*changes.visibility)) == ERR &&
            *changes.visibility == CursorVisibility::block) {
            curs_set(1);
        }
        cursor_visibility_ = *changes.visibility;
    }
    if (changes.send) {
        wmove(stdscr, changes.cursor_row, changes.cursor_col);
        wrefresh(stdscr);
    }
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
    if (cursor_visibility_ != CursorVisibility::hidden) {
        curs_set(0);
        cursor_visibility_ = CursorVisibility::hidden;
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
    if (cursor_visibility_ != CursorVisibility::normal) curs_set(1);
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

}  // namespace korvane
