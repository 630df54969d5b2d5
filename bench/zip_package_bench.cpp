// zip_package_bench: the deflate of the word-processor targets, measured on
// text shaped like a DOCX document.xml (paragraphs of runs of prose, some
// of them bold), written in pieces into one deflated entry of a ZipPackage
// whose sink only counts, beside cp of a file of the same size in the same
// run.
//
//   zip_package_bench [size [directory]]
//
// size of the XML in bytes, with an optional K, M or G suffix (default
// 256M); directory (for cp's file) defaults to a fresh one under $TMPDIR
// or /tmp, removed afterwards. Each measurement runs three times and the
// fastest counts. Prints the rate of each deflate level tried, the
// package's size, the time as a multiple of cp's, and the peak memory.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench/bench_support.h"
#include "convert/document/zip_package.h"

namespace {

using namespace korvane::bench;

constexpr std::string_view words[] = {
    "the",       "of",       "and",       "to",        "a",         "in",        "is",
    "that",      "for",      "it",        "as",        "was",       "with",      "be",
    "printer",   "document", "paragraph", "editor",    "keyboard",  "screen",    "disk",
    "file",      "memory",   "report",    "results",   "analysis",  "measured",  "signal",
    "software",  "designed", "following", "described", "section",   "chapter",   "however",
    "therefore", "although", "necessary", "available", "different", "important", "operation",
};

// XML of `size` bytes, the same on every run.
std::string document_xml(std::size_t size) {
    std::string xml;
    xml.reserve(size + 4096);
    std::uint64_t state = 1987;
    const auto next = [&](std::uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % n;
    };
    while (xml.size() < size) {
        xml += "<w:p>";
        for (std::uint64_t run = 3 + next(9); run > 0; --run) {
            const bool bold = next(5) == 0;
            xml += bold ? "<w:r><w:rPr><w:b/><w:bCs/></w:rPr><w:t xml:space=\"preserve\">"
                        : "<w:r><w:t xml:space=\"preserve\">";
            for (std::uint64_t w = 8 + next(6); w > 0; --w) {
                xml += words[next(std::size(words))];
                xml += ' ';
            }
            xml += "</w:t></w:r>";
        }
        xml += "</w:p>\n";
    }
    xml.resize(size);
    return xml;
}

class CountingSink : public korvane::ByteSink {
public:
    void write(std::string_view bytes) override { count += bytes.size(); }
    std::uint64_t count = 0;
};

// Seconds to write `xml` in pieces of about a text run's size.
double package_seconds(const std::string& xml, int level, std::uint64_t& package_bytes) {
    CountingSink sink;
    const auto start = Clock::now();
    korvane::ZipOptions options;
    options.deflate_level = level;
    korvane::ZipPackage package(sink, options);
    package.begin_deflated("word/document.xml");
    constexpr std::size_t piece = 16 << 10;
    for (std::size_t at = 0; at < xml.size(); at += piece) {
        package.write(std::string_view(xml).substr(at, piece));
    }
    package.finish();
    package_bytes = sink.count;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t size = argc > 1 ? parse_size(argv[1]) : std::uint64_t{256} << 20;
    bool own = false;
    const std::string dir = scratch_directory(argc, argv, "korvane-zip-bench", own);
    const std::string xml = document_xml(static_cast<std::size_t>(size));

    const std::string from = dir + "/document.xml";
    const std::string to = dir + "/copy.xml";
    {
        const int fd = ::open(from.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, xml.data(), xml.size()) != static_cast<ssize_t>(xml.size())) {
            fail("write " + from);
        }
        ::close(fd);
    }
    double cp = 1e9;
    for (int i = 0; i < 3; ++i) {
        std::filesystem::remove(to);
        cp = std::min(cp, run_cp(from, to));
    }

    std::printf("document.xml of %.0f MiB, in 16 KiB pieces, one entry; cp %.3f s (%.0f MB/s)\n",
                static_cast<double>(size) / (1 << 20), cp, static_cast<double>(size) / cp / 1e6);
    for (const int level : {1, 6}) {
        double best = 1e9;
        std::uint64_t package_bytes = 0;
        for (int i = 0; i < 3; ++i)
            best = std::min(best, package_seconds(xml, level, package_bytes));
        std::printf(
            "deflate level %d: %.3f s, %.0f MB/s of XML, package %.1f%% of the XML, %.1f x cp's "
            "time\n",
            level, best, static_cast<double>(size) / best / 1e6,
            100.0 * static_cast<double>(package_bytes) / static_cast<double>(size), best / cp);
    }
    std::printf("peak memory %.1f MiB (the XML itself held in memory: %.1f MiB)\n", max_rss_mib(),
                static_cast<double>(size) / (1 << 20));
    if (own) std::filesystem::remove_all(dir);
    return 0;
}
