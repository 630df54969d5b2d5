// Record services on disk files, shaped like the PC's file-control-block
// services: files are named by a drive and an 11-byte name (8 name bytes,
// 3 extension bytes, blank-padded) and are read and written in numbered
// records of 128 bytes.
//
// Drives count 1 = A .. 25 = Y; 0 means the current drive. current_drive()
// counts from 0 = A, as the platform service does.
//
// A disk failure of the platform (write-protected medium, drive not ready,
// any other fault) abandons the call by throwing DiskFault with the
// program's error number 70, 71 or 72. Nothing else is thrown.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

#include "platform/fcb_name.h"

namespace korvane {

inline constexpr std::size_t record_size = 128;

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct DirEntry {
    FcbName name{};  // as the directory holds it (a long host name: its alias)
};

class DiskFault : public std::runtime_error {
public:
    static constexpr int write_protect = 70;
    static constexpr int not_ready = 71;
    static constexpr int media_error = 72;

    // `host_error`: the host's errno value behind the fault, 0 when none.
    explicit DiskFault(int error_number, int host_error = 0)
        : std::runtime_error("disk fault"), error_number_(error_number), host_error_(host_error) {}
    int error_number() const { return error_number_; }
    int host_error() const { return host_error_; }

private:
    int error_number_;
    int host_error_;
};

class Disk {
public:
    using Handle = int;

    enum class ReadResult : std::uint8_t {
        whole,       // a whole record was read
        short_last,  // the last record, shorter on disk; the rest of the buffer is 0
        none,        // there is no record n
    };
    enum class WriteResult : std::uint8_t { done, disk_full };

    virtual ~Disk() = default;

    virtual int current_drive() = 0;  // 0 = A

    // Open an existing file. `drive` 0 is replaced by the current drive
    // (1-based). Nothing when there is no such file.
    virtual std::optional<Handle> open(std::uint8_t& drive, const FcbName& name) = 0;
    // Remove the one file of that name, if there is one. No result.
    virtual void remove(std::uint8_t drive, const FcbName& name) = 0;
    // Make an empty file of that name. Nothing when it cannot be made.
    // Right after the remove of a file of that name, the new file may
    // replace that one only at its close (see close and abandon).
    virtual std::optional<Handle> create(std::uint8_t drive, const FcbName& name) = 0;

    // Read record n into `buffer` (which the caller has zeroed).
    virtual ReadResult read_record(Handle file, std::uint32_t n,
                                   std::span<std::uint8_t, record_size> buffer) = 0;
    // Write record n; the file then extends at least to the end of record n.
    virtual WriteResult write_record(Handle file, std::uint32_t n,
                                     std::span<const std::uint8_t, record_size> buffer) = 0;

    // The block services: `count` consecutive records from record n on, as
    // read_record and write_record would take them one after the other.
    //
    // A block read gives as many records as there are, up to `count` (and
    // no more than `buffer` holds), into the front of `buffer`; a short
    // last one has the rest of its record set to 0. `end` says why it
    // stopped: `whole` (all `count` read, no call made past them),
    // `short_last` (the last record read was short on disk) or `none`
    // (there is no record n + records). The rest of `buffer` is the call's
    // scratch space. A fault abandons the call when it meets the first
    // record; at a later record it ends the block there instead, the
    // records before it read, and is handed back in `fault` for the caller
    // to raise when it comes to that record, as one-record reads would.
    struct BlockRead {
        std::uint32_t records = 0;
        ReadResult end = ReadResult::whole;
        std::optional<DiskFault> fault = std::nullopt;
    };
    virtual BlockRead read_block(Handle file, std::uint32_t n, std::uint32_t count,
                                 std::span<std::uint8_t> buffer);
    // A block write of the `count` records at the front of `buffer`. A full
    // disk stops it at the record that does not fit (`result` disk_full,
    // the records before it written, as whole records), and so does a fault
    // at a later record than the first (handed back in `fault`, that record
    // lost); a fault at the first abandons the call.
    struct BlockWrite {
        std::uint32_t records = 0;
        WriteResult result = WriteResult::done;
        std::optional<DiskFault> fault = std::nullopt;
    };
    virtual BlockWrite write_block(Handle file, std::uint32_t n, std::uint32_t count,
                                   std::span<const std::uint8_t> buffer);

    // Make the file final and give the handle back. No result. A file that
    // create made to replace another takes the other's place only here,
    // once its data is out; when that fails, the other stays as it was.
    virtual void close(Handle file) = 0;
    // For a conversion that has not ended normally. A file that create
    // made to replace another is given back and removed, and the other
    // stays as it was: true. Any other file (a new one) is left open as it
    // is, for the caller to close: false, as the default does. Never fails.
    virtual bool abandon(Handle /*file*/) { return false; }

    // The identity (device and inode, links followed) of the file that the
    // name stands for, if one exists; used to refuse replacing a file that
    // is open under another name. The first step of an open for output:
    // remove and create then act on the file it found. An output name
    // that matches several files without regard to case, none of them
    // exactly, stands for none: it has no identity, remove removes
    // nothing and create makes nothing.
    virtual std::optional<FileIdentity> identity(std::uint8_t drive, const FcbName& name) = 0;
    virtual FileIdentity identity(Handle file) = 0;

    // Directory search with "?" as the wildcard in the 11-byte template,
    // ordinary files only. search_next continues the last search_first.
    virtual std::optional<DirEntry> search_first(std::uint8_t drive, const FcbName& pattern) = 0;
    virtual std::optional<DirEntry> search_next() = 0;
};

// The block services record by record, for a disk that has nothing better.
inline Disk::BlockRead Disk::read_block(Handle file, std::uint32_t n, std::uint32_t count,
                                        std::span<std::uint8_t> buffer) {
    count = static_cast<std::uint32_t>(std::min<std::size_t>(count, buffer.size() / record_size));
    BlockRead got;
    for (; got.records < count; ++got.records) {
        const auto record = buffer.subspan(std::size_t{got.records} * record_size, record_size);
        std::fill(record.begin(), record.end(), std::uint8_t{0});
        try {
            got.end = read_record(file, n + got.records, record.first<record_size>());
        } catch (const DiskFault& fault) {
            if (got.records == 0) throw;
            got.fault = fault;
            got.end = ReadResult::whole;
            return got;
        }
        if (got.end == ReadResult::none) return got;
        if (got.end == ReadResult::short_last) {
            ++got.records;
            return got;
        }
    }
    return got;
}

inline Disk::BlockWrite Disk::write_block(Handle file, std::uint32_t n, std::uint32_t count,
                                          std::span<const std::uint8_t> buffer) {
    count = static_cast<std::uint32_t>(std::min<std::size_t>(count, buffer.size() / record_size));
    BlockWrite put;
    for (; put.records < count; ++put.records) {
        const auto record = buffer.subspan(std::size_t{put.records} * record_size, record_size);
        try {
            put.result = write_record(file, n + put.records, record.first<record_size>());
        } catch (const DiskFault& fault) {
            if (put.records == 0) throw;
            put.fault = fault;
            return put;
        }
        if (put.result == WriteResult::disk_full) return put;
    }
    return put;
}

}  // namespace korvane
