#include "platform/fake/fake_sound.h"

namespace korvane {

void FakeClock::wait_until(ShortTicks t) {
    if (t <= now_) return;
    waited_ += t - now_;
    now_ = t;
}

void FakeSpeaker::start_tone(int hertz, ShortTicks length) {
    tones_.push_back(Tone{hertz, clock_.now(), length});
}

}  // namespace korvane
