#include "platform/host/host_signals.h"

#include <atomic>
#include <stdexcept>

#include "platform/break_flag.h"

namespace korvane {

namespace {

std::atomic<BreakFlag*> taken_flag{nullptr};
static_assert(std::atomic<BreakFlag*>::is_always_lock_free);

extern "C" void on_break_signal(int signal_number) {
    BreakFlag* flag = taken_flag.load(std::memory_order_relaxed);
    if (flag == nullptr) return;
    if (signal_number == SIGINT) {
        flag->raise();
    } else {
        flag->raise_termination();
    }
}

void take(int signal_number, struct sigaction& old) {
    struct sigaction action {};
    action.sa_handler = on_break_signal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls let a conversion's reads and writes go on after
    // a break; waits that must end at once (the key wait's poll) are never
    // restarted and see the flag.
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, &old);
}

}  // namespace

BreakSignals::BreakSignals(BreakFlag& flag) {
    BreakFlag* expected = nullptr;
    if (!taken_flag.compare_exchange_strong(expected, &flag)) {
        throw std::logic_error("the break signals are already taken");
    }
    take(SIGINT, old_interrupt_);
    take(SIGTERM, old_terminate_);
    take(SIGHUP, old_hangup_);
}

BreakSignals::~BreakSignals() {
    sigaction(SIGINT, &old_interrupt_, nullptr);
    sigaction(SIGTERM, &old_terminate_, nullptr);
    sigaction(SIGHUP, &old_hangup_, nullptr);
    taken_flag.store(nullptr, std::memory_order_relaxed);
}

}  // namespace korvane
