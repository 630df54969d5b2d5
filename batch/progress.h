// The progress bar on standard error: bytes read of all inputs, the rate
// and the time left, redrawn in place on one line. It appears only on a
// terminal and only once the batch has run for a second, so that short
// runs and redirected error output stay clean; messages printed through it
// first take the bar away. The line is taken back with the terminal's own
// carriage return and clear-to-end-of-line; a terminal that cannot clear a
// line gets blanks over the old one instead, so no escape sequence goes to
// a terminal that does not know it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace korvane::batch {

struct ProgressState {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool total_known = true;  // false when an input's size is unknown (a pipe)
    double bytes_per_second = 0;
};

// One line of at most `columns` characters, e.g.
// "[#######             ]  35%  375 MB of 1.07 GB  250 MB/s     0:03 left".
// Every field has a fixed width, so that the bar stays as wide when the
// units or the number of digits change.
std::string progress_line(const ProgressState& state, int columns);

// How the display takes its line back (see terminal_caps::line_controls).
struct LineReturn {
    std::string carriage_return;  // empty: the bar cannot be drawn
    std::string clear_to_end;     // empty: blanks are written over the line
};

class ProgressDisplay {
public:
    // Draws only when `enabled` and the terminal can return to the start
    // of the line; messages go to `fd` either way. The first bar is drawn
    // after `quiet_start`.
    ProgressDisplay(int fd, bool enabled, LineReturn line_return,
                    const std::atomic<std::uint64_t>& done, std::uint64_t total, bool total_known,
                    std::chrono::milliseconds quiet_start = std::chrono::seconds(1));
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // Writes one line of text (a newline is added).
    void message(const std::string& line);
    // Stops drawing and takes the bar away.
    void stop();
    // The same, for a signal that is about to end the program: safe to call
    // from any thread, it does not wait for the drawing thread to end.
    void take_away();

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void draw(Clock::time_point now);
    void erase();
    void write_all(const std::string& text);

    int fd_;
    LineReturn line_return_;
    std::chrono::milliseconds quiet_start_;
    std::size_t shown_width_ = 0;  // of the line on the terminal
    const std::atomic<std::uint64_t>& done_;
    std::uint64_t total_;
    bool total_known_;
    Clock::time_point start_;
    std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool shown_ = false;
    std::thread drawer_;
};

}  // namespace korvane::batch
