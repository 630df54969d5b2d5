#include "platform/host/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace korvane {
namespace {

using Record = std::array<std::uint8_t, record_size>;
constexpr std::size_t page = 4096;

// Record n carries its own number, so a record out of place shows.
Record stamped(std::uint32_t n) {
    Record r;
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<std::uint8_t>(std::size_t{n} * 7 + i);
    return r;
}

std::string bytes_of(std::size_t length) {
    std::string s(length, '\0');
    for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>('A' + i * 13 % 26);
    return s;
}

// Reads the records of `file` to the end: their bytes, and how the last ended.
struct ReadBack {
    std::string bytes;
    std::vector<Disk::ReadResult> results;
};

ReadBack read_all(RecordFile& file) {
    ReadBack back;
    for (std::uint32_t n = 0;; ++n) {
        Record r{};
        const auto result = file.read_record(n, r);
        back.results.push_back(result);
        if (result == Disk::ReadResult::none) return back;
        back.bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
    }
}

// A pseudo-terminal's master side (-1 where there is none): a terminal
// whose other side can go and come back, so that a read fails with EIO
// and a later one succeeds.
int pseudo_terminal() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
    return master;
}

// Its other side, opened anew, raw (no echo, no line editing).
int open_raw_slave(int master) {
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    return slave;
}

TEST(RecordFileRead, WholeRecordsThenAShortLastOneFilledWithZeros) {
    TempDir dir;
    // Lengths around the record, page and block edges (blocks of one page
    // here, the default block elsewhere).
    for (const std::size_t block : {page, RecordFile::default_block_size}) {
        for (const std::size_t length :
             {0UL, 1UL, 127UL, 128UL, 129UL, page - 1, page, page + 50, 3 * page + 128}) {
            SCOPED_TRACE(testing::Message() << "block " << block << ", length " << length);
            const std::string content = bytes_of(length);
            dir.write("in", content);
            RecordFile file(::open(dir.file("in").c_str(), O_RDONLY), RecordFile::Direction::input,
                            block);
            const ReadBack back = read_all(file);
            const std::size_t records = (length + 127) / 128;
            ASSERT_EQ(back.results.size(), records + 1);
            for (std::size_t n = 0; n < records; ++n) {
                const bool short_last = n + 1 == records && length % 128 != 0;
                EXPECT_EQ(back.results[n],
                          short_last ? Disk::ReadResult::short_last : Disk::ReadResult::whole);
            }
            EXPECT_EQ(back.bytes.substr(0, length), content);
            EXPECT_EQ(back.bytes.substr(length), std::string(records * 128 - length, '\0'));
            // Past the end it stays "none".
            Record r{};
            EXPECT_EQ(file.read_record(static_cast<std::uint32_t>(records + 5), r),
                      Disk::ReadResult::none);
            file.close();
        }
    }
}

TEST(RecordFileRead, GoingBackReReadsAnEarlierBlock) {
    TempDir dir;
    const std::string content = bytes_of(5 * page);
    dir.write("in", content);
    RecordFile file(::open(dir.file("in").c_str(), O_RDONLY), RecordFile::Direction::input, page);
    Record r{};
    ASSERT_EQ(file.read_record(100, r), Disk::ReadResult::whole);
    ASSERT_EQ(file.read_record(1, r), Disk::ReadResult::whole);
    EXPECT_EQ(std::string(r.begin(), r.end()), content.substr(128, 128));
}

// A pipe that delivers its bytes in uneven pieces, from a non-blocking
// read end: records still come out whole and in order.
TEST(RecordFileRead, APipeInUnevenPieces) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    const std::string content = bytes_of(3 * page + 77);
    std::thread writer([&] {
        std::size_t at = 0;
        for (std::size_t piece = 1; at < content.size(); piece = piece * 3 + 1) {
            const std::size_t n = std::min(piece, content.size() - at);
            EXPECT_EQ(::write(fds[1], content.data() + at, n), static_cast<ssize_t>(n));
            at += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(fds[1]);
    });
    RecordFile file(fds[0], RecordFile::Direction::input, page);
    const ReadBack back = read_all(file);
    writer.join();
    EXPECT_EQ(back.results.size(), content.size() / 128 + 2);
    EXPECT_EQ(back.results[back.results.size() - 2], Disk::ReadResult::short_last);
    EXPECT_EQ(back.bytes.substr(0, content.size()), content);
}

// A terminal whose other side has gone fails a read with EIO; once the
// other side is back, reading the same record again gets it, bytes read
// before the failure included.
TEST(RecordFileRead, AFailedReadIsDoneAgainByTheNextRead) {
    const int master = pseudo_terminal();
    if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
    const auto open_slave = [&] { return open_raw_slave(master); };
    RecordFile file(master, RecordFile::Direction::input);
    const std::string first(128, 'a');
    const std::string second_part(50, 'b');
    int slave = open_slave();
    ASSERT_GE(slave, 0);
    ASSERT_EQ(::write(slave, (first + second_part).data(), 178), 178);
    Record r{};
    ASSERT_EQ(file.read_record(0, r), Disk::ReadResult::whole);
    EXPECT_EQ(std::string(r.begin(), r.end()), first);
    ::tcdrain(slave);
    ::close(slave);

    try {
        file.read_record(1, r);
        FAIL() << "the read should have failed";
    } catch (const DiskFault& fault) {
        EXPECT_EQ(fault.error_number(), 72);
    }

    slave = open_slave();
    ASSERT_EQ(::write(slave, std::string(78, 'b').data(), 78), 78);
    r = {};
    ASSERT_EQ(file.read_record(1, r), Disk::ReadResult::whole);
    EXPECT_EQ(std::string(r.begin(), r.end()), std::string(128, 'b'));
    ::close(slave);
}

TEST(RecordFileWrite, RecordsInOrderAcrossBlocks) {
    TempDir dir;
    for (const std::uint32_t count : {0U, 1U, 31U, 32U, 33U, 200U}) {
        SCOPED_TRACE(count);
        const int fd = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        RecordFile file(fd, RecordFile::Direction::output, page);  // 32 records a block
        std::string expected;
        for (std::uint32_t n = 0; n < count; ++n) {
            const Record r = stamped(n);
            ASSERT_EQ(file.write_record(n, r), Disk::WriteResult::done);
            expected.append(r.begin(), r.end());
        }
        file.close();
        EXPECT_EQ(dir.read("out"), expected);
    }
}

std::size_t allocated_bytes(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::size_t>(st.st_blocks) * 512;
}

// The last block is reserved whole but filled only in part: close gives
// back what lies beyond the data. The blocks a file is charged for include
// the file system's own bookkeeping: ext4 gives a file an extent tree block
// once its space lies in more than four pieces, as it may when other files
// take space between two reservations. A file of a few blocks needs one
// such block at most.
TEST(RecordFileWrite, CloseGivesBackTheReservationBeyondTheData) {
    TempDir dir;
    constexpr std::size_t block = 16 * page;
    const std::string path = dir.file("out");
    // The data ends early in the first block, or early in the second.
    for (const std::uint32_t count : {1U, 520U}) {
        SCOPED_TRACE(count);
        RecordFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                        RecordFile::Direction::output, block);
        for (std::uint32_t n = 0; n < count; ++n) {
            ASSERT_EQ(file.write_record(n, stamped(n)), Disk::WriteResult::done);
        }
        const std::size_t data = std::size_t{count} * 128;
        if (allocated_bytes(path) < (data + block - 1) / block * block) {
            GTEST_SKIP() << "this file system reserves no space ahead of the data";
        }
        file.close();
        EXPECT_EQ(dir.read("out").size(), data);
        EXPECT_LE(allocated_bytes(path), (data + page - 1) / page * page + page);
    }
}

TEST(RecordFileWrite, AGapIsFilledWithZerosAndAnEarlierRecordRewritten) {
    TempDir dir;
    const int fd = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    RecordFile file(fd, RecordFile::Direction::output, page);
    ASSERT_EQ(file.write_record(0, stamped(0)), Disk::WriteResult::done);
    ASSERT_EQ(file.write_record(40, stamped(40)), Disk::WriteResult::done);  // into the next block
    ASSERT_EQ(file.write_record(0, stamped(9)), Disk::WriteResult::done);    // already written out
    ASSERT_EQ(file.write_record(40, stamped(8)), Disk::WriteResult::done);   // still in the block
    file.close();
    const Record r9 = stamped(9), r8 = stamped(8);
    const std::string expected = std::string(r9.begin(), r9.end()) +
                                 std::string(std::size_t{39} * 128, '\0') +
                                 std::string(r8.begin(), r8.end());
    EXPECT_EQ(dir.read("out"), expected);
}

TEST(RecordFileWrite, AnAppendingDescriptorCountsRecordsFromTheEnd) {
    TempDir dir;
    dir.write("out", "head");
    RecordFile file(::open(dir.file("out").c_str(), O_WRONLY | O_APPEND),
                    RecordFile::Direction::output, page);
    std::string expected = "head";
    for (std::uint32_t n = 0; n < 40; ++n) {
        ASSERT_EQ(file.write_record(n, stamped(n)), Disk::WriteResult::done);
        const Record r = stamped(n);
        expected.append(r.begin(), r.end());
    }
    file.close();
    EXPECT_EQ(dir.read("out"), expected);
}

TEST(RecordFileWrite, APipeGetsTheRecordsInOrder) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string received;
    std::thread reader([&] {
        char buffer[1000];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            received.append(buffer, n);
        ::close(fds[0]);
    });
    std::string expected;
    {
        RecordFile file(fds[1], RecordFile::Direction::output, page);
        for (std::uint32_t n = 0; n < 100; ++n) {
            ASSERT_EQ(file.write_record(n, stamped(n)), Disk::WriteResult::done);
            const Record r = stamped(n);
            expected.append(r.begin(), r.end());
        }
        file.close();
    }
    reader.join();
    EXPECT_EQ(received, expected);
}

TEST(RecordFileWrite, WrongDirectionIsAFault) {
    TempDir dir;
    dir.write("f", "x");
    RecordFile input(::open(dir.file("f").c_str(), O_RDONLY), RecordFile::Direction::input);
    EXPECT_THROW(input.write_record(0, stamped(0)), DiskFault);
}

// On a small file system of its own, so that the disk really fills up.
TEST(RecordFileDiskFull, RecordsDoneAreKeptAndTheFirstThatDoesNotFitIsReported) {
    TempDir dir_;
    struct Case {
        const char* tmpfs_size;
        std::size_t block_size;
        std::size_t capacity;  // bytes of the file system
    };
    // 200 KiB: three 64 KiB blocks are reserved, the fourth is not and goes
    // record by record; with the default 512 KiB blocks no reservation
    // ever succeeds.
    // 256 KiB: the reservations fill the disk exactly.
    const Case cases[] = {
        {"200k", std::size_t{64} << 10, std::size_t{200} << 10},
        {"200k", RecordFile::default_block_size, std::size_t{200} << 10},
        {"256k", std::size_t{64} << 10, std::size_t{256} << 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tmpfs_size << ", block " << c.block_size);
        const SmallDisk disk(dir_.path, c.tmpfs_size);
        if (!disk.mounted()) GTEST_SKIP() << SmallDisk::cannot_mount;
        const std::string path = dir_.file("out");
        RecordFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                        RecordFile::Direction::output, c.block_size);
        std::uint32_t done = 0;
        while (file.write_record(done, stamped(done)) == Disk::WriteResult::done) {
            ++done;
            ASSERT_LT(done, 100000U);
        }
        // The disk is full to the last byte: the record reported is the first
        // that does not fit.
        EXPECT_EQ(std::size_t{done} * 128, c.capacity);
        file.close();

        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(static_cast<std::size_t>(st.st_size), std::size_t{done} * 128);
        EXPECT_EQ(static_cast<std::size_t>(st.st_blocks) * 512,
                  static_cast<std::size_t>(st.st_size));
        RecordFile in(::open(path.c_str(), O_RDONLY), RecordFile::Direction::input);
        for (std::uint32_t n = 0; n < done; ++n) {
            Record r{};
            ASSERT_EQ(in.read_record(n, r), Disk::ReadResult::whole);
            ASSERT_EQ(r, stamped(n)) << "record " << n;
        }
        Record r{};
        EXPECT_EQ(in.read_record(done, r), Disk::ReadResult::none);
        in.close();
    }
}

TEST(RecordFileDiskFull, RecordsTakenIntoAReservedBlockSurviveTheDiskFillingUp) {
    // The first block is reserved with its first record; then another file
    // takes the rest of the disk. Every record taken into the block is
    // still written, and the next block meets the full disk.
    TempDir dir_;
    const SmallDisk disk(dir_.path, "256k");
    if (!disk.mounted()) GTEST_SKIP() << SmallDisk::cannot_mount;
    const std::string path = dir_.file("out");
    RecordFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                    RecordFile::Direction::output, std::size_t{64} << 10);
    ASSERT_EQ(file.write_record(0, stamped(0)), Disk::WriteResult::done);
    const int filler = ::open(dir_.file("filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::posix_fallocate(filler, 0, off_t{192} * 1024), 0);
    ::close(filler);
    std::uint32_t done = 1;
    while (file.write_record(done, stamped(done)) == Disk::WriteResult::done) ++done;
    EXPECT_EQ(done, 512U);  // the whole first block
    file.close();
    const std::string bytes = dir_.read("out");
    ASSERT_EQ(bytes.size(), 64U * 1024);
    for (std::uint32_t n = 0; n < done; ++n) {
        const Record r = stamped(n);
        ASSERT_EQ(bytes.substr(std::size_t{n} * 128, 128), std::string(r.begin(), r.end()))
            << "record " << n;
    }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// Block reads of any size across the file's blocks (32 records each) give
// the bytes that record reads give, and end as they end.
TEST(RecordFileBlocks, BlockReadsGiveWhatRecordReadsGive) {
    TempDir dir;
    for (const std::size_t length : {std::size_t{0}, std::size_t{100}, 31 * record_size,
                                     70 * record_size + 5, std::size_t{3 * page}}) {
        for (const std::uint32_t count : {1U, 5U, 32U, 64U}) {
            SCOPED_TRACE(::testing::Message() << length << " bytes, blocks of " << count);
            const std::string data = bytes_of(length);
            dir.write("in", data);
            RecordFile file(::open(dir.file("in").c_str(), O_RDONLY), RecordFile::Direction::input,
                            page);
            std::string got;
            std::vector<std::uint8_t> buffer(count * record_size);
            Disk::BlockRead block;
            std::uint32_t n = 0;
            do {
                block = file.read_block(n, count, buffer);
                ASSERT_FALSE(block.fault);
                got.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(
                                                                block.records * record_size));
                n += block.records;
            } while (block.end == Disk::ReadResult::whole);
            const std::size_t whole = (length + record_size - 1) / record_size * record_size;
            EXPECT_EQ(got, data + std::string(whole - length, '\0'));
            EXPECT_EQ(block.end, length % record_size != 0 ? Disk::ReadResult::short_last
                                                           : Disk::ReadResult::none);
        }
    }
}

// A read that fails behind the first record of a block ends the block
// there and hands the fault back; the record is read again by the next
// call.
TEST(RecordFileBlocks, AFaultBehindTheFirstRecordEndsTheBlockThere) {
    const int master = pseudo_terminal();
    if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
    const auto open_slave = [&] { return open_raw_slave(master); };
    RecordFile file(master, RecordFile::Direction::input);
    int slave = open_slave();
    ASSERT_GE(slave, 0);
    ASSERT_EQ(::write(slave, (std::string(128, 'a') + std::string(50, 'b')).data(), 178), 178);
    ::tcdrain(slave);
    ::close(slave);
    std::vector<std::uint8_t> buffer(4 * record_size);
    const Disk::BlockRead block = file.read_block(0, 4, buffer);
    EXPECT_EQ(block.records, 1u);
    ASSERT_TRUE(block.fault);
    EXPECT_EQ(block.fault->error_number(), 72);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + record_size), std::string(128, 'a'));
    // At the first record of a block the fault abandons the call.
    EXPECT_THROW(file.read_block(1, 4, buffer), DiskFault);
    slave = open_slave();
    ASSERT_EQ(::write(slave, std::string(78, 'b').data(), 78), 78);
    const Disk::BlockRead again = file.read_block(1, 1, buffer);
    EXPECT_EQ(again.records, 1u);
    EXPECT_FALSE(again.fault);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + record_size), std::string(128, 'b'));
    ::close(slave);
}

TEST(RecordFileBlocks, BlockWritesAcrossBlocksGiveTheRecordsInOrder) {
    TempDir dir;
    for (const std::uint32_t count : {1U, 7U, 32U, 64U}) {
        SCOPED_TRACE(count);
        RecordFile file(::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                        RecordFile::Direction::output, page);
        std::string expected;
        std::uint32_t n = 0;
        for (int block = 0; block < 5; ++block) {
            std::vector<std::uint8_t> buffer;
            for (std::uint32_t i = 0; i < count; ++i) {
                const Record r = stamped(n + i);
                buffer.insert(buffer.end(), r.begin(), r.end());
            }
            const Disk::BlockWrite put = file.write_block(n, count, buffer);
            ASSERT_EQ(put.records, count);
            ASSERT_EQ(put.result, Disk::WriteResult::done);
            expected.append(buffer.begin(), buffer.end());
            n += count;
        }
        file.close();
        EXPECT_EQ(dir.read("out"), expected);
    }
}

}  // namespace
}  // namespace korvane
