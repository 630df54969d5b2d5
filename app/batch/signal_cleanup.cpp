#include "app/batch/signal_cleanup.h"

#include <pthread.h>

namespace korvane::batch {
namespace {

// Sent by the destructor to wake the watcher; from anyone else it is
// ignored while the watcher lives.
constexpr int stop_signal = SIGUSR2;

}  // namespace

SignalCleanup::SignalCleanup(TempRegistry& registry) : registry_(registry) {
    sigemptyset(&signals_);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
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
    pthread_kill(watcher_.native_handle(), stop_signal);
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
        if (sigwait(&signals_, &signal_number) != 0) continue;
        if (signal_number != stop_signal) break;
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
