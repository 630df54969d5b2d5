// Time and tones. Time is counted in short ticks: 1/32 of a tick of the
// 18.2 Hz system clock (582.6 Hz), the unit in which tones are timed.
#pragma once

#include <cstdint>

namespace korvane {

using ShortTicks = std::int64_t;

constexpr ShortTicks short_ticks_per_tick = 32;

class Clock {
public:
    virtual ~Clock() = default;
    virtual ShortTicks now() const = 0;
    // Return once now() >= t (at once if it already is).
    virtual void wait_until(ShortTicks t) = 0;
};

class Speaker {
public:
    virtual ~Speaker() = default;
    // Start a square-wave tone that stops by itself after `length` short
    // ticks. Returns at once; the caller keeps time on the clock.
    virtual void start_tone(int hertz, ShortTicks length) = 0;
    // Silence any tone still sounding (program end).
    virtual void stop() = 0;
};

}  // namespace korvane
