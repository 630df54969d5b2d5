#include "platform/host/host_signals.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <stdexcept>

#include "platform/break_flag.h"
#include "platform/host/terminating_signals.h"

namespace korvane {

namespace {

std::atomic<BreakFlag*> taken_flag{nullptr};
static_assert(std::atomic<BreakFlag*>::is_always_lock_free);

constexpr std::array crash_signals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};

// The terminal's modes for a crash; `terminal_fd` is -1 when there are none.
termios terminal_modes{};
std::atomic<int> terminal_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// What each crash signal did before it was taken, for the crash handler.
std::array<struct sigaction, NSIG> before_crash{};

extern "C" void on_break_signal(int signal_number) {
    BreakFlag* flag = taken_flag.load(std::memory_order_relaxed);
    if (flag == nullptr) return;
    if (signal_number == SIGINT) {
        flag->raise();
    } else {
        flag->raise_termination();
    }
}

extern "C" void on_crash_signal(int signal_number, siginfo_t* info, void*) {
    const int saved_errno = errno;
    const int fd = terminal_fd.load(std::memory_order_acquire);
    if (fd >= 0) tcsetattr(fd, TCSANOW, &terminal_modes);
    sigaction(signal_number, &before_crash[static_cast<std::size_t>(signal_number)], nullptr);
    // A fault comes again when the handler returns, now to the handler it
    // had before; a signal that was sent (or abort's) is sent once more,
    // and arrives as soon as the handler has returned.
    if (info == nullptr || info->si_code <= 0 || signal_number == SIGABRT) raise(signal_number);
    errno = saved_errno;
}

}  // namespace

BreakSignals::BreakSignals(BreakFlag& flag) {
    BreakFlag* expected = nullptr;
    if (!taken_flag.compare_exchange_strong(expected, &flag)) {
        throw std::logic_error("the break signals are already taken");
    }
    const auto take = [&](int signal_number, const struct sigaction& action) {
        Taken t{signal_number, {}};
        if (sigaction(signal_number, &action, &t.old) == 0) taken_.push_back(t);
    };

    struct sigaction to_flag {};
    to_flag.sa_handler = on_break_signal;
    sigemptyset(&to_flag.sa_mask);
    // Restarted system calls let a conversion's reads and writes go on after
    // a break; waits that must end at once (the key wait's poll) are never
    // restarted and see the flag.
    to_flag.sa_flags = SA_RESTART;
    take(SIGINT, to_flag);
    for (const int s : terminating_signals) take(s, to_flag);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) take(s, to_flag);

    struct sigaction to_crash {};
    to_crash.sa_sigaction = on_crash_signal;
    sigemptyset(&to_crash.sa_mask);
    to_crash.sa_flags = SA_SIGINFO;
    for (const int s : crash_signals) {
        sigaction(s, nullptr, &before_crash[static_cast<std::size_t>(s)]);
        take(s, to_crash);
    }
}

BreakSignals::~BreakSignals() {
    for (auto it = taken_.rbegin(); it != taken_.rend(); ++it) {
        sigaction(it->signal_number, &it->old, nullptr);
    }
    taken_flag.store(nullptr, std::memory_order_relaxed);
}

void remember_terminal_modes(int fd, const termios& modes) {
    terminal_fd.store(-1, std::memory_order_relaxed);
    terminal_modes = modes;
    terminal_fd.store(fd, std::memory_order_release);
}

void forget_terminal_modes() {
    terminal_fd.store(-1, std::memory_order_relaxed);
}

}  // namespace korvane
