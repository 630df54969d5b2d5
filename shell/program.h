// The program: start-up, the main menu, the two conversions with their
// file-name dialogue and error trap, the finish step, and every way out.
#pragma once

#include "platform/break_flag.h"
#include "platform/disk.h"
#include "platform/keyboard.h"
#include "platform/printer_port.h"
#include "platform/sound.h"
#include "platform/video.h"

namespace korvane {

// The machine the program runs on: the host's devices, or fakes in tests.
struct Machine {
    Video& video;
    Keyboard& keyboard;
    Clock& clock;
    Speaker& speaker;
    BreakFlag& break_flag;
    Disk& disk;
    PrinterPort& printers;
};

// Runs the whole program on the machine and returns its exit status, which
// is 0 on every way out.
int run_program(Machine& machine);

}  // namespace korvane
