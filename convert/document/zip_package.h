// A zip package, the container of the word-processor targets (DOCX, ODT),
// written as one stream into a ByteSink: nothing is ever sought back to, so
// the sink may be a pipe. The container and its deflate come from
// libarchive (with zlib underneath); this class only says which entries
// there are, feeds them in large pieces and hands the library's blocks on.
//
// What the package looks like, as the library writes it when it cannot
// seek:
// - every entry carries a data descriptor after its bytes (flag bit 3, the
//   CRC-32 in the local header left 0) and two extra fields of the
//   library's own, a time ("UT") and an owner ("ux", always 0 and 0);
// - a stored entry (add_stored) has its sizes in the local header and
//   needs no zip64; ODF's "mimetype" goes first this way. ODF asks for no
//   extra field on it either, which the library does not allow: office
//   programs open the package all the same, but a reader that identifies
//   files by the bytes at offset 38 sees a zip archive;
// - a deflated entry (begin_deflated) is written in pieces of any number
//   and size without its size known, so it carries zip64 fields from the
//   start and may grow past 4 GiB (Zip64::as_needed); with Zip64::never it
//   has plain 32-bit fields and the package refuses any entry or offset
//   that would pass them, with ZipLimit, rather than write a false size.
//
// Memory: a fixed 64 KiB of pieces gathered here, and the library's own
// buffers and central directory (about 100 bytes an entry).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "convert/document/byte_sink.h"

namespace korvane {

enum class Zip64 : std::uint8_t {
    as_needed,  // deflated entries carry zip64 fields: any size goes
    never,      // 32-bit fields only: ZipLimit past 4 GiB
};

struct ZipOptions {
    // 1 (fastest) to 9 (smallest); 0 stores every entry.
    int deflate_level = 1;
    // The time of every entry, in seconds since 1970. None stores no time:
    // the entries' DOS time is 1980-01-01 00:00 and the bytes are the same
    // on every machine and in every time zone. A time is written, as zip
    // tools write it, in UTC and as a DOS time in the local time zone.
    std::optional<std::int64_t> modified;
    Zip64 zip64 = Zip64::as_needed;
};

// The library refused something, or the package would pass 4 GiB under
// Zip64::never. A failure of the sink itself leaves as the sink threw it.
class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class ZipLimit : public ZipError {
public:
    using ZipError::ZipError;
};

// A package being written. Entries follow each other: add_stored and
// add_deflated write a whole entry, begin_deflated opens one that write()
// (this is a ByteSink, so that an XML writer can write into it) then
// fills; the next entry or finish() ends it. finish() writes the central
// directory; a package that is destroyed unfinished (an exception on the
// way) writes nothing more. After a failure every call throws ZipError.
class ZipPackage final : public ByteSink {
public:
    explicit ZipPackage(ByteSink& sink, const ZipOptions& options = {});
    ~ZipPackage() override;
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    void add_stored(std::string_view name, std::string_view bytes);
    void add_deflated(std::string_view name, std::string_view bytes);
    void begin_deflated(std::string_view name);
    void write(std::string_view bytes) override;
    void finish();

    // The bytes handed to the sink so far.
    std::uint64_t written() const;

private:
    struct Library;
    void begin(std::string_view name, std::optional<std::uint64_t> size, bool stored);
    void end_entry();
    void flush();
    void check(int status, const char* what);
    // Throws `error`, the package failed: every call after it throws too.
    template <class Error>
    [[noreturn]] void fail(const Error& error) {
        failed_ = true;
        throw error;
    }

    ByteSink& sink_;
    ZipOptions options_;
    std::unique_ptr<Library> library_;
    std::string pending_;
    bool in_entry_ = false;
    bool finished_ = false;
    bool failed_ = false;
    std::uint64_t entry_bytes_ = 0;
    std::uint64_t written_ = 0;
    std::exception_ptr sink_failure_;
};

}  // namespace korvane
