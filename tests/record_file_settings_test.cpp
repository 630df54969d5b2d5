// RecordFile's settings: the same records with transfers in the background
// and without.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "platform/host/record_file.h"
#include "tests/support/temp_dir.h"

namespace korvane {
namespace {

using Record = std::array<std::uint8_t, record_size>;
constexpr std::size_t page = 4096;

// Record n carries its own number and a `salt`, so that a record out of
// place, or one left over from another file, shows.
Record stamped(std::uint32_t n, std::uint8_t salt = 0) {
    Record r;
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<std::uint8_t>(std::size_t{n} * 7 + i + salt);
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

// Reading ahead and writing behind change no record: a file of many blocks
// read in order with steps back into blocks already left (and into the one
// read ahead), and written in order with rewrites of records of the block
// being written in the background and of earlier ones, and a gap.
TEST(RecordFileBackground, TheRecordsAreTheSameWithAndWithout) {
    TempDir dir;
    constexpr std::uint32_t per_block = page / record_size;
    constexpr std::uint32_t blocks = 12;
    const std::string content =
        records(blocks * per_block + 5).substr(0, (blocks * per_block + 4) * 128 + 77);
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
            read_by[background] +=
                std::to_string(n) + ":" + std::to_string(static_cast<int>(result)) + ":";
            if (result != Disk::ReadResult::none) read_by[background] += text(r);
        }
        in.close();

        RecordFile out(::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                       RecordFile::Direction::output,
                       {.block_size = page, .background = background});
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
    EXPECT_EQ(written_by[false].substr(std::size_t{3} * 128, 128), text(stamped(3, 7)));
    EXPECT_EQ(written_by[false].substr((std::size_t{3} * per_block - 2) * 128, 128),
              text(stamped(3 * per_block, 99)));
}

}  // namespace
}  // namespace korvane
