#include "batch/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace korvane::batch {
namespace {

constexpr auto redraw_every = std::chrono::milliseconds(200);
// The rate is the one of the last few seconds, so that it follows a change
// of pace (a slow disk, a batch of small files) without jumping about.
constexpr auto rate_window = std::chrono::seconds(5);

// Widest forms of the fields: "1.07 GB", "1.07 GB/s", "99:59:59".
constexpr std::size_t amount_width = 7;
constexpr std::size_t rate_width = amount_width + 2;
constexpr std::size_t duration_width = 8;
constexpr long long longest_duration = 100LL * 3600;

std::string right_aligned(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

// Three significant digits in decimal units: "375 MB", "1.07 GB".
std::string amount(double bytes) {
    static constexpr const char* units[] = {"B", "kB", "MB", "GB", "TB", "PB"};
    std::size_t unit = 0;
    while (bytes >= 999.5 && unit + 1 < std::size(units)) {
        bytes /= 1000;
        ++unit;
    }
    char text[32];
    const char* format = unit == 0 || bytes >= 99.95 ? "%.0f %s"
                         : bytes >= 9.995            ? "%.1f %s"
                                                     : "%.2f %s";
    std::snprintf(text, sizeof text, format, bytes, units[unit]);
    return text;
}

std::string duration(double seconds) {
    const long long whole = std::llround(seconds);
    if (whole >= longest_duration) return ">100 h";
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

int terminal_columns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

std::string progress_line(const ProgressState& state, int columns) {
    const std::uint64_t done = state.total_known ? std::min(state.done, state.total) : state.done;
    const double fraction =
        state.total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(state.total);

    // Fields in the order they are dropped last to first when the line is
    // narrow. A rate not known yet keeps its room, as does the time left.
    const auto sized = [](double bytes) { return right_aligned(amount(bytes), amount_width); };
    std::vector<std::string> fields;
    if (state.total_known) {
        char text[8];
        std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(fraction * 100));
        fields.emplace_back(text);
        fields.push_back(sized(static_cast<double>(done)) + " of " +
                         sized(static_cast<double>(state.total)));
    } else {
        fields.push_back(sized(static_cast<double>(done)));
    }
    const bool rate_known = state.bytes_per_second > 0;
    fields.push_back(rate_known ? right_aligned(amount(state.bytes_per_second) + "/s", rate_width)
                                : std::string(rate_width, ' '));
    if (state.total_known) {
        const std::string left =
            rate_known ? duration(static_cast<double>(state.total - done) / state.bytes_per_second)
                       : "-:--";
        fields.push_back(right_aligned(left, duration_width) + " left");
    }

    const auto room = static_cast<std::size_t>(std::max(columns - 1, 0));
    std::string line;
    for (const auto& field : fields) {
        const std::size_t needed = line.empty() ? field.size() : line.size() + 2 + field.size();
        if (needed > room) break;
        if (!line.empty()) line += "  ";
        line += field;
    }
    // The bar takes what room is left, when there is a useful amount.
    const std::size_t bar_room = room > line.size() + 4 ? room - line.size() - 4 : 0;
    if (state.total_known && bar_room >= 10) {
        const std::size_t width = std::min<std::size_t>(bar_room, 40);
        const auto filled = static_cast<std::size_t>(static_cast<double>(width) * fraction);
        line = "[" + std::string(filled, '#') + std::string(width - filled, ' ') + "]  " + line;
    }
    return line;
}

ProgressDisplay::ProgressDisplay(int fd, bool enabled, LineReturn line_return,
                                 const std::atomic<std::uint64_t>& done, std::uint64_t total,
                                 bool total_known, std::chrono::milliseconds quiet_start)
    : fd_(fd),
      line_return_(std::move(line_return)),
      quiet_start_(quiet_start),
      done_(done),
      total_(total),
      total_known_(total_known),
      start_(Clock::now()) {
    if (enabled && !line_return_.carriage_return.empty()) {
        drawer_ = std::thread([this] { run(); });
    }
}

ProgressDisplay::~ProgressDisplay() {
    stop();
}

void ProgressDisplay::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (drawer_.joinable()) drawer_.join();
    std::lock_guard lock(mutex_);
    erase();
}

void ProgressDisplay::take_away() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    erase();
}

void ProgressDisplay::message(const std::string& line) {
    std::lock_guard lock(mutex_);
    erase();
    write_all(line + "\n");
}

void ProgressDisplay::run() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, redraw_every, [this] { return stopping_; })) {
        const auto now = Clock::now();
        samples_.emplace_back(now, done_.load(std::memory_order_relaxed));
        while (samples_.size() > 2 && now - samples_.front().first > rate_window) {
            samples_.pop_front();
        }
        if (now - start_ >= quiet_start_) draw(now);
    }
}

void ProgressDisplay::draw(Clock::time_point now) {
    ProgressState state;
    state.done = samples_.back().second;
    state.total = total_;
    state.total_known = total_known_;
    const auto& [then, bytes_then] = samples_.front();
    const double seconds = std::chrono::duration<double>(now - then).count();
    if (seconds > 0 && state.done >= bytes_then) {
        state.bytes_per_second = static_cast<double>(state.done - bytes_then) / seconds;
    }
    std::string line = progress_line(state, terminal_columns(fd_));
    const std::size_t width = line.size();
    if (!line_return_.clear_to_end.empty()) {
        line += line_return_.clear_to_end;
    } else if (width < shown_width_) {
        line.append(shown_width_ - width, ' ');
    }
    write_all(line_return_.carriage_return + line);
    // Blanks cover what is on the line; a cleared line holds only this one.
    shown_width_ = line_return_.clear_to_end.empty() ? std::max(width, shown_width_) : width;
    shown_ = true;
}

void ProgressDisplay::erase() {
    if (!shown_) return;
    const std::string& back = line_return_.carriage_return;
    if (!line_return_.clear_to_end.empty()) {
        write_all(back + line_return_.clear_to_end);
    } else {
        write_all(back + std::string(shown_width_, ' ') + back);
    }
    shown_ = false;
    shown_width_ = 0;
}

void ProgressDisplay::write_all(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to tell it; the exit status still does
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace korvane::batch
