// korvane: the interactive converter on the host terminal. Wiring only: the
// host's terminal, clock, bell, signals, directory and printers become the
// machine the program runs on.
#include <cstdio>
#include <exception>
#include <memory>

#include "platform/break_flag.h"
#include "platform/host/host_disk.h"
#include "platform/host/host_printer.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_sound.h"
#include "platform/host/terminal.h"
#include "shell/program.h"

int main() {
    using namespace korvane;

    BreakFlag break_flag;
    BreakSignals signals(break_flag);

    std::unique_ptr<TerminalVideo> video;
    try {
        video = std::make_unique<TerminalVideo>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane: %s\n", e.what());
        return 1;
    }
    TerminalKeyboard keyboard(*video, break_flag);
    MonotonicClock clock;
    BellSpeaker speaker;
    HostDisk disk(".");
    HostPrinterPort printers;

    Machine machine{*video, keyboard, clock, speaker, break_flag, disk, printers};
    return run_program(machine);
}
