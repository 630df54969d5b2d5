// A small program over the host terminal layer for the end-to-end tests:
// it shows a known screen, then writes every key it gets as "#n code/scan"
// on the next log line ("#n BREAK" for a break), until "q". A termination
// signal or a vanished terminal ends it with "TERMINATED". Either way it
// ends as the program does: a line end, then the terminal given back. With
// --fault, the key "f" makes it write through a null pointer, a real crash.
//
//   terminal_probe [--mode N] [--insert-cursor] [--fault]
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/break_flag.h"
#include "platform/host/host_signals.h"
#include "platform/host/terminal_keyboard.h"
#include "platform/host/terminal_video.h"

namespace {

using korvane::Cell;
using korvane::Screen;

constexpr int first_log_row = 6;
constexpr int last_log_row = 23;

void put_text(Screen& screen, int row, int col, std::string_view text, std::uint8_t attr) {
    for (const char c : text) {
        if (col >= screen.width()) break;
        screen.put(row, col++, Cell{static_cast<std::uint8_t>(c), attr});
    }
}

void fill_known_screen(Screen& screen) {
    for (int row = 0; row < Screen::rows; ++row) {
        for (int col = 0; col < screen.width(); ++col) screen.put(row, col, Cell{32, 0x07});
    }
    put_text(screen, 0, 0, "Korvane terminal probe", 0x07);
    // Row 1: the glyphs of codes 1-31 and 127 in bright white on blue, and
    // code 0 (a blank) at the end.
    for (int code = 1; code < 32; ++code) {
        screen.put(1, code - 1, Cell{static_cast<std::uint8_t>(code), 0x1F});
    }
    screen.put(1, 31, Cell{127, 0x1F});
    screen.put(1, 32, Cell{0, 0x1F});
    // Rows 2-4: codes 128-255, 48 a row; row 4 blinks, yellow on black.
    for (int code = 128; code < 256; ++code) {
        const int row = 2 + (code - 128) / 48;
        const std::uint8_t attr = row == 4 ? 0x8E : row == 3 ? 0x70 : 0x1F;
        screen.put(row, (code - 128) % 48, Cell{static_cast<std::uint8_t>(code), attr});
    }
    put_text(screen, 5, 0, "Keys:", 0x07);
    screen.put(24, screen.width() - 1, Cell{'Z', 0x4F});  // the bottom right cell
    screen.cursor_row = 5;
    screen.cursor_col = 6;
    screen.cursor_visible = true;
}

class KeyLog {
public:
    explicit KeyLog(Screen& screen) : screen_(screen) {}

    void write(const std::string& line) {
        if (row_ > last_log_row) {
            screen_.scroll_up(first_log_row, last_log_row, 1, 0x07);
            row_ = last_log_row;
        }
        put_text(screen_, row_, 0, line, 0x07);
        ++row_;
    }
    std::string numbered(const std::string& what) {
        return "#" + std::to_string(++count_) + " " + what;
    }
    int next_row() const { return row_; }

private:
    Screen& screen_;
    int row_ = first_log_row;
    int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int mode = -1;
    bool insert_cursor = false;
    bool fault = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc) {
            mode = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--insert-cursor") == 0) {
            insert_cursor = true;
        } else if (std::strcmp(argv[i], "--fault") == 0) {
            fault = true;
        }
    }

    korvane::BreakFlag flag;
    korvane::BreakSignals signals(flag);
    korvane::TerminalVideo video;
    korvane::TerminalKeyboard keyboard(video, flag);

    Screen& screen = video.screen();
    screen.set_mode(mode >= 0 ? mode : video.starting_mode());
    fill_known_screen(screen);
    if (insert_cursor) screen.cursor_shape = korvane::CursorShape::insert;

    KeyLog log(screen);
    for (;;) {
        video.show(korvane::Show::now);
        const std::optional<korvane::Key> key = keyboard.wait_key(flag);
        if (!key) {
            if (flag.termination_requested()) {
                log.write("TERMINATED");
                break;
            }
            flag.take();
            log.write(log.numbered("BREAK"));
            continue;
        }
        if (key->code == 'q') break;
        if (fault && key->code == 'f') {
            int* volatile nowhere = nullptr;
            *nowhere = 1;
        }
        log.write(log.numbered(std::to_string(key->code) + "/" + std::to_string(key->scan)));
    }

    // The program's own ending: a line end below the last line written.
    screen.cursor_visible = false;
    screen.cursor_row = log.next_row();
    if (screen.cursor_row > last_log_row) {
        screen.scroll_up(first_log_row, last_log_row, 1, 0x07);
        screen.cursor_row = last_log_row;
    }
    screen.cursor_col = 0;
    video.restore();
    return 0;
}
