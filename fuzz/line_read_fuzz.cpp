// Any file bytes on the in-memory disk, read through an input slot three
// ways: end test and line read to the end; end test and one-byte reads to
// the end; and a mix of end tests, line reads, byte reads of several counts
// and reads past the end. Every step must deliver what a plain reader of
// the whole byte string delivers.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/fake/fake_disk.h"
#include "platform/fake/fake_printer.h"
#include "runtime/error.h"
#include "runtime/file_slots.h"

using namespace korvane;

namespace {

constexpr int slot = 1;

struct Reading {
    FakeDisk disk;
    FakePrinterPort printers;
    FileSlots slots{disk, printers, nullptr};

    explicit Reading(std::string_view file) {
        disk.add_file("IN.TXT", file);
        slots.open_input(slot, "in.txt");
    }
};

// The byte values that the text before the first 26 holds.
std::array<bool, 256> values_in(std::string_view text) {
    std::array<bool, 256> present{};
    for (const char c : text) present[static_cast<unsigned char>(c)] = true;
    return present;
}

void check_line(const std::string& line, const std::array<bool, 256>& present) {
    fuzz::check(line.size() <= fuzz::line_limit, "a line of more than 255 bytes");
    fuzz::check(line.find('\0') == std::string::npos, "a byte 0 in a line");
    for (const char c : line)
        fuzz::check(present[static_cast<unsigned char>(c)],
                    "a line byte that the text before the first 26 does not hold");
}

void lines_to_end(std::string_view file) {
    Reading r(file);
    fuzz::TextReader expected(file);
    const std::array<bool, 256> present = values_in(expected.text());
    std::string line;
    std::size_t delivered = 0;
    while (!r.slots.end_test(slot)) {
        fuzz::check(!expected.at_end(), "the end test is false after the end of the text");
        r.slots.line_read(slot, line);
        const std::optional<std::string> want = expected.line();
        fuzz::check_bytes(line, want.value_or(""), "line read");
        check_line(line, present);
        delivered += line.size();
        fuzz::check(delivered <= expected.text().size(),
                    "more bytes delivered than the text holds");
    }
    fuzz::check(expected.at_end(), "the end test is true before the end of the text");
    try {
        r.slots.line_read(slot, line);
        fuzz::fail("a line read after the end raised nothing");
    } catch (const Error& e) {
        fuzz::check(e.number() == error::input_past_end, "a line read after the end is not 62");
    }
    r.slots.close_all();
    fuzz::check(r.disk.open_handles() == 0, "a platform file left open");
}

void bytes_to_end(std::string_view file) {
    Reading r(file);
    const std::string text = fuzz::file_text(file);
    std::string read;
    while (!r.slots.end_test(slot)) {
        fuzz::check(read.size() < text.size(), "the end test is false after the end of the text");
        read += static_cast<char>(r.slots.read_one_byte(slot));
    }
    fuzz::check_bytes(read, text, "one-byte reads to the end test");
    for (int i = 0; i < 3; ++i)
        fuzz::check(r.slots.read_one_byte(slot) == end_of_text,
                    "a byte read past the end is not 26");
}

void mixed(std::string_view file) {
    Reading r(file);
    fuzz::TextReader expected(file);
    // The order of operations follows the file's own bytes.
    std::uint32_t state = static_cast<std::uint32_t>(file.size()) * 2654435761u + 1;
    for (const char c : file.substr(0, 64)) state = state * 31 + static_cast<unsigned char>(c);
    const std::size_t steps = file.size() + 20;
    for (std::size_t step = 0; step < steps; ++step) {
        state = state * 1103515245u + 12345u;
        switch ((state >> 16) % 4) {
        case 0:
            if (r.slots.end_test(slot) != expected.at_end()) fuzz::fail("end test differs");
            break;
        case 1: {
            const std::optional<std::string> want = expected.line();
            try {
                const std::string line = r.slots.line_read(slot);
                if (!want) fuzz::fail("a line read at the end raised nothing");
                fuzz::check_bytes(line, *want, "line read between other reads");
            } catch (const Error& e) {
                if (want || e.number() != error::input_past_end)
                    fuzz::fail("line read raised", "error " + std::to_string(e.number()));
            }
            break;
        }
        case 2: {
            const int count = static_cast<int>((state >> 8) % 6);
            std::string want;
            for (int i = 0; i < count; ++i) want += expected.byte();
            fuzz::check_bytes(r.slots.byte_read(count, slot), want,
                              "byte read between other reads");
            break;
        }
        default: {
            const char want = expected.byte();
            fuzz::check(r.slots.read_one_byte(slot) == static_cast<std::uint8_t>(want),
                        "one-byte read between other reads");
            break;
        }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    try {
        lines_to_end(file);
        bytes_to_end(file);
        mixed(file);
    } catch (const Error& e) {
        fuzz::fail("reading a disk file raised an error",
                   "error " + std::to_string(e.number()) + " for the file " + fuzz::codes(file));
    }
    return 0;
}
