// What the benchmarks share: reading a size, a scratch directory, timing cp
// of the same file in the same run, and the peak memory of the process.
#pragma once

#include <errno.h>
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
#include <string>

extern char** environ;

namespace korvane::bench {

using Clock = std::chrono::steady_clock;

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, what.c_str(),
                 std::strerror(errno));
    std::exit(1);
}

// Bytes, with an optional K, M or G suffix; rounded up to whole records.
inline std::uint64_t parse_size(const char* text) {
    char* end = nullptr;
    std::uint64_t size = std::strtoull(text, &end, 10);
    switch (*end) {
    case 'G':
    case 'g': size <<= 30; break;
    case 'M':
    case 'm': size <<= 20; break;
    case 'K':
    case 'k': size <<= 10; break;
    default: break;
    }
    return std::max<std::uint64_t>((size + 127) / 128 * 128, 128);
}

// The directory given, or a fresh one under $TMPDIR or /tmp (`own` says
// which, so that the caller removes only its own).
inline std::string scratch_directory(int argc, char** argv, const char* stem, bool& own) {
    own = argc <= 2;
    if (!own) return argv[2];
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
    return pattern;
}

// Seconds that cp takes to copy `from` to `to`.
inline double run_cp(const std::string& from, const std::string& to) {
    const auto start = Clock::now();
    std::string cp = "cp";
    std::array<char*, 4> args{cp.data(), const_cast<char*>(from.c_str()),
                              const_cast<char*>(to.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, args.data(), environ) != 0) fail("spawn cp");
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("cp");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double max_rss_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

}  // namespace korvane::bench
