// RecordFile: 128-byte records over page-aligned blocks of a host file.
//
// Offsets below are bytes relative to base_, the host offset of record 0;
// a block ("window") starts at a multiple of its capacity, so that on a
// file taken over at offset 0 every read and every write of a whole block
// is page-aligned.
#include "platform/host/record_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

namespace korvane {
namespace {

bool is_full(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// Errors that say the file system cannot reserve space at all, as opposed
// to having none left: asking again for the next block would be no use.
bool reservation_unsupported(int error) {
    return error == EOPNOTSUPP || error == ENOSYS || error == EBADF || error == EINVAL ||
           error == EPERM || error == ESPIPE || error == ENODEV;
}

std::size_t page_bytes() {
    const long page_size = ::sysconf(_SC_PAGESIZE);
    return page_size > 0 ? static_cast<std::size_t>(page_size) : 4096;
}

}  // namespace

int disk_fault_number(int host_errno) {
    switch (host_errno) {
    case EROFS: return DiskFault::write_protect;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV: return DiskFault::not_ready;
    default: return DiskFault::media_error;
    }
}

DiskFault host_fault(int host_errno) {
    return DiskFault(disk_fault_number(host_errno), host_errno);
}

RecordFile::RecordFile(int fd, Direction direction, std::size_t block_size)
    : RecordFile(fd, direction, Settings{.block_size = block_size}) {}

RecordFile::RecordFile(int fd, Direction direction, const Settings& settings)
    : fd_(fd), direction_(direction) {
    const std::size_t page = page_bytes();
    capacity_ = std::max<std::size_t>(page, (settings.block_size + page - 1) / page * page);
    struct stat st {};
    // Unknown: the first transfer reports what fstat could not.
    const bool known = fd_ >= 0 && ::fstat(fd_, &st) == 0;
    const bool regular = known && S_ISREG(st.st_mode);
    background_ = regular && settings.background;
    // Memory for a second block is taken at once but touched only when a
    // transfer first goes to the background.
    const std::size_t bytes = background_ ? 2 * capacity_ : capacity_;
    void* memory = nullptr;
    if (::posix_memalign(&memory, page, bytes) != 0) {
        if (fd_ >= 0) ::close(fd_);
        throw std::bad_alloc();
    }
    block_ = allocation_ = static_cast<std::uint8_t*>(memory);
    if (background_) spare_ = block_ + capacity_;
    if (!known) return;
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    seekable_ = position >= 0 && (regular || S_ISBLK(st.st_mode));
    if (seekable_) base_ = position;
    const int flags = ::fcntl(fd_, F_GETFL);
    append_only_ = flags >= 0 && (flags & O_APPEND) != 0;
    if (!regular) return;
    initial_size_ = st.st_size;
    if (direction_ == Direction::output) {
        // Appending writes go to the end whatever the position says.
        if (append_only_) base_ = st.st_size;
        reservation_ = Reservation::keep_size;
    } else {
        // The records are read in order: the host may read far ahead.
        ::posix_fadvise(fd_, base_, 0, POSIX_FADV_SEQUENTIAL);
    }
}

RecordFile::~RecordFile() {
    try {
        close();
    } catch (const DiskFault&) {
        // Nobody is left to tell; close() has let the descriptor go.
    }
    std::free(allocation_);
}

// --- Reading --------------------------------------------------------------

Disk::ReadResult RecordFile::read_record_slow(std::uint32_t n,
                                              std::span<std::uint8_t, record_size> buffer) {
    if (direction_ != Direction::input || fd_ < 0) throw DiskFault(DiskFault::media_error);
    const std::uint64_t offset = std::uint64_t{n} * record_size;
    if (offset >= window_start_ && offset + record_size <= window_start_ + fill_) {
        std::memcpy(buffer.data(), block_ + (offset - window_start_), record_size);
        return Disk::ReadResult::whole;
    }
    if (offset < window_start_ || offset >= window_start_ + capacity_) {
        move_input_window(offset);
        // A pipe that ended before the record.
        if (offset >= window_start_ + capacity_) return Disk::ReadResult::none;
    }
    const auto at = static_cast<std::size_t>(offset - window_start_);
    fill_to(at + record_size);
    if (sequential_ && fill_ == capacity_ && !at_end_ && !transfer_.busy()) start_read_ahead();
    if (fill_ >= at + record_size) {
        std::memcpy(buffer.data(), block_ + at, record_size);
        return Disk::ReadResult::whole;
    }
    if (fill_ > at) {
        const std::size_t part = fill_ - at;
        std::memcpy(buffer.data(), block_ + at, part);
        std::memset(buffer.data() + part, 0, record_size - part);
        return Disk::ReadResult::short_last;
    }
    return Disk::ReadResult::none;
}

Disk::BlockRead RecordFile::read_block(std::uint32_t n, std::uint32_t count,
                                       std::span<std::uint8_t> buffer) {
    Disk::BlockRead got;
    while (got.records < count) {
        std::uint8_t* to = buffer.data() + std::size_t{got.records} * record_size;
        const std::uint64_t record = std::uint64_t{n} + got.records;
        const std::uint64_t at = record * record_size - window_start_;  // wraps when before
        if (direction_ == Direction::input && fd_ >= 0 && at < fill_ && fill_ - at >= record_size) {
            const std::size_t whole =
                std::min<std::size_t>((fill_ - at) / record_size, count - got.records);
            std::memcpy(to, block_ + at, whole * record_size);
            got.records += static_cast<std::uint32_t>(whole);
            continue;
        }
        try {
            got.end = read_record_slow(static_cast<std::uint32_t>(record),
                                       std::span<std::uint8_t, record_size>(to, record_size));
        } catch (const DiskFault& fault) {
            if (got.records == 0) throw;
            got.fault = fault;
            got.end = Disk::ReadResult::whole;
            return got;
        }
        if (got.end == Disk::ReadResult::none) return got;
        ++got.records;
        if (got.end == Disk::ReadResult::short_last) return got;
    }
    got.end = Disk::ReadResult::whole;
    return got;
}

void RecordFile::move_input_window(std::uint64_t offset) {
    const std::uint64_t target = offset - offset % capacity_;
    if (target == window_start_ + capacity_ && fill_ == capacity_) {
        // The usual step: the descriptor stands at the new window already,
        // or past it when the window has been read ahead.
        if (take_read_ahead(target)) return;
        window_start_ = target;
        fill_ = 0;
        sequential_ = background_;
        return;
    }
    drop_read_ahead();
    sequential_ = false;
    if (seekable_) {
        if (::lseek(fd_, base_ + static_cast<off_t>(target), SEEK_SET) < 0) {
            throw host_fault(errno);
        }
        window_start_ = target;
        fill_ = 0;
        at_end_ = false;
        return;
    }
    if (target < window_start_) throw host_fault(ESPIPE);
    while (window_start_ + capacity_ <= target) {
        fill_to(capacity_);
        if (fill_ < capacity_) return;  // the end came first
        window_start_ += capacity_;
        fill_ = 0;
    }
}

void RecordFile::fill_to(std::size_t needed) {
    // Asking for the whole rest of the block keeps reads of a regular file
    // to one per block; a pipe gives what it has and is asked again only
    // while the record at hand is incomplete.
    while (fill_ < needed && !at_end_) {
        const ssize_t got = ::read(fd_, block_ + fill_, capacity_ - fill_);
        if (got > 0) {
            fill_ += static_cast<std::size_t>(got);
        } else if (got == 0) {
            at_end_ = true;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (const int error = wait_for(fd_, POLLIN)) throw host_fault(error);
        } else if (errno != EINTR) {
            throw host_fault(errno);
        }
    }
}

void RecordFile::start_read_ahead() {
    try {
        transfer_.start(BackgroundTransfer::Kind::read, fd_, spare_, capacity_);
    } catch (const std::system_error&) {
        background_ = sequential_ = false;  // no thread: the file is read as it goes
    }
}

bool RecordFile::take_read_ahead(std::uint64_t target) {
    if (!transfer_.busy()) return false;
    const BackgroundTransfer::Outcome ahead = transfer_.wait();
    std::swap(block_, spare_);
    window_start_ = target;
    fill_ = ahead.count;
    at_end_ = ahead.at_end;
    // A read that failed leaves the descriptor after what it got; the
    // record that needs the rest reads it again (and reports the fault if
    // it is still there).
    return true;
}

void RecordFile::drop_read_ahead() {
    if (transfer_.busy()) transfer_.wait();
}

// --- Writing --------------------------------------------------------------

Disk::WriteResult RecordFile::write_record_slow(std::uint32_t n,
                                                std::span<const std::uint8_t, record_size> buffer) {
    if (direction_ != Direction::output || fd_ < 0) throw DiskFault(DiskFault::media_error);
    const std::uint64_t offset = std::uint64_t{n} * record_size;
    if (offset == window_start_ + fill_ && window_reserved_ && fill_ < capacity_) {
        std::memcpy(block_ + fill_, buffer.data(), record_size);
        fill_ += record_size;
        return Disk::WriteResult::done;
    }
    if (offset < window_start_ + fill_) return rewrite_record(offset, buffer);
    static constexpr std::array<std::uint8_t, record_size> zeros{};
    while (window_start_ + fill_ < offset) {
        if (append_record(zeros) == Disk::WriteResult::disk_full) {
            return Disk::WriteResult::disk_full;
        }
    }
    return append_record(buffer);
}

Disk::BlockWrite RecordFile::write_block(std::uint32_t n, std::uint32_t count,
                                         std::span<const std::uint8_t> buffer) {
    Disk::BlockWrite put;
    while (put.records < count) {
        const std::uint8_t* from = buffer.data() + std::size_t{put.records} * record_size;
        const std::uint64_t record = std::uint64_t{n} + put.records;
        if (direction_ == Direction::output && fd_ >= 0 && window_reserved_ && fill_ < capacity_ &&
            record * record_size == window_start_ + fill_) {
            const std::size_t fit =
                std::min<std::size_t>((capacity_ - fill_) / record_size, count - put.records);
            std::memcpy(block_ + fill_, from, fit * record_size);
            fill_ += fit * record_size;
            put.records += static_cast<std::uint32_t>(fit);
            continue;
        }
        try {
            put.result =
                write_record_slow(static_cast<std::uint32_t>(record),
                                  std::span<const std::uint8_t, record_size>(from, record_size));
        } catch (const DiskFault& fault) {
            if (put.records == 0) throw;
            put.fault = fault;
            return put;
        }
        if (put.result == Disk::WriteResult::disk_full) return put;
        ++put.records;
    }
    put.result = Disk::WriteResult::done;
    return put;
}

Disk::WriteResult RecordFile::append_record(std::span<const std::uint8_t, record_size> record) {
    if (fill_ == capacity_) {
        // The block written in the background before must be out before
        // this one goes, so that the two land in order.
        if (settle_outgoing() == Disk::WriteResult::disk_full) return Disk::WriteResult::disk_full;
        if (!send_window()) {
            if (const int error = flush_window()) {
                if (is_full(error)) return disk_full(window_start_ + written_);
                throw host_fault(error);
            }
        }
        window_start_ += capacity_;
        fill_ = 0;
        written_ = 0;
        window_reserved_ = false;
    }
    if (fill_ == 0 && !window_reserved_) window_reserved_ = reserve_window();
    if (window_reserved_) {
        std::memcpy(block_ + fill_, record.data(), record_size);
        fill_ += record_size;
        return Disk::WriteResult::done;
    }

    // No room could be reserved for this block: each record goes out on
    // its own, so that the first one the disk cannot take is the one
    // reported. Nothing waits in the block meanwhile (written_ == fill_),
    // nor in the background.
    if (settle_outgoing() == Disk::WriteResult::disk_full) return Disk::WriteResult::disk_full;
    int error = 0;
    const std::size_t sent = write_fully(fd_, record.data(), record_size, error);
    if (sent == record_size) {
        fill_ += record_size;
        written_ = fill_;
        return Disk::WriteResult::done;
    }
    if (is_full(error)) return disk_full(window_start_ + fill_);
    // The record is lost, and so must be any part of it that went out, or
    // every later record would sit off its place.
    if (sent > 0 && seekable_) {
        const off_t end = base_ + static_cast<off_t>(window_start_ + fill_);
        if (::ftruncate(fd_, std::max(initial_size_, end)) == 0) ::lseek(fd_, end, SEEK_SET);
    }
    throw host_fault(error);
}

Disk::WriteResult RecordFile::rewrite_record(std::uint64_t offset,
                                             std::span<const std::uint8_t, record_size> record) {
    // Everything before the window is in the file once the background
    // write is done. The block keeps every byte of its window, written out
    // or not, so a rewrite there also keeps the block right for a flush
    // still to come.
    if (settle_outgoing() == Disk::WriteResult::disk_full) return Disk::WriteResult::disk_full;
    if (offset >= window_start_) {
        const auto at = static_cast<std::size_t>(offset - window_start_);
        std::memcpy(block_ + at, record.data(), std::min(record_size, fill_ - at));
    }
    const std::uint64_t written_end = window_start_ + written_;
    if (offset >= written_end) return Disk::WriteResult::done;
    // pwrite on an appending descriptor would append, not rewrite.
    if (append_only_) throw DiskFault(DiskFault::media_error);
    auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(record_size, written_end - offset));
    const std::uint8_t* bytes = record.data();
    off_t at = base_ + static_cast<off_t>(offset);
    while (count > 0) {
        const ssize_t sent = ::pwrite(fd_, bytes, count, at);
        if (sent > 0) {
            bytes += sent;
            at += sent;
            count -= static_cast<std::size_t>(sent);
        } else if (sent < 0 && is_full(errno)) {
            return Disk::WriteResult::disk_full;  // over data that stays where it was
        } else if (sent < 0 && errno != EINTR) {
            throw host_fault(errno);
        } else if (sent == 0) {
            throw DiskFault(DiskFault::media_error);
        }
    }
    return Disk::WriteResult::done;
}

bool RecordFile::reserve_window() {
    const off_t start = base_ + static_cast<off_t>(window_start_);
    const auto length = static_cast<off_t>(capacity_);
    for (;;) {
        switch (reservation_) {
        case Reservation::not_needed: return true;
        case Reservation::unavailable: return false;
        case Reservation::keep_size: {
            // Even a failed reservation may leave blocks allocated behind.
            reserved_any_ = true;
            if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, start, length) == 0) return true;
            const int error = errno;
            if (error == EINTR) continue;
            if (reservation_unsupported(error)) {
                reservation_ = Reservation::extend;
                continue;
            }
            return false;  // full, or a fault the write will report itself
        }
        case Reservation::extend: {
            // glibc's posix_fallocate writes into every block where the file
            // system cannot reserve; either way the host size grows.
            const int error = ::posix_fallocate(fd_, start, length);
            if (error == EINTR) continue;
            size_extended_ = true;
            reserved_any_ = true;
            if (error == 0) return true;
            if (reservation_unsupported(error)) reservation_ = Reservation::unavailable;
            return false;
        }
        }
    }
}

int RecordFile::flush_window() {
    if (written_ >= fill_) return 0;
    int error = 0;
    written_ += write_fully(fd_, block_ + written_, fill_ - written_, error);
    return error;
}

bool RecordFile::send_window() {
    if (!background_ || written_ >= fill_) return false;
    try {
        transfer_.start(BackgroundTransfer::Kind::write, fd_, block_ + written_, fill_ - written_);
    } catch (const std::system_error&) {
        background_ = false;  // no thread: blocks are written as they fill
        return false;
    }
    outgoing_ = block_;
    outgoing_start_ = window_start_;
    outgoing_written_ = window_start_ + written_;
    outgoing_end_ = window_start_ + fill_;
    std::swap(block_, spare_);
    return true;
}

int RecordFile::finish_outgoing() {
    if (outgoing_ == nullptr) return 0;
    int error = 0;
    if (transfer_.busy()) {
        const BackgroundTransfer::Outcome sent = transfer_.wait();
        outgoing_written_ += sent.count;
        error = sent.error;
    } else {
        // The background write failed before: the rest is tried again.
        outgoing_written_ +=
            write_fully(fd_, outgoing_ + (outgoing_written_ - outgoing_start_),
                        static_cast<std::size_t>(outgoing_end_ - outgoing_written_), error);
    }
    if (error == 0) outgoing_ = nullptr;
    return error;
}

Disk::WriteResult RecordFile::settle_outgoing() {
    const int error = finish_outgoing();
    if (error == 0) return Disk::WriteResult::done;
    if (is_full(error)) return disk_full(outgoing_written_);
    throw host_fault(error);
}

Disk::WriteResult RecordFile::disk_full(std::uint64_t end) {
    // The file ends at the last whole record that went out: a part of a
    // record, or space reserved behind the data, would outlive the slot.
    outgoing_ = nullptr;  // nothing behind `end` is kept
    end -= end % record_size;
    if (reservation_ != Reservation::not_needed) {
        const off_t host_end = base_ + static_cast<off_t>(end);
        if (::ftruncate(fd_, std::max(initial_size_, host_end)) == 0) {
            size_extended_ = false;
        }
        ::lseek(fd_, host_end, SEEK_SET);
    }
    // What was still waiting is lost with the record that did not fit; the
    // rest of this window goes record by record.
    window_start_ = end - end % capacity_;
    fill_ = static_cast<std::size_t>(end - window_start_);
    written_ = fill_;
    window_reserved_ = false;
    return Disk::WriteResult::disk_full;
}

void RecordFile::release_reservation() {
    if (!reserved_any_) return;
    off_t size = base_ + static_cast<off_t>(window_start_ + written_);
    if (!size_extended_) {
        // Only the allocation ran ahead of the data; cutting at the host's
        // own size gives it back without touching anyone's bytes.
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return;
        size = st.st_size;
    }
    if (::ftruncate(fd_, std::max(initial_size_, size)) == 0) {
        size_extended_ = false;
        reserved_any_ = false;
    }
}

void RecordFile::close() {
    if (fd_ < 0) return;
    int fault = 0;  // the errno value of the first failure
    if (direction_ == Direction::output) {
        int error = finish_outgoing();
        std::uint64_t end = outgoing_written_;
        if (error == 0) {
            error = flush_window();
            end = window_start_ + written_;
        }
        if (error != 0) {
            if (is_full(error)) disk_full(end);
            fault = error;
        }
        release_reservation();
    } else {
        drop_read_ahead();
    }
    const int fd = fd_;
    fd_ = -1;
    // Linux lets the descriptor go even when close reports EINTR.
    if (::close(fd) != 0 && errno != EINTR && fault == 0) fault = errno;
    if (fault != 0) throw host_fault(fault);
}

FileIdentity RecordFile::identity() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw host_fault(errno);
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace korvane
