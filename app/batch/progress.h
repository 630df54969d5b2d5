// The progress bar on standard error: bytes read of all inputs, the rate
// and the time left, redrawn in place on one line. It appears only on a
// terminal and only once the batch has run for a second, so that short
// runs and redirected error output stay clean; messages printed through it
// first take the bar away.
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
// "[#######             ]  35%  375 MB of 1.07 GB  250 MB/s  0:03 left".
std::string progress_line(const ProgressState& state, int columns);

class ProgressDisplay {
public:
    // Draws only when `enabled`; messages go to `fd` either way.
    ProgressDisplay(int fd, bool enabled, const std::atomic<std::uint64_t>& done,
                    std::uint64_t total, bool total_known);
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // Writes one line of text (a newline is added).
    void message(const std::string& line);
    // Stops drawing and takes the bar away.
    void stop();

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void draw(Clock::time_point now);
    void erase();
    void write_all(const std::string& text);

    int fd_;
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
