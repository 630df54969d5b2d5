#include "batch/unix_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "batch/text_check.h"
#include "platform/host/background_transfer.h"
#include "platform/host/record_file.h"

namespace korvane::batch {
namespace {

constexpr std::size_t chunk = std::size_t{64} * 1024;
constexpr std::uint8_t carriage_return = 13;
constexpr std::uint8_t line_feed = 10;

}  // namespace

UnixTextInput::UnixTextInput(int fd, TextCheck* check) : fd_(fd), check_(check), raw_(chunk) {
    text_.reserve(2 * chunk + record_size);
}

UnixTextInput::~UnixTextInput() {
    close();
}

void UnixTextInput::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void UnixTextInput::fill() {
    int error = 0;
    const std::size_t got = read_fully(fd_, raw_.data(), raw_.size(), error, at_end_);
    if (got == 0 && error != 0) throw host_fault(error);
    if (check_ != nullptr && check_->wants_more()) check_->take({raw_.data(), got});
    // What was read before the failure stays; the next read tries again.
    if (error != 0) at_end_ = false;
    text_.erase(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
    for (std::size_t i = 0; i < got; ++i) {
        const std::uint8_t byte = raw_[i];
        if (byte == line_feed && !after_cr_) text_.push_back(carriage_return);
        text_.push_back(byte);
        after_cr_ = byte == carriage_return;
    }
    if (error != 0) throw host_fault(error);
}

Disk::ReadResult UnixTextInput::read_record(std::uint32_t n,
                                            std::span<std::uint8_t, record_size> buffer) {
    if (fd_ < 0) throw DiskFault(DiskFault::media_error);
    if (has_last_ && n + 1 == next_) {
        std::memcpy(buffer.data(), last_, record_size);
        return last_result_;
    }
    if (n != next_) throw host_fault(ESPIPE);
    while (text_.size() - start_ < record_size && !at_end_) fill();
    const std::size_t left = text_.size() - start_;
    if (left == 0) return Disk::ReadResult::none;
    const std::size_t part = std::min(left, record_size);
    std::memcpy(buffer.data(), text_.data() + start_, part);
    std::memset(buffer.data() + part, 0, record_size - part);
    std::memcpy(last_, buffer.data(), record_size);
    last_result_ = part < record_size ? Disk::ReadResult::short_last : Disk::ReadResult::whole;
    has_last_ = true;
    start_ += part;
    ++next_;
    return last_result_;
}

FileIdentity UnixTextInput::identity() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw host_fault(errno);
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace korvane::batch
