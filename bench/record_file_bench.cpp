// record_file_bench: a file streamed record by record through RecordFile
// (read -> write), beside cp of the same file in the same run.
//
//   record_file_bench [size [directory]]
//
// size in bytes, with an optional K, M or G suffix (default 1G; rounded up
// to whole records); directory defaults to a fresh one under $TMPDIR or
// /tmp, removed afterwards. Each copy runs three times, in turn, and the
// fastest run counts, so that all meet a warm page cache alike. cp may
// copy inside the kernel (copy_file_range); the plain read/write loop over
// blocks of RecordFile's size shows the floor for a copy through user
// space.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/host/record_file.h"

namespace {

using namespace korvane::bench;

// Text lines of varying length, like the files the program converts.
void generate(const std::string& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail("create " + path);
    std::vector<char> block(1 << 20);
    std::uint32_t seed = 12345;
    std::size_t column = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        seed = seed * 1103515245 + 12345;
        const std::uint32_t r = (seed >> 16) % 64;
        if (i > 0 && block[i - 1] == '\r') {
            block[i] = '\n';
            column = 0;
        } else if (column > 20 && r == 0) {
            block[i] = '\r';
        } else {
            block[i] = r < 10 ? ' ' : static_cast<char>('a' + r % 26);
            ++column;
        }
    }
    for (std::uint64_t written = 0; written < size;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - written));
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) fail("write " + path);
        written += n;
    }
    ::close(fd);
}

double run_record_file(const std::string& from, const std::string& to) {
    using korvane::Disk;
    using korvane::RecordFile;
    const auto start = Clock::now();
    const int in_fd = ::open(from.c_str(), O_RDONLY);
    const int out_fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0) fail("open");
    RecordFile in(in_fd, RecordFile::Direction::input);
    RecordFile out(out_fd, RecordFile::Direction::output);
    std::array<std::uint8_t, korvane::record_size> record{};
    for (std::uint32_t n = 0;; ++n) {
        record.fill(0);
        if (in.read_record(n, record) == Disk::ReadResult::none) break;
        if (out.write_record(n, record) != Disk::WriteResult::done) {
            std::fprintf(stderr, "record_file_bench: disk full\n");
            std::exit(1);
        }
    }
    in.close();
    out.close();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor under any copy through user space: blocks of the same size
// read and written with nothing in between.
double run_blocks(const std::string& from, const std::string& to) {
    const auto start = Clock::now();
    const int in_fd = ::open(from.c_str(), O_RDONLY);
    const int out_fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0) fail("open");
    std::vector<char> block(korvane::RecordFile::default_block_size);
    for (ssize_t n; (n = ::read(in_fd, block.data(), block.size())) > 0;) {
        if (::write(out_fd, block.data(), static_cast<std::size_t>(n)) != n) fail("write");
    }
    ::close(in_fd);
    ::close(out_fd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool same_content(const std::string& a, const std::string& b) {
    const int fa = ::open(a.c_str(), O_RDONLY);
    const int fb = ::open(b.c_str(), O_RDONLY);
    std::vector<char> x(1 << 20), y(1 << 20);
    bool same = fa >= 0 && fb >= 0;
    while (same) {
        const ssize_t na = ::read(fa, x.data(), x.size());
        const ssize_t nb = ::read(fb, y.data(), y.size());
        same = na == nb && na >= 0 &&
               std::memcmp(x.data(), y.data(), static_cast<std::size_t>(na)) == 0;
        if (na <= 0) break;
    }
    ::close(fa);
    ::close(fb);
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t size = parse_size(argc > 1 ? argv[1] : "1G");
    bool own_directory = false;
    const std::string directory = scratch_directory(argc, argv, "record-file-bench", own_directory);
    const std::string input = directory + "/input.txt";
    const std::string by_cp = directory + "/output-cp.txt";
    const std::string by_records = directory + "/output-records.txt";

    std::printf("record_file_bench: %.1f MiB in %s, blocks of %zu KiB\n",
                static_cast<double>(size) / (1 << 20), directory.c_str(),
                korvane::RecordFile::default_block_size / 1024);
    const double rss_at_start = max_rss_mib();
    generate(input, size);
    double cp_time = 1e30, blocks_time = 1e30, records_time = 1e30;
    // Each run starts with the earlier runs' data on the disk, so that none
    // pays for another's write-back.
    const int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    const auto settle = [&] {
        std::filesystem::remove(by_cp);
        std::filesystem::remove(by_records);
        ::syncfs(directory_fd);
    };
    for (int round = 0; round < 3; ++round) {
        settle();
        cp_time = std::min(cp_time, run_cp(input, by_cp));
        settle();
        blocks_time = std::min(blocks_time, run_blocks(input, by_cp));
        settle();
        records_time = std::min(records_time, run_record_file(input, by_records));
    }
    ::close(directory_fd);
    const double rss_peak = max_rss_mib();
    const bool same = same_content(input, by_records);

    const double mb = static_cast<double>(size) / 1e6;
    std::printf("  cp          %8.3f s  %9.1f MB/s\n", cp_time, mb / cp_time);
    std::printf("  read/write  %8.3f s  %9.1f MB/s  = %.2f x cp (the same blocks, no records)\n",
                blocks_time, mb / blocks_time, cp_time / blocks_time);
    std::printf("  RecordFile  %8.3f s  %9.1f MB/s  = %.2f x cp\n", records_time, mb / records_time,
                cp_time / records_time);
    // cp's own peak is not shown: Linux counts a child's memory from before
    // its exec into it, which would be ours.
    std::printf("  peak RSS    %.1f MiB (%.1f MiB before the runs)\n", rss_peak, rss_at_start);
    if (!same) std::printf("  OUTPUT DIFFERS FROM INPUT\n");

    std::filesystem::remove(input);
    std::filesystem::remove(by_cp);
    std::filesystem::remove(by_records);
    if (own_directory) std::filesystem::remove(directory);
    return same ? 0 : 1;
}
