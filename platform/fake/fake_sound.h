// A clock and a speaker for tests. The clock stands still until it is
// advanced or waited on; a wait moves it to the awaited time at once. The
// speaker records every tone with the time it started.
#pragma once

#include <vector>

#include "platform/sound.h"

namespace korvane {

class FakeClock : public Clock {
public:
    explicit FakeClock(ShortTicks start = 0) : now_(start) {}

    ShortTicks now() const override { return now_; }
    void wait_until(ShortTicks t) override;

    void advance(ShortTicks by) { now_ += by; }
    // The time spent in wait_until, all waits together.
    ShortTicks waited() const { return waited_; }

private:
    ShortTicks now_;
    ShortTicks waited_ = 0;
};

struct Tone {
    int hertz = 0;
    ShortTicks start = 0;
    ShortTicks length = 0;
    friend bool operator==(const Tone&, const Tone&) = default;
};

class FakeSpeaker : public Speaker {
public:
    explicit FakeSpeaker(const Clock& clock) : clock_(clock) {}

    void start_tone(int hertz, ShortTicks length) override;
    void stop() override { ++stops_; }

    const std::vector<Tone>& tones() const { return tones_; }
    int stop_count() const { return stops_; }

private:
    const Clock& clock_;
    std::vector<Tone> tones_;
    int stops_ = 0;
};

}  // namespace korvane
