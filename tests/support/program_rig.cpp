#include "tests/support/program_rig.h"

#include <algorithm>
#include <stdexcept>

#include "tests/support/console_rig.h"

namespace korvane {

const Screen& ProgramRig::at_wait(std::size_t n) const {
    const auto& frames = video.shown_at_key_waits();
    if (n >= frames.size()) throw std::out_of_range("no such key wait");
    return frames[n];
}

std::string ProgramRig::line(int number) const {
    return screen_line(screen(), number);
}

std::string ProgramRig::text(const Screen& screen) {
    std::string all;
    for (int n = 1; n <= Screen::rows; ++n) {
        if (n > 1) all += '\n';
        all += screen_line(screen, n);
    }
    return all;
}

int ProgramRig::beeps() const {
    return static_cast<int>(std::count_if(speaker.tones().begin(), speaker.tones().end(),
                                          [](const Tone& t) { return t.hertz == 800; }));
}

int ProgramRig::blips() const {
    return static_cast<int>(std::count_if(speaker.tones().begin(), speaker.tones().end(),
                                          [](const Tone& t) { return t.hertz == 1000; }));
}

}  // namespace korvane
