// An input descriptor as the document reader takes it, for the conversions
// to the modern targets and for --info: read to its end, started over where
// it is a regular file, its bytes counted for the progress bar and shown to
// a check of the text, and, when asked, each next block read on a thread of
// its own while the reader works on the block in hand.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "convert/document/wordstar_reader.h"
#include "platform/host/background_transfer.h"

namespace korvane::batch {

class TextCheck;

// A failure of the host, naming the side it concerns and the errno behind
// it: the input's reads and returns to the start, the output's writes.
enum class Side : std::uint8_t { input, output };

struct HostFailure {
    Side side;
    int error_number;
};

// A regular file can start over (from where the descriptor stood): the
// reader then reads it twice where its first bytes do not tell what it is,
// and the progress counted for the first time is taken back. The check, if
// any, is shown the bytes of the first time only. The end, once met, is not
// asked for again (a terminal would wait for more). The descriptor stays
// the caller's.
class DescriptorSource final : public ByteSource {
public:
    // `counter` (or nullptr) is told the bytes read, in steps; `check` (or
    // nullptr) is shown the first bytes; with `background` the reader's
    // reads ahead run on a thread of their own. `opened_at_start`: the
    // caller has just opened a regular file and stands at its start, so the
    // file is not asked again.
    explicit DescriptorSource(int fd, std::atomic<std::uint64_t>* counter = nullptr,
                              bool background = false, TextCheck* check = nullptr,
                              bool opened_at_start = false);
    ~DescriptorSource() override;
    DescriptorSource(const DescriptorSource&) = delete;
    DescriptorSource& operator=(const DescriptorSource&) = delete;

    std::size_t read(std::uint8_t* into, std::size_t most) override;
    void start_read(std::uint8_t* into, std::size_t most) override;
    std::size_t finish_read() override;
    bool can_restart() const override { return start_ >= 0; }
    void restart() override;

    // The bytes read since the start or the last restart.
    std::uint64_t total() const { return total_; }

private:
    std::size_t counted(const std::uint8_t* bytes, std::size_t n);
    void publish();

    int fd_;
    std::atomic<std::uint64_t>* counter_;
    bool background_;
    TextCheck* check_;
    off_t start_ = -1;  // where a regular file starts over; -1: it cannot
    bool at_end_ = false;
    std::uint8_t* reading_into_ = nullptr;
    BackgroundTransfer transfer_;
    std::uint64_t unpublished_ = 0;
    std::uint64_t published_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace korvane::batch
