#include "batch/signal_cleanup.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "platform/host/terminating_signals.h"

namespace korvane::batch {
namespace {

// Sent by the destructor, to its own process, to wake the watcher; sent by
// anyone else it ends the program as the others do.
constexpr int stop_signal = SIGUSR2;

std::vector<int> signals_to_watch() {
    // The interactive program's list, less the two that are write errors
    // here (SIGPIPE, SIGXFSZ are ignored), with SIGINT and the real-time
    // signals on top.
    std::vector<int> signals{SIGINT};
    for (const int s : terminating_signals) {
        if (s != SIGPIPE && s != SIGXFSZ) signals.push_back(s);
    }
    // Those below SIGRTMIN belong to the C library's threads.
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
    return signals;
}

}  // namespace

SignalCleanup::SignalCleanup(TempRegistry& registry) : registry_(registry) {
    sigemptyset(&signals_);
    for (const int signal_number : signals_to_watch()) {
        // A signal the program was started with ignored (nohup, a
        // background job) stays ignored.
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        if (current.sa_handler != SIG_IGN) sigaddset(&signals_, signal_number);
    }
    sigaddset(&signals_, stop_signal);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_mask_);
    watcher_ = std::thread([this] { watch(); });
}

SignalCleanup::~SignalCleanup() {
    stopping_.store(true);
    sigval mark{};
    mark.sival_ptr = this;
    pthread_sigqueue(watcher_.native_handle(), stop_signal, mark);
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void SignalCleanup::before_dying(std::function<void()> action) {
    std::lock_guard lock(action_mutex_);
    action_ = std::move(action);
}

void SignalCleanup::watch() {
    int signal_number = 0;
    for (;;) {
        siginfo_t info{};
        signal_number = sigwaitinfo(&signals_, &info);
        if (signal_number < 0) continue;
        // The destructor's own wake-up comes queued, from this process,
        // with this watcher's mark.
        const bool woken = signal_number == stop_signal && info.si_code == SI_QUEUE &&
                           info.si_pid == ::getpid() && info.si_value.sival_ptr == this;
        if (!woken) break;
        if (stopping_.load()) return;
    }
    {
        std::lock_guard lock(action_mutex_);
        if (action_) action_();
    }
    registry_.remove_all_and_hold();
    // Die of the signal itself, with its default action.
    std::signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    std::raise(signal_number);
}

}  // namespace korvane::batch
