// The host's signals as the program's break notification. SIGINT (Ctrl+C
// with the terminal's signal keys on) stands for Ctrl+Break and only raises
// the break flag; SIGTERM and SIGHUP ask the program to end and raise the
// flag with its termination mark, so the program unwinds at its next safe
// point and gives the terminal back. The handlers only store to the flag's
// lock-free atomics, which is safe in a signal handler.
//
// Take the signals before the terminal, so that the terminal library finds
// them taken and installs no handlers of its own.
#pragma once

#include <signal.h>

namespace korvane {

class BreakFlag;

class BreakSignals {
public:
    // One instance at a time; the previous dispositions come back when it ends.
    explicit BreakSignals(BreakFlag& flag);
    ~BreakSignals();
    BreakSignals(const BreakSignals&) = delete;
    BreakSignals& operator=(const BreakSignals&) = delete;

private:
    struct sigaction old_interrupt_ {};
    struct sigaction old_terminate_ {};
    struct sigaction old_hangup_ {};
};

}  // namespace korvane
