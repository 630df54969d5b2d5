// The host clock and the bell. Short ticks are computed from whole seconds
// and nanoseconds separately so that no product overflows however long the
// program runs.
#include "platform/host/host_sound.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace korvane {

namespace {

constexpr long long timer_hertz = 1193182;  // the PC timer's input clock
constexpr long long timer_divisor = 2048;   // 65536 / 32: the sped-up tick
constexpr long long nanoseconds_per_second = 1000000000;

timespec monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

}  // namespace

MonotonicClock::MonotonicClock() {
    const timespec start = monotonic_now();
    start_seconds_ = start.tv_sec;
    start_nanoseconds_ = start.tv_nsec;
}

ShortTicks MonotonicClock::now() const {
    const timespec t = monotonic_now();
    long long seconds = t.tv_sec - start_seconds_;
    long long nanoseconds = t.tv_nsec - start_nanoseconds_;
    if (nanoseconds < 0) {
        nanoseconds += nanoseconds_per_second;
        --seconds;
    }
    const long long timer_counts =
        seconds * timer_hertz + nanoseconds * timer_hertz / nanoseconds_per_second;
    return timer_counts / timer_divisor;
}

void MonotonicClock::wait_until(ShortTicks t) {
    for (ShortTicks now_ticks = now(); now_ticks < t; now_ticks = now()) {
        // Sleep for what is left, one second at most at a time, rounded up
        // so that the loop ends after one sleep in the usual case.
        const ShortTicks left = t - now_ticks;
        const long long timer_counts = (left < 600 ? left : 600) * timer_divisor;
        const long long nanoseconds =
            (timer_counts * nanoseconds_per_second + timer_hertz - 1) / timer_hertz;
        timespec pause{};
        pause.tv_sec = static_cast<time_t>(nanoseconds / nanoseconds_per_second);
        pause.tv_nsec = static_cast<long>(nanoseconds % nanoseconds_per_second);
        clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    }
}

void BellSpeaker::start_tone(int hertz, ShortTicks length) {
    if (hertz < lowest_ringing_hertz || length <= 0) return;
    const char bell = 7;
    // A bell that cannot be written (the terminal is gone) is simply not heard.
    while (write(fd_, &bell, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace korvane
