// ProgramRig: the whole program on fake devices — screen memory, a key
// script, a clock and speaker, an in-memory disk and printer ports — for
// tests that drive it from the main menu as a user would.
#pragma once

#include <string>

#include "platform/break_flag.h"
#include "platform/fake/fake_disk.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/fake/fake_printer.h"
#include "platform/fake/fake_sound.h"
#include "platform/fake/fake_video.h"
#include "shell/program.h"

namespace korvane {

struct ProgramRig {
    // Runs the program to its end and returns the exit status.
    int run() { return run_program(machine); }

    const Screen& screen() const { return video.screen(); }
    // The screen the user saw while the n-th key (0-based) was awaited.
    const Screen& at_wait(std::size_t n) const;
    std::string line(int number) const;
    // Lines 1-25 of a screen as text, trailing blanks removed, "\n" between.
    static std::string text(const Screen& screen);
    int beeps() const;  // 800 Hz tones sounded
    int blips() const;  // 1000 Hz tones sounded

    BreakFlag flag;
    FakeVideo video;
    FakeKeyboard keyboard{flag};
    FakeClock clock;
    FakeSpeaker speaker{clock};
    FakeDisk disk;
    FakePrinterPort printers;
    Machine machine{video, keyboard, clock, speaker, flag, disk, printers};
};

}  // namespace korvane
