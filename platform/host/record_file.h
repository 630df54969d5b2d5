// A host file read or written as numbered 128-byte records, with large
// page-aligned blocks underneath so that a record costs no system call: a
// file of 1 GiB is read in 1 GiB / block_size reads, as cp reads it.
//
// Records are read and written in order (record n after record n - 1), as
// the file slots do. Record numbers count from the descriptor's position
// when the RecordFile takes it over (the end of the file for a descriptor
// opened with O_APPEND). Data goes through read() and write() on the
// descriptor itself, so a descriptor shared with another process (a shell
// redirection) is left positioned after what was transferred; a
// non-seekable file (a pipe, a terminal, a character device) works as well.
// Non-blocking descriptors are waited on with poll(); EINTR is retried.
//
// Reading: record n is `whole`, the `short_last` record of a file whose
// length is not a whole number of records (the rest of the buffer is set
// to 0), or `none` past the end. A read that fails with a fault changes
// nothing, so reading the same record again tries it again.
// Going back to an earlier record re-reads it on a seekable file; on a
// pipe that is a fault (72), as is skipping ahead past the end of a pipe.
//
// Writing: record n == the next record appends; a smaller n rewrites a
// record already given; a larger n first fills the records in between
// with bytes 0. On a regular file every block is reserved on the disk
// (fallocate) before any record is acknowledged into it, so a record
// reported `done` is in the file even when a later record meets a full
// disk. Where the reservation fails
// the block is written record by record, and the record that does not fit is the one reported
// disk_full; the file then ends at the last whole record written (no partial record, nothing
// reserved beyond it). Writes to other kinds of files are buffered without
// a reservation: there the acknowledgement only promises the data to the
// descriptor. A write that fails with a fault loses that record only; what
// was acknowledged before stays buffered and is tried again by the next
// write or by close().
//
// Background transfers: on a regular file, from the second block on, the
// next block is read, or the full one written, on a thread of its own
// while the caller works on the block in hand (Settings::background). The
// record behaviour stays the same, with one difference in timing: a fault
// of a block written in the background is reported by the record write
// that next finds a block full, or by close(), one block later than it
// would be otherwise. A block read ahead that failed is read again when
// its records are wanted, so a read fault is reported by the record read
// that needs it, as without.
//
// Host failures throw DiskFault: EROFS -> 70; ENOMEDIUM, ENXIO, ENODEV ->
// 71; EIO and the rest -> 72. A full disk (ENOSPC, EDQUOT) is the write's
// disk_full result, never an exception (at close(), when only the host's
// close reports it, it is a fault 72: close has no result to carry it).
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "platform/disk.h"
#include "platform/host/background_transfer.h"

namespace korvane {

// The program's disk error number (70, 71 or 72) for a host errno value.
int disk_fault_number(int host_errno);
// The fault that a failed host call with that errno value raises.
DiskFault host_fault(int host_errno);

class RecordFile {
public:
    enum class Direction : std::uint8_t { input, output };

    // 512 KiB: two thousand system calls for a file of 1 GiB, and with
    // the second block of background transfers still 1 MiB a file.
    static constexpr std::size_t default_block_size = std::size_t{1} << 19;

    struct Settings {
        std::size_t block_size = default_block_size;
        // Transfers in the background on a regular file (see above); the
        // file then takes memory for two blocks.
        bool background = true;
    };

    // Takes ownership of `fd`. `block_size` is rounded
    // up to a whole number of pages (which is a whole number of records).
    RecordFile(int fd, Direction direction, std::size_t block_size = default_block_size);
    RecordFile(int fd, Direction direction, const Settings& settings);
    ~RecordFile();  // closes without raising; prefer close()
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // The usual record, one of the block in the order of the file, takes
    // no call; everything else goes the long way.
    Disk::ReadResult read_record(std::uint32_t n, std::span<std::uint8_t, record_size> buffer) {
        const std::uint64_t at =
            std::uint64_t{n} * record_size - window_start_;  // wraps when before
        if (direction_ == Direction::input && fd_ >= 0 && at < fill_ && fill_ - at >= record_size)
            [[likely]] {
            std::memcpy(buffer.data(), block_ + at, record_size);
            return Disk::ReadResult::whole;
        }
        return read_record_slow(n, buffer);
    }
    Disk::WriteResult write_record(std::uint32_t n,
                                   std::span<const std::uint8_t, record_size> buffer) {
        if (direction_ == Direction::output && fd_ >= 0 && window_reserved_ && fill_ < capacity_ &&
            std::uint64_t{n} * record_size == window_start_ + fill_) [[likely]] {
            std::memcpy(block_ + fill_, buffer.data(), record_size);
            fill_ += record_size;
            return Disk::WriteResult::done;
        }
        return write_record_slow(n, buffer);
    }
    // The block services: as many records as the block in hand holds go
    // in one copy, and only a record outside it goes the long way, so a
    // failure comes at the record it would come at one record at a time.
    Disk::BlockRead read_block(std::uint32_t n, std::uint32_t count,
                               std::span<std::uint8_t> buffer);
    Disk::BlockWrite write_block(std::uint32_t n, std::uint32_t count,
                                 std::span<const std::uint8_t> buffer);
    // Write out what is buffered, give back any reservation beyond the data
    // and close the descriptor. The descriptor is closed even when this
    // throws; a second close() does nothing.
    void close();

    FileIdentity identity() const;
    int fd() const { return fd_; }
    std::size_t block_size() const { return capacity_; }

private:
    enum class Reservation : std::uint8_t {
        not_needed,   // not a regular file: nothing to reserve
        keep_size,    // fallocate(FALLOC_FL_KEEP_SIZE): the size grows with the data
        extend,       // posix_fallocate: the size grows with the reservation
        unavailable,  // neither works here: every record is written at once
    };

    // Input.
    [[gnu::noinline]] Disk::ReadResult read_record_slow(
        std::uint32_t n, std::span<std::uint8_t, record_size> buffer);
    void fill_to(std::size_t needed);
    void move_input_window(std::uint64_t offset);
    // Output.
    [[gnu::noinline]] Disk::WriteResult write_record_slow(
        std::uint32_t n, std::span<const std::uint8_t, record_size> buffer);
    Disk::WriteResult append_record(std::span<const std::uint8_t, record_size> record);
    Disk::WriteResult rewrite_record(std::uint64_t offset,
                                     std::span<const std::uint8_t, record_size> record);
    bool reserve_window();
    int flush_window();                   // 0, or the errno of the failed write
    bool send_window();                   // the full block to the background; false: not started
    int finish_outgoing();                // 0, or the errno of a block that could not be written
    Disk::WriteResult settle_outgoing();  // finish_outgoing(); a fault is thrown
    void start_read_ahead();
    bool take_read_ahead(std::uint64_t target);
    void drop_read_ahead();
    Disk::WriteResult disk_full(std::uint64_t whole_end);
    void release_reservation();

    int fd_;
    Direction direction_;
    std::size_t capacity_;  // bytes of the block buffer
    std::uint8_t* block_;   // page-aligned, capacity_ bytes
    // The second block of background transfers (null without them): read
    // ahead into, or taken over while the other one is being written.
    std::uint8_t* spare_ = nullptr;
    std::uint8_t* allocation_ = nullptr;  // where the blocks are
    bool seekable_ = false;
    Reservation reservation_ = Reservation::not_needed;
    off_t base_ = 0;          // host offset of record 0
    off_t initial_size_ = 0;  // host size when taken over (never cut below)

    // The block holds the bytes of the file from window_start_ on (offsets
    // relative to base_). Input: fill_ bytes are valid; at_end_ once a read
    // has met the end behind them. Output: fill_ bytes belong to the file,
    // of which the first written_ are in the host file already.
    std::uint64_t window_start_ = 0;
    std::size_t fill_ = 0;
    std::size_t written_ = 0;
    bool at_end_ = false;
    bool window_reserved_ = false;
    bool append_only_ = false;    // O_APPEND: writes land at the end, whatever the offset
    bool reserved_any_ = false;   // space may be allocated beyond the data
    bool size_extended_ = false;  // posix_fallocate grew the host size

    // Background transfers. Input: the block after the window is being
    // read into spare_ while transfer_.busy(). Output: the bytes
    // [outgoing_written_, outgoing_end_) of the file (offsets as for
    // window_start_) at outgoing_ are still to be written, by transfer_
    // while it is busy, or again by the next finish_outgoing() after a
    // failure.
    bool background_ = false;
    bool sequential_ = false;  // input: read past the first block in order
    BackgroundTransfer transfer_;
    std::uint8_t* outgoing_ = nullptr;
    std::uint64_t outgoing_start_ = 0;
    std::uint64_t outgoing_written_ = 0;
    std::uint64_t outgoing_end_ = 0;
};

}  // namespace korvane
