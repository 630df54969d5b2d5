// One transfer between a descriptor and memory at a time, done on a thread
// of its own, so that a file's next block is read, or its last one
// written, while the program works on the block in hand.
//
// The thread starts with the first transfer (a file of one block never has
// one) and ends with the object. It takes no signals: a break or a window
// change still reaches the program's own thread. The memory of a transfer
// belongs to the thread from start() until wait() returns; wait() also
// makes what it read visible to the caller.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace korvane {

// Writes all `count` bytes unless the descriptor fails: EINTR is retried,
// a non-blocking descriptor is waited for. Returns the bytes written;
// `error` is 0 or the errno of the failure (EIO for a write of nothing).
std::size_t write_fully(int fd, const std::uint8_t* bytes, std::size_t count, int& error);

// Reads until `count` bytes, the end of the file or a failure. `error` is
// 0 or the errno of the failure; `at_end` says the end was met.
std::size_t read_fully(int fd, std::uint8_t* bytes, std::size_t count, int& error, bool& at_end);

// The errno of a poll that waits for `events` on a non-blocking
// descriptor, or 0.
int wait_for(int fd, short events);

// A thread running `body` that takes no signals: a break or a window
// change still reaches the program's own thread. Throws std::system_error
// when none can be started.
std::thread thread_without_signals(std::function<void()> body);

class BackgroundTransfer {
public:
    enum class Kind : std::uint8_t { read, write };

    struct Outcome {
        std::size_t count = 0;  // bytes transferred
        int error = 0;          // 0, or the errno that stopped it
        bool at_end = false;    // a read met the end of the file
    };

    BackgroundTransfer() = default;
    ~BackgroundTransfer();  // waits for a transfer under way, then ends the thread
    BackgroundTransfer(const BackgroundTransfer&) = delete;
    BackgroundTransfer& operator=(const BackgroundTransfer&) = delete;

    // Starts reading or writing `count` bytes at `bytes` on `fd`, at the
    // descriptor's position. Only when !busy(). Throws std::system_error
    // when no thread can be started.
    void start(Kind kind, int fd, std::uint8_t* bytes, std::size_t count);
    // Waits for the transfer started last and gives its outcome; busy()
    // is false afterwards. Only when busy().
    Outcome wait();
    bool busy() const { return busy_; }

private:
    void serve();

    bool busy_ = false;  // the owner's view: started and not yet waited for
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Under mutex_.
    bool requested_ = false;
    bool finished_ = false;
    bool quit_ = false;
    Kind kind_ = Kind::read;
    int fd_ = -1;
    std::uint8_t* bytes_ = nullptr;
    std::size_t count_ = 0;
    Outcome outcome_;
};

}  // namespace korvane
