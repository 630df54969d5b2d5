// Reading a zip package back, for the tests and fuzz targets of the zip
// writer: through libarchive's reader, either as a whole (the central
// directory, as office programs read it) or as a stream (local headers
// and data descriptors, one entry after another, as a pipe's reader
// must), and the raw fields of a local header, to see what went out.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct ReadEntry {
    std::string name;
    std::string bytes;
    std::optional<std::int64_t> modified;
};

enum class ZipReading : std::uint8_t { central_directory, stream };

// Every entry, in the package's order; throws std::runtime_error on
// anything the reader refuses (a bad CRC, a short entry, no directory).
inline std::vector<ReadEntry> read_zip(std::string_view package,
                                       ZipReading how = ZipReading::central_directory) {
    struct archive* reader = archive_read_new();
    struct Free {
        struct archive* a;
        ~Free() { archive_read_free(a); }
    } free_it{reader};
    const auto fail = [&](const char* what) {
        const char* reason = archive_error_string(reader);
        throw std::runtime_error(std::string(what) + ": " +
                                 (reason != nullptr ? reason : "(no reason given)"));
    };
    const int support = how == ZipReading::stream
                            ? archive_read_support_format_zip_streamable(reader)
                            : archive_read_support_format_zip_seekable(reader);
    if (support != ARCHIVE_OK) fail("zip reader");
    if (archive_read_open_memory(reader, package.data(), package.size()) != ARCHIVE_OK)
        fail("open");
    std::vector<ReadEntry> entries;
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) fail("next entry");
        ReadEntry read;
        read.name = archive_entry_pathname(entry);
        if (archive_entry_mtime_is_set(entry)) read.modified = archive_entry_mtime(entry);
        char buffer[1 << 16];
        for (;;) {
            const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
            if (n < 0) fail("entry data");
            if (n == 0) break;
            read.bytes.append(buffer, static_cast<std::size_t>(n));
        }
        entries.push_back(std::move(read));
    }
    return entries;
}

// The fields of the local header at `offset` (see the zip format's
// description: signature PK 3 4, then little-endian numbers).
struct LocalHeader {
    std::uint16_t version_needed;
    std::uint16_t flags;
    std::uint16_t method;
    std::uint32_t dos_time;
    std::uint32_t crc;
    std::uint32_t compressed_size;
    std::uint32_t size;
    std::string name;
    std::string extra;
    std::size_t data_offset;  // where the entry's bytes begin
};

inline std::optional<LocalHeader> local_header(std::string_view package, std::size_t offset) {
    if (package.size() < offset + 30 || package.substr(offset, 4) != std::string_view("PK\3\4", 4))
        return std::nullopt;
    const auto number = [&](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            value = (value << 8) | static_cast<std::uint8_t>(package[offset + at + i]);
        }
        return value;
    };
    LocalHeader header{};
    header.version_needed = static_cast<std::uint16_t>(number(4, 2));
    header.flags = static_cast<std::uint16_t>(number(6, 2));
    header.method = static_cast<std::uint16_t>(number(8, 2));
    header.dos_time = number(10, 4);
    header.crc = number(14, 4);
    header.compressed_size = number(18, 4);
    header.size = number(22, 4);
    const std::size_t name_length = number(26, 2);
    const std::size_t extra_length = number(28, 2);
    if (package.size() < offset + 30 + name_length + extra_length) return std::nullopt;
    header.name = std::string(package.substr(offset + 30, name_length));
    header.extra = std::string(package.substr(offset + 30 + name_length, extra_length));
    header.data_offset = offset + 30 + name_length + extra_length;
    return header;
}

}  // namespace korvane
