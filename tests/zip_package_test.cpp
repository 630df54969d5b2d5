// The zip package writer: what it writes reads back through libarchive's
// reader, whole and as a stream; the first stored entry is as ODF wants it
// as far as the library lets it be; entries go in pieces of any size;
// without a time the bytes are the same every time; failures of the sink
// come back as they were thrown, and an unfinished package gets no
// central directory; zip64 carries an entry past 4 GiB, and without it the
// package refuses one.
#include "convert/document/zip_package.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/zip_reader.h"

namespace korvane {
namespace {

class StringSink : public ByteSink {
public:
    void write(std::string_view bytes) override {
        data += bytes;
        ++writes;
        largest_write = std::max(largest_write, bytes.size());
    }
    std::string data;
    std::size_t writes = 0;
    std::size_t largest_write = 0;
};

// Counts what it is given and keeps only the end of it.
class CountingSink : public ByteSink {
public:
    void write(std::string_view bytes) override {
        count += bytes.size();
        tail.append(bytes);
        if (tail.size() > keep) tail.erase(0, tail.size() - keep);
    }
    static constexpr std::size_t keep = 1 << 20;
    std::uint64_t count = 0;
    std::string tail;
};

struct DiskFull : std::runtime_error {
    DiskFull() : std::runtime_error("Disk full") {}
};

// Fails its `fail_at`-th write (from 1) and every one after.
class FailingSink : public ByteSink {
public:
    explicit FailingSink(std::size_t fail_at) : fail_at_(fail_at) {}
    void write(std::string_view bytes) override {
        if (++calls >= fail_at_) throw DiskFull();
        data += bytes;
    }
    std::string data;
    std::size_t calls = 0;

private:
    std::size_t fail_at_;
};

// Prose-like text of `size` bytes, the same every time.
std::string prose(std::size_t size) {
    static constexpr std::string_view words[] = {"the ",    "document ",    "printer ", "&amp; ",
                                                 "margin ", "caf\xC3\xA9 ", "line\n"};
    std::string text;
    std::uint32_t state = 1987;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % std::size(words)];
    }
    text.resize(size);
    return text;
}

constexpr std::string_view mimetype = "application/vnd.oasis.opendocument.text";

std::string small_package(const ZipOptions& options = {}) {
    StringSink sink;
    ZipPackage package(sink, options);
    package.add_stored("mimetype", mimetype);
    package.add_deflated("content.xml", "<office:text>caf\xC3\xA9</office:text>");
    package.begin_deflated("styles.xml");
    package.write("<styles>");
    package.write("</styles>");
    package.finish();
    return sink.data;
}

TEST(ZipPackage, ReadsBackWholeAndAsAStream) {
    const std::string package = small_package();
    for (const ZipReading how : {ZipReading::central_directory, ZipReading::stream}) {
        SCOPED_TRACE(how == ZipReading::stream ? "stream" : "central directory");
        const std::vector<ReadEntry> entries = read_zip(package, how);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].name, "mimetype");
        EXPECT_EQ(entries[0].bytes, mimetype);
        EXPECT_EQ(entries[1].name, "content.xml");
        EXPECT_EQ(entries[1].bytes, "<office:text>caf\xC3\xA9</office:text>");
        EXPECT_EQ(entries[2].name, "styles.xml");
        EXPECT_EQ(entries[2].bytes, "<styles></styles>");
    }
}

// ODF: "mimetype" first, stored, its name at byte 30. The library adds
// its two extra fields and a data descriptor, which it does not let us
// leave out; its sizes are in the local header all the same, so that a
// reader of the stream knows where the stored bytes end.
TEST(ZipPackage, TheStoredEntryComesFirstWithItsSizes) {
    const std::string package = small_package();
    const std::optional<LocalHeader> first = local_header(package, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "mimetype");
    EXPECT_EQ(first->method, 0);  // stored
    EXPECT_EQ(first->size, mimetype.size());
    EXPECT_EQ(first->compressed_size, mimetype.size());
    EXPECT_EQ(first->version_needed, 10);  // no zip64
    EXPECT_EQ(package.substr(first->data_offset, mimetype.size()), mimetype);
    EXPECT_EQ(first->extra.substr(0, 2), "UT");  // what the library adds
    EXPECT_EQ(first->flags & 8, 8);              // and its data descriptor

    // The next entry, deflated, follows the descriptor (16 bytes).
    const std::optional<LocalHeader> second =
        local_header(package, first->data_offset + mimetype.size() + 16);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->name, "content.xml");
    EXPECT_EQ(second->method, 8);  // deflated
}

TEST(ZipPackage, AnEntryGoesInPiecesOfAnySize) {
    const std::string text = prose(3 << 20);
    StringSink sink;
    ZipPackage package(sink);
    package.begin_deflated("word/document.xml");
    std::uint32_t state = 7;
    for (std::size_t at = 0; at < text.size();) {
        state = state * 1103515245u + 12345u;
        // Pieces of 0 to 200 KiB, most of them small.
        const std::size_t piece =
            (state >> 8) % 7 == 0 ? (state >> 12) % 200'000 : (state >> 16) % 40;
        const std::size_t n = std::min(piece, text.size() - at);
        package.write(std::string_view(text).substr(at, n));
        at += n;
    }
    package.finish();
    const std::vector<ReadEntry> entries = read_zip(sink.data);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].bytes.size(), text.size());
    EXPECT_TRUE(entries[0].bytes == text);
    // Deflated, and handed on in the library's blocks, not all at once.
    EXPECT_LT(sink.data.size(), text.size() / 3);
    EXPECT_LE(sink.largest_write, std::size_t{64} << 10);
}

TEST(ZipPackage, WritesIntoAPipe) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    class PipeSink : public ByteSink {
    public:
        explicit PipeSink(int fd) : fd_(fd) {}
        void write(std::string_view bytes) override {
            // A pipe has no place to seek to: what went is gone.
            ASSERT_EQ(::lseek(fd_, 0, SEEK_CUR), -1);
            while (!bytes.empty()) {
                const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
                ASSERT_GT(n, 0);
                bytes.remove_prefix(static_cast<std::size_t>(n));
            }
        }

    private:
        int fd_;
    } sink(ends[1]);
    const std::string text = prose(1 << 20);
    {
        ZipPackage package(sink);
        package.add_stored("mimetype", mimetype);
        package.add_deflated("content.xml", text);
        package.finish();
    }
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    const std::vector<ReadEntry> entries = read_zip(received, ZipReading::stream);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[1].bytes == text);
}

TEST(ZipPackage, WithoutATimeTheBytesAreTheSameEveryTime) {
    const std::string first = small_package();
    EXPECT_EQ(small_package(), first);
    const std::optional<LocalHeader> header = local_header(first, 0);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->dos_time, 0x00210000u);  // 1980-01-01 00:00
    // The library's time field holds its flags and no time.
    EXPECT_EQ(header->extra.substr(0, 5), std::string_view("UT\1\0\0", 5));
}

TEST(ZipPackage, AGivenTimeIsStoredInEveryEntry) {
    ZipOptions options;
    options.modified = 1'800'000'000;  // 2027-01-15
    const std::string package = small_package(options);
    for (const ReadEntry& entry : read_zip(package)) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.modified, std::optional<std::int64_t>(1'800'000'000));
    }
    EXPECT_NE(package, small_package());
}

TEST(ZipPackage, LevelZeroStoresEveryEntry) {
    ZipOptions options;
    options.deflate_level = 0;
    const std::string package = small_package(options);
    std::size_t offset = 0;
    for (int i = 0; i < 3; ++i) {
        const std::optional<LocalHeader> header = local_header(package, offset);
        ASSERT_TRUE(header) << "entry " << i;
        EXPECT_EQ(header->method, 0) << header->name;
        const std::size_t descriptor = header->version_needed >= 45 ? 24 : 16;
        const std::vector<ReadEntry> entries = read_zip(package);
        offset =
            header->data_offset + entries[static_cast<std::size_t>(i)].bytes.size() + descriptor;
    }
}

TEST(ZipPackage, ADeflateLevelOutside0To9IsRefused) {
    StringSink sink;
    for (const int level : {-1, 10}) {
        SCOPED_TRACE(level);
        EXPECT_THROW(ZipPackage(sink, ZipOptions{level, {}, Zip64::as_needed}), ZipError);
    }
    EXPECT_TRUE(sink.data.empty());
}

// The sink fails at its first, second, ... write: the same exception comes
// out of the call that led there, nothing more is written, and the
// package refuses to go on.
TEST(ZipPackage, ASinkFailureComesBackAsItWasThrown) {
    const std::string text = prose(4 << 20);
    for (std::size_t fail_at = 1; fail_at <= 4; ++fail_at) {
        SCOPED_TRACE("fails at write " + std::to_string(fail_at));
        FailingSink sink(fail_at);
        bool thrown = false;
        {
            ZipPackage package(sink);
            try {
                package.add_stored("mimetype", mimetype);
                package.add_deflated("content.xml", text);
                package.finish();
            } catch (const DiskFull&) {
                thrown = true;
            }
            ASSERT_TRUE(thrown);
            EXPECT_THROW(package.add_deflated("more.xml", "x"), ZipError);
            EXPECT_THROW(package.finish(), ZipError);
        }
        EXPECT_EQ(sink.calls, fail_at) << "the package went on writing after the failure";
    }
}

// After a failed write the library still holds where the bytes were; a
// package given up then (the writer's buffer freed first, as when a pipe's
// reader goes away) must not touch them.
TEST(ZipPackage, APackageGivenUpAfterAFailureTouchesNoBytesOfTheCaller) {
    for (std::size_t fail_at = 2; fail_at <= 4; ++fail_at) {
        SCOPED_TRACE("fails at write " + std::to_string(fail_at));
        FailingSink sink(fail_at);
        auto package = std::make_unique<ZipPackage>(sink);
        package->add_stored("mimetype", mimetype);
        package->begin_deflated("content.xml");
        bool thrown = false;
        {
            // Large enough to be memory of its own, returned when freed.
            const std::string text = prose(16 << 20);
            try {
                package->write(text);
            } catch (const DiskFull&) {
                thrown = true;
            }
        }
        ASSERT_TRUE(thrown);
        package.reset();
        EXPECT_EQ(sink.calls, fail_at);
    }
}

TEST(ZipPackage, AnUnfinishedPackageGetsNoCentralDirectory) {
    StringSink sink;
    {
        ZipPackage package(sink);
        package.add_stored("mimetype", mimetype);
        package.begin_deflated("content.xml");
        package.write(prose(300 << 10));
    }
    EXPECT_EQ(sink.data.find(std::string_view("PK\1\2", 4)), std::string::npos);
    EXPECT_EQ(sink.data.find(std::string_view("PK\5\6", 4)), std::string::npos);
    EXPECT_THROW(read_zip(sink.data), std::runtime_error);
}

TEST(ZipPackage, WritingOutsideAnEntryIsRefused) {
    StringSink sink;
    ZipPackage package(sink);
    EXPECT_THROW(package.write("x"), ZipError);
}

// 4 GiB and a little more of text in one deflated entry: zip64 carries it,
// and the reader gets every byte back (its CRC and sizes checked). The
// text repeats one short sentence, which deflate goes through fastest.
TEST(ZipPackage, Zip64CarriesAnEntryPast4GiB) {
    const std::string paragraph = "The printer stops at the margin. ";
    std::string piece;
    while (piece.size() < (1 << 20)) piece += paragraph;
    piece.resize(1 << 20);
    constexpr std::uint64_t pieces = 4097;  // 4 GiB + 1 MiB
    StringSink sink;
    ZipPackage package(sink);
    package.begin_deflated("word/document.xml");
    for (std::uint64_t i = 0; i < pieces; ++i) package.write(piece);
    package.finish();
    ASSERT_GE(local_header(sink.data, 0)->version_needed, 45);  // zip64

    struct archive* reader = archive_read_new();
    archive_read_support_format_zip_seekable(reader);
    ASSERT_EQ(archive_read_open_memory(reader, sink.data.data(), sink.data.size()), ARCHIVE_OK);
    struct archive_entry* entry = nullptr;
    ASSERT_EQ(archive_read_next_header(reader, &entry), ARCHIVE_OK);
    EXPECT_EQ(static_cast<std::uint64_t>(archive_entry_size(entry)), pieces * piece.size());
    std::uint64_t total = 0;
    std::string buffer(1 << 20, '\0');
    bool same = true;
    for (la_ssize_t n; (n = archive_read_data(reader, buffer.data(), buffer.size())) > 0;) {
        // Each MiB read is the piece again, whatever the reader's own steps.
        for (la_ssize_t i = 0; i < n && same; i += 4099) {
            same = buffer[static_cast<std::size_t>(i)] ==
                   piece[(total + static_cast<std::uint64_t>(i)) % piece.size()];
        }
        total += static_cast<std::uint64_t>(n);
    }
    EXPECT_EQ(total, pieces * piece.size());
    EXPECT_TRUE(same);
    EXPECT_EQ(archive_read_next_header(reader, &entry), ARCHIVE_EOF)
        << archive_error_string(reader);
    archive_read_free(reader);
}

// Without zip64 an entry stops short of 4 GiB with ZipLimit, before a size
// that does not fit is written; what came before is kept.
TEST(ZipPackage, WithoutZip64AnEntryStopsShortOf4GiB) {
    ZipOptions options;
    options.deflate_level = 0;  // the same limit, reached at the speed of a copy
    options.zip64 = Zip64::never;
    CountingSink sink;
    ZipPackage package(sink, options);
    package.add_stored("mimetype", mimetype);
    package.begin_deflated("content.xml");
    const std::string piece(1 << 20, 'x');
    std::uint64_t accepted = 0;
    try {
        for (int i = 0; i < 4097; ++i) {
            package.write(piece);
            accepted += piece.size();
        }
        ADD_FAILURE() << "4 GiB went into an entry without zip64";
    } catch (const ZipLimit&) {
    }
    EXPECT_GT(accepted, std::uint64_t{4090} << 20);
    EXPECT_LT(accepted, std::uint64_t{4} << 30);
    EXPECT_THROW(package.finish(), ZipError);
}

}  // namespace
}  // namespace korvane
