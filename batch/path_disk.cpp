#include "batch/path_disk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace korvane::batch {
namespace {

// Publishing the count every 64 records keeps the shared counter off the
// hot path: one atomic add per 8 KiB read.
constexpr std::uint64_t publish_every = 64 * record_size;

// Drive C:, as the interactive program's host directory is.
constexpr int drive_c = 2;

}  // namespace

FcbName fcb_name(std::string_view name) {
    FcbName fcb;
    fcb.fill(' ');
    std::copy_n(name.begin(), std::min(name.size(), fcb.size()), fcb.begin());
    return fcb;
}

std::size_t block_size_for(std::optional<std::uint64_t> input_size) {
    constexpr std::uint64_t smallest = 4096;
    if (!input_size) return RecordFile::default_block_size;
    // Room for the end-of-text byte and the record it completes.
    const std::uint64_t wanted = std::max(*input_size + 2 * record_size, smallest);
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(wanted, RecordFile::default_block_size));
}

bool background_for(std::optional<std::uint64_t> input_size) {
    constexpr std::uint64_t smallest = 16 * std::uint64_t{RecordFile::default_block_size};
    return !input_size || *input_size >= smallest;
}

PathDisk::PathDisk(const PathDiskFiles& files, std::optional<FileIdentity> replaced,
                   std::atomic<std::uint64_t>* bytes_read, std::size_t block_size,
                   WorkerMemory* memory, bool background)
    : input_fd_(files.input_fd),
      output_fd_(files.output_fd),
      files_(files),
      replaced_(replaced),
      bytes_read_(bytes_read),
      block_size_(block_size),
      background_(background),
      memory_(memory) {}

PathDisk::~PathDisk() {
    publish_count();
    // Descriptors never handed out are still ours; the RecordFiles close
    // their own without raising.
    if (input_fd_ >= 0) ::close(input_fd_);
    if (output_fd_ >= 0 && files_.output_owned) ::close(output_fd_);
}

void PathDisk::publish_count() {
    if (bytes_read_ != nullptr && unpublished_ > 0) {
        bytes_read_->fetch_add(unpublished_, std::memory_order_relaxed);
    }
    unpublished_ = 0;
}

int PathDisk::current_drive() {
    return drive_c;
}

std::optional<Disk::Handle> PathDisk::open(std::uint8_t& drive, const FcbName& name) {
    if (drive == 0) drive = static_cast<std::uint8_t>(drive_c + 1);
    if (name != fcb_name(input_name) || input_fd_ < 0) return {};
    if (files_.unix_text) {
        unix_input_ = std::make_unique<UnixTextInput>(input_fd_, files_.check);
        input_fd_ = -1;
        return input_handle;
    }
    input_ = std::make_unique<RecordFile>(
        input_fd_, RecordFile::Direction::input,
        RecordFile::Settings{.block_size = block_size_,
                             .memory = memory_ != nullptr ? &memory_->input : nullptr,
                             .background = background_,
                             .known = files_.input_known});
    input_fd_ = -1;
    return input_handle;
}

// The output is a fresh temporary file (or a stream), so there is nothing
// to delete before it is created.
void PathDisk::remove(std::uint8_t, const FcbName&) {}

std::optional<Disk::Handle> PathDisk::create(std::uint8_t, const FcbName& name) {
    if (name != fcb_name(output_name) || output_fd_ < 0) return {};
    output_ = std::make_unique<RecordFile>(
        output_fd_, RecordFile::Direction::output,
        RecordFile::Settings{.block_size = block_size_,
                             .exactness = RecordFile::DiskFullExactness::whole_file,
                             .memory = memory_ != nullptr ? &memory_->output : nullptr,
                             .background = background_,
                             .known = files_.output_known,
                             .owns_descriptor = files_.output_owned});
    output_fd_ = -1;
    return output_handle;
}

RecordFile& PathDisk::file_of(Handle file) {
    auto& slot = file == input_handle ? input_ : output_;
    // The file slots only use handles they were given and have not closed.
    if ((file != input_handle && file != output_handle) || !slot) {
        throw DiskFault(DiskFault::media_error);
    }
    return *slot;
}

Disk::ReadResult PathDisk::read_record(Handle file, std::uint32_t n,
                                       std::span<std::uint8_t, record_size> buffer) {
    try {
        ReadResult result;
        if (file == input_handle && unix_input_) {
            result = unix_input_->read_record(n, buffer);
        } else {
            result = file_of(file).read_record(n, buffer);
            if (file == input_handle && files_.check != nullptr && files_.check->wants_more() &&
                result != ReadResult::none) {
                files_.check->take(buffer);
            }
        }
        if (result != ReadResult::none) {
            counted_ += record_size;
            unpublished_ += record_size;
            if (unpublished_ >= publish_every) publish_count();
        }
        return result;
    } catch (const DiskFault& fault) {
        failed_ = file == output_handle ? Side::output : Side::input;
        failed_error_ = fault.host_error();
        throw;
    }
}

// Only the input's own records: Unix text is made into records one by one.
std::size_t PathDisk::read_records_in_memory(Handle file, std::uint32_t n,
                                             std::span<std::uint8_t> buffer) {
    if (file != input_handle || unix_input_ || !input_) return 0;
    const std::size_t count = input_->read_records_in_memory(n, buffer);
    if (count == 0) return 0;
    const std::span<const std::uint8_t> records = buffer.first(count * record_size);
    if (files_.check != nullptr && files_.check->wants_more()) files_.check->take(records);
    counted_ += records.size();
    unpublished_ += records.size();
    if (unpublished_ >= publish_every) publish_count();
    return count;
}

Disk::WriteResult PathDisk::write_record(Handle file, std::uint32_t n,
                                         std::span<const std::uint8_t, record_size> buffer) {
    try {
        const WriteResult result = file_of(file).write_record(n, buffer);
        if (result == WriteResult::disk_full) {
            failed_ = Side::output;
            failed_error_ = 0;
            output_full_ = true;
        }
        return result;
    } catch (const DiskFault& fault) {
        failed_ = file == input_handle ? Side::input : Side::output;
        failed_error_ = fault.host_error();
        throw;
    }
}

std::size_t PathDisk::records_room_in_memory(Handle file, std::uint32_t n) {
    if (file != output_handle || !output_) return 0;
    return output_->records_room_in_memory(n);
}

void PathDisk::write_records_in_memory(Handle file, std::uint32_t /*n*/,
                                       std::span<const std::uint8_t> buffer) {
    file_of(file).write_records_in_memory(buffer);
}

void PathDisk::close(Handle file) {
    if (file == input_handle && unix_input_) {
        unix_input_.reset();
        return;
    }
    auto& slot = file == input_handle ? input_ : output_;
    if (!slot) return;
    // The RecordFile goes whether or not its close succeeds: a handle is
    // given back exactly once.
    std::unique_ptr<RecordFile> closing = std::move(slot);
    try {
        closing->close();
    } catch (const DiskFault& fault) {
        failed_ = file == input_handle ? Side::input : Side::output;
        failed_error_ = fault.host_error();
        if (file == output_handle && closing->met_full_disk()) output_full_ = true;
        throw;
    }
}

std::optional<FileIdentity> PathDisk::identity(std::uint8_t, const FcbName& name) {
    if (name == fcb_name(output_name)) return replaced_;
    if (name != fcb_name(input_name)) return {};
    if (input_) return input_->identity();
    if (unix_input_) return unix_input_->identity();
    struct stat st {};
    if (input_fd_ < 0 || ::fstat(input_fd_, &st) != 0) return {};
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

FileIdentity PathDisk::identity(Handle file) {
    if (file == input_handle && unix_input_) return unix_input_->identity();
    return file_of(file).identity();
}

// The batch tool names its two files itself; it never lists a directory.
std::optional<DirEntry> PathDisk::search_first(std::uint8_t, const FcbName&) {
    return {};
}
std::optional<DirEntry> PathDisk::search_next() {
    return {};
}

}  // namespace korvane::batch
