// The host's signals as the program's break notification. SIGINT (Ctrl+C
// with the terminal's signal keys on) stands for Ctrl+Break and only raises
// the break flag. Every other signal whose default is to end the process
// (SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
// SIGXFSZ, the real-time signals ...) asks the program to end: it raises
// the flag with its termination mark, so the program unwinds at its next
// safe point, closes its files and gives the terminal back. The handlers
// only store to the flag's lock-free atomics, which is safe in a signal
// handler.
//
// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT) cannot
// unwind: its handler puts the terminal's modes back as they were when the
// terminal was taken (tcsetattr, which is safe there), then lets the
// signal do what it did before the program took it.
//
// Take the signals before the terminal, so that the terminal library finds
// them taken and installs no handlers of its own.
#pragma once

#include <signal.h>
#include <termios.h>

#include <vector>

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
    struct Taken {
        int signal_number;
        struct sigaction old;
    };
    std::vector<Taken> taken_;
};

// The modes a crash gives back to terminal `fd`, from the terminal's start
// to its end (forget_terminal_modes).
void remember_terminal_modes(int fd, const termios& modes);
void forget_terminal_modes();

}  // namespace korvane
