#include "platform/host/background_transfer.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace korvane {

int wait_for(int fd, short events) {
    pollfd p{fd, events, 0};
    while (::poll(&p, 1, -1) < 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

std::size_t write_fully(int fd, const std::uint8_t* bytes, std::size_t count, int& error) {
    error = 0;
    std::size_t sent = 0;
    while (sent < count) {
        const ssize_t r = ::write(fd, bytes + sent, count - sent);
        if (r > 0) {
            sent += static_cast<std::size_t>(r);
        } else if (r == 0) {
            error = EIO;
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if ((error = wait_for(fd, POLLOUT)) != 0) break;
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    return sent;
}

std::size_t read_fully(int fd, std::uint8_t* bytes, std::size_t count, int& error, bool& at_end) {
    error = 0;
    at_end = false;
    std::size_t got = 0;
    while (got < count) {
        const ssize_t r = ::read(fd, bytes + got, count - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
        } else if (r == 0) {
            at_end = true;
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if ((error = wait_for(fd, POLLIN)) != 0) break;
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    return got;
}

std::thread thread_without_signals(std::function<void()> body) {
    // The new thread inherits this mask: every signal stays blocked there.
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread thread;
    try {
        thread = std::thread(std::move(body));
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

BackgroundTransfer::~BackgroundTransfer() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();  // the thread finishes a transfer under way first
}

void BackgroundTransfer::start(Kind kind, int fd, std::uint8_t* bytes, std::size_t count) {
    if (!thread_.joinable()) thread_ = thread_without_signals([this] { serve(); });
    {
        std::lock_guard lock(mutex_);
        kind_ = kind;
        fd_ = fd;
        bytes_ = bytes;
        count_ = count;
        finished_ = false;
        requested_ = true;
    }
    busy_ = true;
    changed_.notify_all();
}

BackgroundTransfer::Outcome BackgroundTransfer::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return finished_; });
    finished_ = false;
    busy_ = false;
    return outcome_;
}

void BackgroundTransfer::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return requested_ || quit_; });
        if (!requested_) return;
        requested_ = false;
        const Kind kind = kind_;
        const int fd = fd_;
        std::uint8_t* const bytes = bytes_;
        const std::size_t count = count_;
        lock.unlock();
        Outcome outcome;
        if (kind == Kind::write) {
            outcome.count = write_fully(fd, bytes, count, outcome.error);
        } else {
            outcome.count = read_fully(fd, bytes, count, outcome.error, outcome.at_end);
        }
        lock.lock();
        outcome_ = outcome;
        finished_ = true;
        changed_.notify_all();
    }
}

}  // namespace korvane
