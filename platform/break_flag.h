// The break flag: set by the break key (Ctrl+Break on the PC, SIGINT here)
// and, with `termination` too, by the signals that ask the program to end
// (SIGTERM, SIGHUP). Only setting happens outside the program's thread; the
// flag is tested and cleared at key waits, at beeps and before each byte
// written to the screen device. Safe to set from a signal handler.
#pragma once

#include <atomic>

namespace korvane {

class BreakFlag {
public:
    void raise() noexcept { set_.store(true, std::memory_order_relaxed); }
    void raise_termination() noexcept {
        termination_.store(true, std::memory_order_relaxed);
        set_.store(true, std::memory_order_relaxed);
    }

    bool is_set() const noexcept { return set_.load(std::memory_order_relaxed); }
    // Test and clear in one step.
    bool take() noexcept { return set_.exchange(false, std::memory_order_relaxed); }

    // A termination signal arrived: the program should end at its next safe
    // point, also in the middle of a conversion. Never cleared.
    bool termination_requested() const noexcept {
        return termination_.load(std::memory_order_relaxed);
    }

private:
    std::atomic<bool> set_{false};
    std::atomic<bool> termination_{false};
};

static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace korvane
