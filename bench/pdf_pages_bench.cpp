// pdf_pages_bench: the PDF writer of the printed pages, drawing N pages of
// 66 lines (a top margin, 54 lines of prose at the page offset with some
// words bold, underlined or italic, a footer with the page number) into a
// sink that only counts, beside cp of a file of the pages' text in the
// same run.
//
//   pdf_pages_bench [pages [directory]]
//
// pages defaults to 2000; directory (for cp's file) defaults to a fresh
// one under $TMPDIR or /tmp, removed afterwards. Prints pages per second,
// the text's and the PDF's bytes per second, the time as a multiple of
// cp's, and the peak memory (which stays the same whatever the number of
// pages: run it with 200 and with 20000 to see).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "convert/document/pdf_pages.h"

namespace {

using namespace korvane::bench;
using korvane::PrintedLine;
using korvane::PrintedPage;
using korvane::PrintedRun;
using korvane::Style;

constexpr std::string_view words[] = {
    "the",      "of",       "and",     "to",      "a",        "in",        "is",
    "that",     "for",      "it",      "as",      "was",      "with",      "be",
    "printer",  "document", "page",    "editor",  "keyboard", "screen",    "disk",
    "file",     "memory",   "report",  "results", "analysis", "measured",  "signal",
    "software", "designed", "section", "chapter", "however",  "operation",
};

class CountingSink final : public korvane::ByteSink {
public:
    void write(std::string_view bytes) override { count += bytes.size(); }
    std::uint64_t count = 0;
};

// Page `n`, the same on every run; its text (lines and line ends) added
// to `text_bytes`.
PrintedPage make_page(int n, std::uint64_t& state, std::uint64_t& text_bytes) {
    const auto next = [&](std::uint64_t k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % k;
    };
    PrintedPage page;
    page.number = n;
    page.lines.resize(66);
    for (std::size_t l = 3; l < 57; ++l) {
        std::vector<PrintedRun>& runs = page.lines[l].runs;
        runs.push_back({"        ", 0});
        std::size_t column = 8;
        while (column < 70) {
            const std::string_view word = words[next(std::size(words))];
            const std::uint64_t pick = next(12);
            const std::uint8_t styles = pick == 0   ? korvane::style_bit(Style::bold)
                                        : pick == 1 ? korvane::style_bit(Style::underline)
                                        : pick == 2 ? korvane::style_bit(Style::italic)
                                                    : 0;
            if (styles != runs.back().styles) runs.push_back({"", styles});
            runs.back().text.append(word);
            runs.push_back({" ", 0});
            column += word.size() + 1;
        }
        text_bytes += column + 1;
    }
    page.lines[62].runs.push_back({std::string(38, ' ') + "- " + std::to_string(n) + " -", 0});
    text_bytes += 66 + page.lines[62].runs.back().text.size();
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (pages < 1) {
        std::fprintf(stderr, "usage: pdf_pages_bench [pages [directory]]\n");
        return 2;
    }
    bool own = false;
    const std::string dir = scratch_directory(argc, argv, "pdf-pages-bench", own);

    std::uint64_t state = 1987;
    std::uint64_t text_bytes = 0;
    CountingSink sink;
    const auto start = Clock::now();
    {
        const std::unique_ptr<korvane::PrintedPages> pdf =
            korvane::make_pdf_pages(sink, {korvane::Paper::letter, "BENCH.WS"});
        for (int n = 1; n <= pages; ++n) pdf->page(make_page(n, state, text_bytes));
        pdf->finish();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // cp of as many bytes as the pages' text.
    const std::string from = dir + "/text";
    const std::string to = dir + "/copy";
    {
        const int fd = ::open(from.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) fail("open " + from);
        const std::string block(1 << 20, 'x');
        for (std::uint64_t left = text_bytes; left > 0;) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) fail("write " + from);
            left -= n;
        }
        ::close(fd);
    }
    const double cp_seconds = run_cp(from, to);
    std::filesystem::remove(from);
    std::filesystem::remove(to);
    if (own) std::filesystem::remove(dir);

    std::printf("pdf pages: %d pages of 66 lines in %.3f s: %.0f pages/s\n", pages, seconds,
                pages / seconds);
    std::printf("  text %.1f MiB at %.2f MiB/s, PDF %.1f MiB at %.2f MiB/s\n",
                static_cast<double>(text_bytes) / (1 << 20),
                static_cast<double>(text_bytes) / (1 << 20) / seconds,
                static_cast<double>(sink.count) / (1 << 20),
                static_cast<double>(sink.count) / (1 << 20) / seconds);
    std::printf("  cp of the text: %.3f s; the PDF at %.4f x cp\n", cp_seconds,
                cp_seconds / seconds);
    std::printf("  peak memory %.1f MiB\n", max_rss_mib());
    return 0;
}
