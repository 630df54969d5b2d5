#include "batch/descriptor_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "batch/text_check.h"

namespace korvane::batch {
namespace {

// Progress is told in steps, so that parallel workers do not contend for
// the counter on every read.
constexpr std::uint64_t progress_step = std::uint64_t{4} << 20;

}  // namespace

DescriptorSource::DescriptorSource(int fd, std::atomic<std::uint64_t>* counter, bool background,
                                   TextCheck* check, bool opened_at_start)
    : fd_(fd), counter_(counter), background_(background), check_(check) {
    if (opened_at_start) {
        start_ = 0;
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) start_ = ::lseek(fd_, 0, SEEK_CUR);
}

DescriptorSource::~DescriptorSource() {
    publish();
}

std::size_t DescriptorSource::read(std::uint8_t* into, std::size_t most) {
    if (at_end_) return 0;
    int error = 0;
    const std::size_t n = read_fully(fd_, into, most, error, at_end_);
    if (error != 0) throw HostFailure{Side::input, error};
    return counted(into, n);
}

void DescriptorSource::start_read(std::uint8_t* into, std::size_t most) {
    if (!background_ || at_end_) {
        ByteSource::start_read(into, most);
        return;
    }
    reading_into_ = into;
    transfer_.start(BackgroundTransfer::Kind::read, fd_, into, most);
}

std::size_t DescriptorSource::finish_read() {
    if (!transfer_.busy()) return ByteSource::finish_read();
    const BackgroundTransfer::Outcome outcome = transfer_.wait();
    if (outcome.error != 0) throw HostFailure{Side::input, outcome.error};
    at_end_ = outcome.at_end;
    return counted(reading_into_, outcome.count);
}

void DescriptorSource::restart() {
    if (::lseek(fd_, start_, SEEK_SET) < 0) throw HostFailure{Side::input, errno};
    at_end_ = false;
    if (counter_ != nullptr && published_ != 0) {
        counter_->fetch_sub(published_, std::memory_order_relaxed);
    }
    published_ = 0;
    unpublished_ = 0;
    total_ = 0;
    check_ = nullptr;
}

std::size_t DescriptorSource::counted(const std::uint8_t* bytes, std::size_t n) {
    if (check_ != nullptr && check_->wants_more()) check_->take({bytes, n});
    unpublished_ += n;
    total_ += n;
    if (unpublished_ >= progress_step) publish();
    return n;
}

void DescriptorSource::publish() {
    if (counter_ != nullptr && unpublished_ != 0) {
        counter_->fetch_add(unpublished_, std::memory_order_relaxed);
    }
    published_ += unpublished_;
    unpublished_ = 0;
}

}  // namespace korvane::batch
