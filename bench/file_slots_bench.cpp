// file_slots_bench: a text file streamed through the file slots on the host
// disk, the way the two conversions read and write, beside cp of the same
// file in the same run.
//
//   file_slots_bench [size [directory]]
//
// size in bytes, with an optional K, M or G suffix (default 1G; rounded up
// to whole records); directory defaults to a fresh one under $TMPDIR or
// /tmp, removed afterwards.
//
//   (a) lines: end test, line read, write text of the line and 13, 10 (the
//       DOS-to-WordStar conversion's calls in the interactive program, one
//       line of look-ahead aside: the line is read into an array and
//       written from it with its line end behind it, as one text)
//   (b) bytes: end test, one-byte read, write text of that byte (the
//       WordStar-to-Ventura conversion's calls, without its run shortcut)
//
// Each copy runs five times, in turn, and the fastest run counts, so that
// all meet a warm page cache alike. Both copies must give the input back
// with the closing 26 and its record of bytes 0.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "platform/host/host_disk.h"
#include "platform/printer_port.h"
#include "runtime/error.h"
#include "runtime/file_slots.h"

namespace {

using namespace korvane::bench;

constexpr double target_lines = 0.4;  // of cp's rate
constexpr double target_bytes = 0.2;
constexpr double target_rss_mib = 8.0;

// Lines of 1 to 100 letters and blanks ended by 13, 10, exactly `size`
// bytes (a multiple of 128): a copy by lines gives the same bytes back.
void generate(const std::string& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail("create " + path);
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t range) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) % range;
    };
    const auto line_into = [&](std::vector<char>& out, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint32_t r = next(64);
            out.push_back(r < 10 ? ' ' : static_cast<char>('a' + r % 26));
        }
        out.push_back('\r');
        out.push_back('\n');
    };
    // One block of whole lines, repeated.
    constexpr std::size_t block_size = std::size_t{1} << 20;
    std::vector<char> block;
    while (block.size() + 103 < block_size) line_into(block, 1 + next(100));
    line_into(block, block_size - block.size() - 2);

    std::uint64_t written = 0;
    while (size - written >= block_size) {
        if (::write(fd, block.data(), block_size) != static_cast<ssize_t>(block_size)) {
            fail("write " + path);
        }
        written += block_size;
    }
    // The rest, less than a block, ends in two lines of about half of the
    // last 103 to 204 bytes (or of 128, when that is all there is).
    std::vector<char> tail;
    const auto left = [&] { return static_cast<std::size_t>(size - written) - tail.size(); };
    while (left() > 204) line_into(tail, 1 + next(100));
    if (const std::size_t r = left(); r > 0) {
        line_into(tail, r / 2 - 2);
        line_into(tail, r - r / 2 - 2);
    }
    if (!tail.empty() &&
        ::write(fd, tail.data(), tail.size()) != static_cast<ssize_t>(tail.size())) {
        fail("write " + path);
    }
    ::close(fd);
}

class NoPrinters : public korvane::PrinterPort {
public:
    bool installed(int) const override { return false; }
    void make_ready(int) override {}
    std::uint8_t print(int, std::uint8_t) override { return 0; }
};

enum class Copy { lines, bytes };

double run_slots(const std::string& directory, Copy copy, const char* output) {
    using korvane::FileSlots;
    const auto start = Clock::now();
    korvane::HostDisk disk(directory);
    NoPrinters printers;
    FileSlots slots(disk, printers, nullptr);
    try {
        slots.open_input(1, "INPUT.TXT");
        slots.open_output(2, output);
        if (copy == Copy::lines) {
            // Into an array, as the conversion reads its lines; the room
            // behind a line takes its line end.
            std::array<char, FileSlots::line_room> line;
            while (!slots.end_test(1)) {
                const std::size_t size = slots.line_read(1, line);
                line[size] = 13;
                line[size + 1] = 10;
                slots.write_text(2, std::string_view(line.data(), size + 2));
            }
        } else {
            while (!slots.end_test(1)) {
                slots.write_text(2, static_cast<char>(slots.read_one_byte(1)));
            }
        }
        slots.close_all();
    } catch (const korvane::Error& e) {
        std::fprintf(stderr, "file_slots_bench: error %d (%s)\n", e.number(),
                     std::string(korvane::error_message(e.number())).c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The copy holds the input, then 26 and bytes 0 to the end of its record.
bool is_closed_copy(const std::string& input, const std::string& output) {
    const int fa = ::open(input.c_str(), O_RDONLY);
    const int fb = ::open(output.c_str(), O_RDONLY);
    if (fa < 0 || fb < 0) return false;
    std::vector<char> x(1 << 20), y(1 << 20);
    bool same = true;
    for (;;) {
        const ssize_t na = ::read(fa, x.data(), x.size());
        if (na <= 0) break;
        ssize_t nb = 0;
        while (nb < na) {
            const ssize_t n = ::read(fb, y.data() + nb, static_cast<std::size_t>(na - nb));
            if (n <= 0) break;
            nb += n;
        }
        if (nb != na || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(na)) != 0) {
            same = false;
            break;
        }
    }
    std::array<char, 129> last{};
    const ssize_t tail = ::read(fb, last.data(), last.size());
    ::close(fa);
    ::close(fb);
    return same && tail == 128 && last[0] == 26 &&
           std::all_of(last.begin() + 1, last.begin() + 128, [](char c) { return c == 0; });
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t size = parse_size(argc > 1 ? argv[1] : "1G");
    bool own_directory = false;
    const std::string directory = scratch_directory(argc, argv, "file-slots-bench", own_directory);
    const std::string input = directory + "/INPUT.TXT";
    const std::string by_cp = directory + "/OUTCP.TXT";
    const std::string by_lines = directory + "/OUTA.TXT";
    const std::string by_bytes = directory + "/OUTB.TXT";

    std::printf("file_slots_bench: %.1f MiB in %s\n", static_cast<double>(size) / (1 << 20),
                directory.c_str());
    generate(input, size);
    double cp_time = 1e30, lines_time = 1e30, bytes_time = 1e30;
    bool lines_ok = true, bytes_ok = true;
    // Each run starts with the earlier runs' data on the disk, so that none
    // pays for another's write-back.
    const int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    const auto settle = [&] {
        std::filesystem::remove(by_cp);
        std::filesystem::remove(by_lines);
        std::filesystem::remove(by_bytes);
        ::syncfs(directory_fd);
    };
    for (int round = 0; round < 5; ++round) {
        settle();
        cp_time = std::min(cp_time, run_cp(input, by_cp));
        settle();
        lines_time = std::min(lines_time, run_slots(directory, Copy::lines, "OUTA.TXT"));
        lines_ok = lines_ok && is_closed_copy(input, by_lines);
        settle();
        bytes_time = std::min(bytes_time, run_slots(directory, Copy::bytes, "OUTB.TXT"));
        bytes_ok = bytes_ok && is_closed_copy(input, by_bytes);
    }
    settle();
    ::close(directory_fd);
    const double rss_peak = max_rss_mib();

    const double mb = static_cast<double>(size) / 1e6;
    const double lines_ratio = cp_time / lines_time;
    const double bytes_ratio = cp_time / bytes_time;
    std::printf("  cp            %8.3f s  %9.1f MB/s\n", cp_time, mb / cp_time);
    std::printf("  (a) lines     %8.3f s  %9.1f MB/s  = %.2f x cp  (target >= %.1f x cp: %s)\n",
                lines_time, mb / lines_time, lines_ratio, target_lines,
                verdict(lines_ratio >= target_lines));
    std::printf("  (b) bytes     %8.3f s  %9.1f MB/s  = %.2f x cp  (target >= %.1f x cp: %s)\n",
                bytes_time, mb / bytes_time, bytes_ratio, target_bytes,
                verdict(bytes_ratio >= target_bytes));
    // cp's own peak is not shown: Linux counts a child's memory from before
    // its exec into it, which would be ours.
    std::printf("  peak RSS      %.1f MiB  (target < %.0f MiB: %s)\n", rss_peak, target_rss_mib,
                verdict(rss_peak < target_rss_mib));
    if (!lines_ok) std::printf("  (a) OUTPUT DIFFERS FROM INPUT\n");
    if (!bytes_ok) std::printf("  (b) OUTPUT DIFFERS FROM INPUT\n");

    std::filesystem::remove(input);
    if (own_directory) std::filesystem::remove(directory);
    return lines_ok && bytes_ok ? 0 : 1;
}
