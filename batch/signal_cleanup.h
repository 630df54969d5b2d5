// Interrupting a batch (Ctrl+C, or any signal that ends a process and can
// be caught: SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, the real-time
// signals ...) must not leave temporary outputs behind. While a
// SignalCleanup lives, these signals are blocked in every thread and taken
// by one watcher thread, which removes the registered temporary files and
// then lets the signal end the program as it would have (same status for
// the shell). SIGPIPE and SIGXFSZ are not among them: the program ignores
// both, so that they fail the write that met them ("Broken pipe", "File
// too large"). The crash signals (SIGSEGV, SIGABRT, ...) are not either: a
// fault must stop the thread that made it.
//
// Construct it before any other thread starts, so that they inherit the
// blocked signals.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

#include "batch/pending_output.h"

namespace korvane::batch {

class SignalCleanup {
public:
    explicit SignalCleanup(TempRegistry& registry);
    ~SignalCleanup();
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

    // Something to do first when a signal ends the program, such as taking
    // the progress bar off the terminal; called on the watcher thread.
    void before_dying(std::function<void()> action);

private:
    void watch();

    TempRegistry& registry_;
    std::mutex action_mutex_;
    std::function<void()> action_;
    sigset_t signals_{};
    sigset_t previous_mask_{};
    std::atomic<bool> stopping_{false};
    std::thread watcher_;
};

}  // namespace korvane::batch
