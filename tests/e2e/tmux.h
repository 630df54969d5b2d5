// End-to-end tests in a real terminal: a program run in a detached tmux
// session on a server of its own, driven with keys and read back as the
// user would see it (characters, colours, cursor).
//
//   TmuxSession s({KORVANE_BINARY}, work_dir);
//   ASSERT_TRUE(s.wait_for_text("Choose:")) << s.text();
//   s.type("1");
//   s.press("Enter");
//   const PaneCapture screen = s.capture();
//   EXPECT_EQ(screen.cell(6, 38).pc_attribute(), 0x1F);
//   EXPECT_EQ(s.wait_exit(), 0);
//
// Rows and columns are 0-based; the pane is 80 x 25 unless told otherwise.
// Tests skip when tmux is missing:
//   if (auto reason = TmuxSession::unavailable()) GTEST_SKIP() << *reason;
// Waits poll with a time limit, never sleep a fixed time. Every tmux
// command that fails throws std::runtime_error with tmux's message.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::e2e {

// One cell of the pane as tmux holds it.
struct PaneCell {
    char32_t character = U' ';
    int foreground = -1;  // terminal colour 0-255; -1 the default, -2 a direct RGB colour
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;

    // The PC attribute byte that this cell shows: ANSI colour order back to
    // the PC's, bright colours 8-15 (or bold on an 8-colour terminal) as the
    // bright foregrounds, the terminal's default colours as light grey on
    // black, blink as bit 7. Nothing for colours the PC does not have.
    std::optional<std::uint8_t> pc_attribute() const;
};

// A capture of the pane, with attributes.
class PaneCapture {
public:
    PaneCapture(int rows, int columns);
    // Parses the output of `capture-pane -p -e -N`: one line per row, SGR
    // escapes that carry over from cell to cell and from line to line.
    // Every character counts one column.
    static PaneCapture parse(std::string_view captured, int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    const PaneCell& cell(int row, int col) const;
    // The row's characters as UTF-8, trailing blanks removed.
    std::string row(int row) const;
    // The row's characters, all columns.
    std::u32string row_characters(int row) const;
    // All rows, each ended by "\n".
    std::string text() const;
    // The first row that holds `text`, if any.
    std::optional<int> find_row(std::string_view text) const;

private:
    PaneCell& cell_at(int row, int col);
    int rows_;
    int columns_;
    std::vector<PaneCell> cells_;
};

struct PaneCursor {
    int row = 0;
    int col = 0;
    bool visible = false;
    friend bool operator==(const PaneCursor&, const PaneCursor&) = default;
};

struct SessionOptions {
    using Duration = std::chrono::milliseconds;

    int columns = 80;
    int rows = 25;
    // TERM inside the pane; empty: tmux-256color, or screen-256color
    // where the terminal database lacks it.
    std::string term;
    // More environment for the program, NAME and value. LANG is
    // C.UTF-8 and LC_ALL, LC_CTYPE, LINES and COLUMNS are unset unless
    // given here.
    std::vector<std::pair<std::string, std::string>> environment;
    Duration time_limit = Duration(10000);  // for every wait that is given none
};

class TmuxSession {
public:
    using Duration = SessionOptions::Duration;
    using Options = SessionOptions;

    // Why tmux cannot be used here (not installed, will not start); nothing
    // when it can. Tests skip with this message.
    static std::optional<std::string> unavailable();

    // Runs `command` (a program and its arguments, no shell) in `directory`.
    TmuxSession(std::vector<std::string> command, std::string directory, Options options = {});
    // Runs a shell script with sh -c.
    static TmuxSession shell(const std::string& script, std::string directory,
                             Options options = {});
    ~TmuxSession();  // ends the session and its server, and the program with them
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;
    TmuxSession(TmuxSession&& other) noexcept;
    TmuxSession& operator=(TmuxSession&&) = delete;

    // Keys. type() sends text literally (UTF-8); press() sends one key by
    // its tmux name ("Enter", "Escape", "BSpace", "Up", "C-End", "F1",
    // "C-c", "M-a"...); send_bytes() sends raw bytes.
    void type(std::string_view text) const;
    void press(std::string_view key_name) const;
    void send_bytes(std::string_view bytes) const;

    void resize(int columns, int rows) const;
    // Sends a signal to the pane's first process (the program, or the shell
    // of shell()).
    void signal(int signal_number) const;
    int pid() const;

    // The pane as plain text, one line per row ("\n" after each).
    std::string text() const;
    PaneCapture capture() const;
    PaneCursor cursor() const;
    bool alternate_screen() const;  // the program switched to the alternate screen
    bool keypad_mode() const;       // the keypad is in its transmit mode
    // A tmux format (#{...}) expanded for the pane.
    std::string format(std::string_view format) const;

    [[nodiscard]] bool wait_for_text(std::string_view text) const;
    [[nodiscard]] bool wait_for_text(std::string_view text, Duration limit) const;
    [[nodiscard]] bool wait_until(const std::function<bool()>& condition) const;
    [[nodiscard]] bool wait_until(const std::function<bool()>& condition, Duration limit) const;

    bool exited() const;
    // The program's exit status once it has ended (128 + n when signal n
    // killed it); nothing when it is still running at the time limit.
    std::optional<int> wait_exit() const;
    std::optional<int> wait_exit(Duration limit) const;

private:
    std::string tmux(const std::vector<std::string>& arguments) const;

    std::string socket_;
    Options options_;
    bool live_ = false;
};

}  // namespace korvane::e2e

// In a gtest body: skip the test, saying why, where tmux cannot be used.
#define SKIP_WITHOUT_TMUX()                                                 \
    do {                                                                    \
        if (const auto reason = ::korvane::e2e::TmuxSession::unavailable()) \
            GTEST_SKIP() << *reason;                                        \
    } while (false)
