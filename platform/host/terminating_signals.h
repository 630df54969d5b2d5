// The signals whose default is to end the process and that can be caught,
// apart from SIGINT (the break key) and the real-time signals, which each
// taker adds as it needs. Both programs take this one list: the interactive
// program to unwind and give the terminal back, the batch tool to remove
// its temporary outputs.
#pragma once

#include <signal.h>

#include <array>

namespace korvane {

inline constexpr std::array terminating_signals = {
    SIGHUP,  SIGQUIT, SIGPIPE,   SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT,
};

}  // namespace korvane
