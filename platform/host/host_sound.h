// Time and tones on the host. The clock counts short ticks of 1/582.6 s (the
// PC timer's 1193182 Hz divided by 2048) on the monotonic clock; the speaker
// is the terminal's bell, which has one sound and no length, so the console
// keeps the tones' timing on the clock as it would for real tones.
#pragma once

#include "platform/sound.h"

namespace korvane {

class MonotonicClock final : public Clock {
public:
    MonotonicClock();  // short tick 0 is the moment of construction

    ShortTicks now() const override;
    // Sleeps; a signal that interrupts the sleep does not end the wait early.
    void wait_until(ShortTicks t) override;

private:
    long long start_seconds_;
    long start_nanoseconds_;
};

class BellSpeaker final : public Speaker {
public:
    // Tones from this pitch up ring the bell: the beep (800 Hz) and the
    // first half of the error blip (1000 Hz). The blip's low second half
    // (500 Hz) rings nothing, so a blip is one ring as it is one sound.
    static constexpr int lowest_ringing_hertz = 600;

    // Rings on the terminal written through `terminal_fd` (standard output).
    explicit BellSpeaker(int terminal_fd = 1) : fd_(terminal_fd) {}

    void start_tone(int hertz, ShortTicks length) override;
    void stop() override {}

private:
    int fd_;
};

}  // namespace korvane
