// RecordFile for a writer that keeps only complete files (no reservation
// ahead of the data), RecordFiles that borrow one BlockMemory in turn, and
// the same records with transfers in the background and without.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/record_file.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace korvane {
namespace {

using Record = std::array<std::uint8_t, record_size>;
constexpr std::size_t page = 4096;

// Record n carries its own number and a `salt`, so that a record out of
// place, or one left over from another file, shows.
Record stamped(std::uint32_t n, std::uint8_t salt = 0) {
    Record r;
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(n * 7 + i + salt);
    return r;
}

std::string records(std::uint32_t count, std::uint8_t salt = 0) {
    std::string bytes;
    for (std::uint32_t n = 0; n < count; ++n) {
        const Record r = stamped(n, salt);
        bytes.append(r.begin(), r.end());
    }
    return bytes;
}

std::string text(const Record& r) {
    return {r.begin(), r.end()};
}

class RecordFileWholeFile : public testing::Test {
protected:
    void mount_tmpfs(const std::string& size) {
        disk_.emplace(dir_.path, size);
        if (!disk_->mounted()) GTEST_SKIP() << SmallDisk::cannot_mount;
    }
    RecordFile open_output(std::size_t block_size) {
        return RecordFile(::open(dir_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                          RecordFile::Direction::output,
                          {.block_size = block_size,
                           .exactness = RecordFile::DiskFullExactness::whole_file});
    }

    TempDir dir_;
    std::optional<SmallDisk> disk_;
};

TEST_F(RecordFileWholeFile, AFullDiskMetAtABlockEndsTheFileAtAWholeRecord) {
    // 200 KiB take three 64 KiB blocks and part of the fourth; the records
    // of the fourth reported done do not all survive, but the file holds
    // whole records, each in its place.
    mount_tmpfs("200k");
    if (IsSkipped()) return;
    RecordFile file = open_output(64 * 1024);
    std::uint32_t done = 0;
    while (file.write_record(done, stamped(done)) == Disk::WriteResult::done) {
        ++done;
        ASSERT_LT(done, 100000U);
    }
    EXPECT_TRUE(file.met_full_disk());
    file.close();
    const std::string bytes = dir_.read("out");
    EXPECT_EQ(bytes.size() % record_size, 0U);
    EXPECT_LE(bytes.size(), 200U * 1024);
    EXPECT_GE(bytes.size(), 192U * 1024);  // the three blocks that fitted whole
    EXPECT_EQ(bytes, records(static_cast<std::uint32_t>(bytes.size() / record_size)));
}

TEST_F(RecordFileWholeFile, AFullDiskMetOnlyAtCloseIsAFaultThatSaysSo) {
    // 256 records fit in the block but not on the 16 KiB disk.
    mount_tmpfs("16k");
    if (IsSkipped()) return;
    RecordFile file = open_output(64 * 1024);
    for (std::uint32_t n = 0; n < 256; ++n) {
        ASSERT_EQ(file.write_record(n, stamped(n)), Disk::WriteResult::done);
    }
    EXPECT_FALSE(file.met_full_disk());
    EXPECT_THROW(file.close(), DiskFault);
    EXPECT_TRUE(file.met_full_disk());
    EXPECT_EQ(dir_.read("out"), records(128));
}

TEST(RecordFileWholeFileAlone, WithRoomTheFileIsWhatWasWritten) {
    TempDir dir;
    for (const std::uint32_t count : {0U, 1U, 32U, 33U, 200U}) {
        SCOPED_TRACE(count);
        RecordFile file(::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                        RecordFile::Direction::output,
                        {.block_size = page,
                         .exactness = RecordFile::DiskFullExactness::whole_file});
        for (std::uint32_t n = 0; n < count; ++n) {
            ASSERT_EQ(file.write_record(n, stamped(n)), Disk::WriteResult::done);
        }
        file.close();
        EXPECT_FALSE(file.met_full_disk());
        EXPECT_EQ(dir.read("out"), records(count));
    }
}

// One BlockMemory for a row of files, each larger or smaller than the one
// before it: no byte of an earlier file shows in a later one, read or
// written, least of all in the zeros after a short last record.
TEST(RecordFileBlockMemory, FilesInTurnSeeOnlyTheirOwnBytes) {
    TempDir dir;
    BlockMemory input_memory;
    BlockMemory output_memory;
    struct Case {
        std::size_t block_size;
        std::size_t length;  // bytes of the file
    };
    const Case cases[] = {
        {4 * page, 3 * 4 * page + 100},  // several blocks, a short last record
        {page, 300},                      // a smaller block in the same memory
        {16 * page, 5 * 128 + 1},         // the memory grows
        {page, 0},
    };
    std::uint8_t salt = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.block_size << ", " << c.length);
        const std::string content = records(static_cast<std::uint32_t>(c.length / 128 + 1), salt)
                                        .substr(0, c.length);
        dir.write("in", content);
        RecordFile in(::open(dir.file("in").c_str(), O_RDONLY), RecordFile::Direction::input,
                      {.block_size = c.block_size, .memory = &input_memory});
        RecordFile out(::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                       RecordFile::Direction::output,
                       {.block_size = c.block_size, .memory = &output_memory});
        std::string read;
        for (std::uint32_t n = 0;; ++n) {
            Record r{};
            const auto result = in.read_record(n, r);
            if (result == Disk::ReadResult::none) break;
            read += text(r);
            ASSERT_EQ(out.write_record(n, r), Disk::WriteResult::done);
        }
        in.close();
        out.close();
        std::string expected = content;
        expected.resize((content.size() + 127) / 128 * 128, '\0');
        EXPECT_EQ(read, expected);
        EXPECT_EQ(dir.read("out"), expected);
        salt = static_cast<std::uint8_t>(salt + 50);
    }
}

// Reading ahead and writing behind change no record: a file of many blocks
// read in order with steps back into blocks already left (and into the one
// read ahead), and written in order with rewrites of records of the block
// being written in the background and of earlier ones, and a gap.
TEST(RecordFileBackground, TheRecordsAreTheSameWithAndWithout) {
    TempDir dir;
    constexpr std::uint32_t per_block = page / record_size;
    constexpr std::uint32_t blocks = 12;
    const std::string content = records(blocks * per_block + 5).substr(0, (blocks * per_block + 4) * 128 + 77);
    dir.write("in", content);
    // Record numbers in the order they are read: forward, back two blocks,
    // forward past the block read ahead, back into it, then on to the end.
    std::vector<std::uint32_t> order;
    for (std::uint32_t n = 0; n < 5 * per_block + 3; ++n) order.push_back(n);
    for (std::uint32_t n = 3 * per_block - 1; n < 8 * per_block; ++n) order.push_back(n);
    order.push_back(8 * per_block + 1);
    for (std::uint32_t n = 7 * per_block; n < blocks * per_block + 6; ++n) order.push_back(n);

    std::string read_by[2];
    std::string written_by[2];
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "in line");
        RecordFile in(::open(dir.file("in").c_str(), O_RDONLY), RecordFile::Direction::input,
                      {.block_size = page, .background = background});
        for (const std::uint32_t n : order) {
            Record r{};
            const auto result = in.read_record(n, r);
            read_by[background] += std::to_string(n) + ":" + std::to_string(static_cast<int>(result)) + ":";
            if (result != Disk::ReadResult::none) read_by[background] += text(r);
        }
        in.close();

        RecordFile out(::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                       RecordFile::Direction::output, {.block_size = page, .background = background});
        for (std::uint32_t n = 0; n < 10 * per_block + 1; ++n) {
            ASSERT_EQ(out.write_record(n, stamped(n)), Disk::WriteResult::done);
            if (n % per_block == 0 && n > per_block) {
                // The block before has just gone out.
                ASSERT_EQ(out.write_record(n - 2, stamped(n, 99)), Disk::WriteResult::done);
            }
        }
        ASSERT_EQ(out.write_record(3, stamped(3, 7)), Disk::WriteResult::done);
        ASSERT_EQ(out.write_record(12 * per_block + 2, stamped(1, 1)), Disk::WriteResult::done);
        ASSERT_EQ(out.write_record(12 * per_block + 3, stamped(2, 1)), Disk::WriteResult::done);
        out.close();
        written_by[background] = dir.read("out");
    }
    EXPECT_EQ(read_by[true], read_by[false]);
    EXPECT_EQ(written_by[true], written_by[false]);
    EXPECT_NE(read_by[false].find(text(stamped(8 * per_block + 1))), std::string::npos);
    EXPECT_EQ(written_by[false].size(), (12 * per_block + 4) * std::size_t{128});
    EXPECT_EQ(written_by[false].substr(3 * 128, 128), text(stamped(3, 7)));
    EXPECT_EQ(written_by[false].substr((3 * per_block - 2) * 128, 128), text(stamped(3 * per_block, 99)));
}

}  // namespace
}  // namespace korvane
