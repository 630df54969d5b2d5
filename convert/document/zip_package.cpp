// The zip package over libarchive's zip writer. The library is told the
// compression level once, switches between storing and deflating entry by
// entry (archive_write_zip_set_compression_*), and writes through a
// callback that hands its blocks to the sink. A sink's exception cannot
// pass through the library's C code: the callback keeps it, tells the
// library the write failed, and the call that led there throws it again.
#include "convert/document/zip_package.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <string>
#include <utility>

namespace korvane {

namespace {

// The library's output block: it writes whole blocks of this size, and
// the last one as long as it is (no padding). Pieces gathered here before
// they go to the library are of the same size.
constexpr std::size_t block_size = std::size_t{64} << 10;

// Under Zip64::never: no size or offset may reach 0xFFFFFFFF, which zip64
// takes to mean "see the zip64 field".
constexpr std::uint64_t limit_32 = 0xFFFFFFFFu;
constexpr std::uint64_t entries_16 = 0xFFFFu;

// The most bytes that deflate can make of `n` (zlib's deflateBound for
// the default memory level, rounded up).
constexpr std::uint64_t deflated_at_most(std::uint64_t n) {
    return n + (n >> 12) + (n >> 14) + (n >> 25) + 13;
}

}  // namespace

struct ZipPackage::Library {
    struct archive* writer = nullptr;
    std::uint64_t entries = 0;
    // Where the open entry begins, at the latest: what reached the sink,
    // and a block the library may still hold.
    std::uint64_t entry_start = 0;
    bool discard = false;  // an abandoned package: the library's last bytes go nowhere

    ~Library() {
        if (writer != nullptr) archive_write_free(writer);
    }
};

ZipPackage::ZipPackage(ByteSink& sink, const ZipOptions& options)
    : sink_(sink), options_(options), library_(std::make_unique<Library>()) {
    if (options.deflate_level < 0 || options.deflate_level > 9) {
        throw ZipError("deflate level " + std::to_string(options.deflate_level) +
                       " is not one of 0 to 9");
    }
    pending_.reserve(block_size);
    library_->writer = archive_write_new();
    if (library_->writer == nullptr) throw ZipError("cannot start a zip package: no memory");
    struct archive* a = library_->writer;
    check(archive_write_set_format_zip(a), "choose the zip format");
    check(archive_write_set_bytes_per_block(a, static_cast<int>(block_size)), "set the block size");
    check(archive_write_set_bytes_in_last_block(a, 1), "leave the last block unpadded");
    const std::string level(1, static_cast<char>('0' + options.deflate_level));
    check(archive_write_set_format_option(a, "zip", "compression-level", level.c_str()),
          "set the compression level");
    if (options.zip64 == Zip64::never) {
        check(archive_write_set_format_option(a, "zip", "zip64", nullptr), "leave out zip64");
    }
    auto write_block = [](struct archive*, void* client, const void* buffer,
                          size_t length) -> la_ssize_t {
        auto* self = static_cast<ZipPackage*>(client);
        if (self->library_->discard) return static_cast<la_ssize_t>(length);
        try {
            self->sink_.write({static_cast<const char*>(buffer), length});
            self->written_ += length;
            return static_cast<la_ssize_t>(length);
        } catch (...) {
            if (!self->sink_failure_) self->sink_failure_ = std::current_exception();
            return -1;
        }
    };
    check(archive_write_open2(a, this, nullptr, write_block, nullptr, nullptr), "open the package");
}

ZipPackage::~ZipPackage() {
    // The library closes an archive that it frees, central directory and
    // all; an unfinished package must not get one, so its last bytes go
    // nowhere. Closing, the library finishes the open entry from the bytes
    // it was last given, which are always the package's own (see write),
    // so it is freed here, while they still are. (Marking the archive
    // failed instead would make the library skip the close and leak the
    // entry's deflate state.)
    if (!finished_) library_->discard = true;
    if (library_->writer != nullptr) {
        archive_write_free(library_->writer);
        library_->writer = nullptr;
    }
}

std::uint64_t ZipPackage::written() const {
    return written_;
}

void ZipPackage::check(int status, const char* what) {
    if (status >= ARCHIVE_WARN && !sink_failure_) return;
    failed_ = true;
    if (sink_failure_) std::rethrow_exception(std::exchange(sink_failure_, nullptr));
    const char* reason = archive_error_string(library_->writer);
    fail(ZipError(std::string("zip package: cannot ") + what +
                  (reason != nullptr ? std::string(": ") + reason : std::string())));
}

void ZipPackage::begin(std::string_view name, std::optional<std::uint64_t> size, bool stored) {
    if (failed_ || finished_) throw ZipError("zip package: written after it failed or finished");
    end_entry();
    if (options_.zip64 == Zip64::never) {
        if (library_->entries + 1 >= entries_16) {
            fail(ZipLimit("zip package: more than 65,534 entries need zip64"));
        }
        library_->entry_start = written_ + block_size;
    }
    struct archive* a = library_->writer;
    check(stored || options_.deflate_level == 0 ? archive_write_zip_set_compression_store(a)
                                                : archive_write_zip_set_compression_deflate(a),
          "choose the entry's compression");

    struct archive_entry* entry = archive_entry_new();
    if (entry == nullptr) fail(ZipError("zip package: no memory for an entry"));
    const std::string path(name);
    archive_entry_set_pathname(entry, path.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    if (options_.modified) archive_entry_set_mtime(entry, *options_.modified, 0);
    if (size) archive_entry_set_size(entry, static_cast<la_int64_t>(*size));
    const int status = archive_write_header(a, entry);
    archive_entry_free(entry);
    check(status, "begin an entry");
    ++library_->entries;
    in_entry_ = true;
    entry_bytes_ = 0;
}

void ZipPackage::add_stored(std::string_view name, std::string_view bytes) {
    if (options_.zip64 == Zip64::never && bytes.size() >= limit_32) {
        fail(ZipLimit("zip package: a stored entry of 4 GiB or more needs zip64"));
    }
    begin(name, bytes.size(), true);
    write(bytes);
    end_entry();
}

void ZipPackage::add_deflated(std::string_view name, std::string_view bytes) {
    begin_deflated(name);
    write(bytes);
    end_entry();
}

void ZipPackage::begin_deflated(std::string_view name) {
    begin(name, std::nullopt, false);
}

void ZipPackage::write(std::string_view bytes) {
    if (failed_ || finished_ || !in_entry_) {
        throw ZipError("zip package: written outside an entry, or after it failed or finished");
    }
    if (options_.zip64 == Zip64::never) {
        const std::uint64_t after = entry_bytes_ + bytes.size();
        if (after >= limit_32 ||
            library_->entry_start + 1024 + deflated_at_most(after) >= limit_32) {
            fail(ZipLimit("zip package: an entry or package of 4 GiB or more needs zip64"));
        }
    }
    entry_bytes_ += bytes.size();
    if (pending_.size() + bytes.size() < block_size) {
        pending_.append(bytes);
        return;
    }
    flush();
    // Large pieces go through the package's own block too: the library may
    // hold on to the bytes it was given (after a failed write, until it is
    // freed), and the caller's are gone by then.
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), block_size);
        pending_.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        if (pending_.size() >= block_size) flush();
    }
}

void ZipPackage::flush() {
    if (pending_.empty()) return;
    const la_ssize_t n = archive_write_data(library_->writer, pending_.data(), pending_.size());
    pending_.clear();
    check(n < 0 ? static_cast<int>(n) : ARCHIVE_OK, "write an entry");
}

void ZipPackage::end_entry() {
    if (!in_entry_) return;
    flush();
    in_entry_ = false;
    check(archive_write_finish_entry(library_->writer), "end an entry");
}

void ZipPackage::finish() {
    if (failed_ || finished_) throw ZipError("zip package: finished after it failed or finished");
    end_entry();
    finished_ = true;
    check(archive_write_close(library_->writer), "write the central directory");
}

}  // namespace korvane
