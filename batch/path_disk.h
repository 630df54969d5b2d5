// A Disk over two host files that the batch tool has opened itself, so
// that the file slots (and with them the conversions) run unchanged on
// ordinary host paths. The slots ask for the input under the 8.3 name
// INPUT and for the output under the name OUTPUT; any other name is
// not found. Both descriptors are the disk's from construction on.
//
// The bytes read are counted for the progress bar: in whole records, added
// to a shared counter in batches so that parallel workers do not contend
// for it on every record.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "batch/pending_output.h"
#include "batch/text_check.h"
#include "batch/unix_text.h"
#include "convert/document/modern_writers.h"
#include "platform/disk.h"
#include "platform/host/record_file.h"

namespace korvane::batch {

inline constexpr const char* input_name = "INPUT";
inline constexpr const char* output_name = "OUTPUT";

// What one worker keeps from one conversion to the next: its block memory,
// lent to the two files of each conversion it runs in turn (a worker then
// faults in its blocks once, not once a file), the buffers of the reader
// and the writers of the modern targets, likewise, and the directory of its
// last output.
struct WorkerMemory {
    BlockMemory input;
    BlockMemory output;
    ModernMemory modern;
    OutputDirectory directory;
};

// The two descriptors of a PathDisk and what is known of them.
struct PathDiskFiles {
    int input_fd = -1;
    int output_fd = -1;
    // What the caller, who has just opened the file, knows of it: the
    // file is then not asked again (see RecordFile::Settings::known).
    std::optional<RecordFile::Settings::Known> input_known;
    std::optional<RecordFile::Settings::Known> output_known;
    // false: the output's descriptor stays open for its owner to close.
    bool output_owned = true;
    // The input is Unix text, read as the DOS text it stands for (see
    // UnixTextInput).
    bool unix_text = false;
    // Given the input's own bytes as they are read, if not null.
    TextCheck* check = nullptr;
};

class PathDisk final : public Disk {
public:
    enum class Side : std::uint8_t { input, output };

    // `replaced`: the identity of the file the output will take the place
    // of, if there is one; the file slots refuse an output that is the
    // input. `bytes_read` may be null. `block_size` is the host block of
    // both files (see block_size_for). `memory` (may be null: blocks of the
    // files' own) must not be lent to another PathDisk meanwhile.
    // `background`: the files transfer their blocks in the background (see
    // RecordFile; background_for says when that pays).
    //
    // The output reserves no disk space ahead of its data: the batch tool
    // writes it to a temporary file that it removes on any failure, so a
    // full disk fails the whole file whatever records came before it.
    PathDisk(const PathDiskFiles& files, std::optional<FileIdentity> replaced,
             std::atomic<std::uint64_t>* bytes_read,
             std::size_t block_size = RecordFile::default_block_size,
             WorkerMemory* memory = nullptr, bool background = true);
    ~PathDisk() override;
    PathDisk(const PathDisk&) = delete;
    PathDisk& operator=(const PathDisk&) = delete;

    // The file whose host service failed last, if any did: a disk full or a
    // fault on the output, a fault on the input.
    std::optional<Side> failed_side() const { return failed_; }
    // The host's errno value behind that failure; 0 when it had none.
    int failed_host_error() const { return failed_error_; }
    // The output met a full disk, in a write or in its close (where the
    // unreserved output usually meets it, and which tells it as a fault).
    bool output_met_full_disk() const { return output_full_; }
    // Bytes counted so far (whole records).
    std::uint64_t bytes_counted() const { return counted_; }

    int current_drive() override;
    std::optional<Handle> open(std::uint8_t& drive, const FcbName& name) override;
    void remove(std::uint8_t drive, const FcbName& name) override;
    std::optional<Handle> create(std::uint8_t drive, const FcbName& name) override;
    ReadResult read_record(Handle file, std::uint32_t n,
                           std::span<std::uint8_t, record_size> buffer) override;
    std::size_t read_records_in_memory(Handle file, std::uint32_t n,
                                       std::span<std::uint8_t> buffer) override;
    WriteResult write_record(Handle file, std::uint32_t n,
                             std::span<const std::uint8_t, record_size> buffer) override;
    std::size_t records_room_in_memory(Handle file, std::uint32_t n) override;
    void write_records_in_memory(Handle file, std::uint32_t n,
                                 std::span<const std::uint8_t> buffer) override;
    void close(Handle file) override;
    std::optional<FileIdentity> identity(std::uint8_t drive, const FcbName& name) override;
    FileIdentity identity(Handle file) override;
    std::optional<DirEntry> search_first(std::uint8_t drive, const FcbName& pattern) override;
    std::optional<DirEntry> search_next() override;

private:
    static constexpr Handle input_handle = 1;
    static constexpr Handle output_handle = 2;

    RecordFile& file_of(Handle file);
    void publish_count();

    int input_fd_;   // -1 once handed to its RecordFile
    int output_fd_;  // likewise
    PathDiskFiles files_;
    std::optional<FileIdentity> replaced_;
    std::unique_ptr<RecordFile> input_;
    std::unique_ptr<UnixTextInput> unix_input_;  // instead of input_ for Unix text
    std::unique_ptr<RecordFile> output_;
    std::optional<Side> failed_;
    int failed_error_ = 0;
    bool output_full_ = false;
    std::atomic<std::uint64_t>* bytes_read_;
    std::size_t block_size_;
    bool background_;
    WorkerMemory* memory_;
    std::uint64_t counted_ = 0;
    std::uint64_t unpublished_ = 0;
};

// The host block for an input of `size` bytes: the default block, or less
// for a small file, whose blocks (and the disk space reserved ahead of the
// output) then need not be larger than the file. An output larger than
// its block simply takes more blocks.
std::size_t block_size_for(std::optional<std::uint64_t> input_size);

// Whether the files of a conversion of an input of that size should
// transfer their blocks in the background: only for an input of many
// blocks, where the two threads it may start cost little beside the file.
// A folder of small files goes faster without them, on one worker or many.
bool background_for(std::optional<std::uint64_t> input_size);

// The 11-byte name that the name rules make of `name` ("INPUT" etc.).
FcbName fcb_name(std::string_view name);

}  // namespace korvane::batch
