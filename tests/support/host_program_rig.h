// HostProgramRig: the whole program on fake screen, keyboard, clock,
// speaker and printer ports, but on a real HostDisk over one host
// directory, for tests of what the program does to real files.
#pragma once

#include <string>

#include "platform/break_flag.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/fake/fake_printer.h"
#include "platform/fake/fake_sound.h"
#include "platform/fake/fake_video.h"
#include "platform/host/host_disk.h"
#include "shell/program.h"

namespace korvane {

struct HostProgramRig {
    // `directory` is drive C:, the directory the program was started in.
    explicit HostProgramRig(const std::string& directory) : disk(directory) {}

    int run() { return run_program(machine); }
    const Screen& screen() const { return video.screen(); }

    BreakFlag flag;
    FakeVideo video;
    FakeKeyboard keyboard{flag};
    FakeClock clock;
    FakeSpeaker speaker{clock};
    HostDisk disk;
    FakePrinterPort printers;  // none installed
    Machine machine{video, keyboard, clock, speaker, flag, disk, printers};
};

}  // namespace korvane
