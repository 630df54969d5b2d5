// Any WordStar bytes through the WordStar-to-Ventura conversion on real
// file slots over the in-memory disk, against a second, plainly written
// conversion of the whole input. The first input byte chooses the toggle
// states the run starts with (bits 0-4, rows 1-5) and how much of a line
// the converter may hold in memory (bits 5-7), so that long lines go
// through in pieces; the rest is the file. Output files, progress marks and
// the toggle states left behind must all be equal, for the plain filter and
// for every kind of vector steps the processor has.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversions.h"
#include "fuzz/fuzz_support.h"
#include "platform/fake/fake_disk.h"
#include "platform/fake/fake_printer.h"
#include "runtime/error.h"
#include "shell/conversion_slots.h"
#include "tests/support/batch_records.h"

using namespace korvane;

namespace {

constexpr char soft_hyphen = 31;

struct Row {
    int code;
    std::string_view opening;
    std::string_view closing;
    bool on;
};

using Rows = std::array<Row, 5>;

Rows starting_rows(std::uint8_t toggles) {
    Rows rows{{
        {24, "<X>", "<D>", false},
        {2, "<B>", "<D>", false},
        {25, "<MI>", "<D>", false},
        {14, "<169>", "<170>", false},
        {19, "<U>", "<D>", false},
    }};
    for (int i = 0; i < 5; ++i) rows[i].on = (toggles >> i & 1) != 0;
    return rows;
}

bool is_dot_command(char second, char third) {
    static constexpr std::string_view table[45] = {
        "bp", "uj", "po", "cw", "ig", "cp", "fo", "fm", "he", "hm", "lh", "mb", "mt", "pa", "op",
        "pn", "pc", "sr", "pl", "h1", "h2", "h3", "rm", "rr", "tc", "ul", "fi", "pf", "pg", "pm",
        "ps", "cs", "dm", "aw", "lm", "ls", "bn", "f0", "f1", "f2", "f3", "xe", "xq", "xr", "xw"};
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const char code[2] = {lower(second), lower(third)};
    bool found = false;
    for (const std::string_view entry : table)
        if (entry == std::string_view(code, 2)) found = true;
    return found;
}

struct Expected {
    std::string output;
    int marks = 0;
};

// The line-finishing routine: soft hyphens, the dot-command test, the write.
void finish(std::string line, Expected& e) {
    for (;;) {
        const std::size_t found = line.find(soft_hyphen);
        const std::size_t p = found == std::string::npos ? 0 : found + 1;  // counting from 1
        const std::size_t length = line.size();
        if (p == 0 || p + 1 >= length) break;
        line = line.substr(0, p - 1) + line.substr(p);
    }
    if (!line.empty() && line.back() == soft_hyphen) line.back() = '-';
    // A line of one or two bytes has no command letters to match.
    if (line.size() >= 3 && line[0] == '.' && is_dot_command(line[1], line[2])) return;
    e.output += line + "\r\n";
    ++e.marks;
}

Expected reference(std::string_view file, Rows& rows) {
    fuzz::TextReader in(file);
    Expected e;
    for (;;) {
        std::string line;
        bool at_line_start = true;
        for (;;) {
            if (in.at_end()) {
                e.output += line + "\r\n";
                return e;
            }
            int c = static_cast<unsigned char>(in.byte());
            if (c == 9 || c == 137) c = 32;  // a tab is a space
            if (c == 160) continue;
            if (c == 32 && at_line_start) continue;
            at_line_start = false;
            if (c == 34 || c == 162) c = 14;
            if (c > 30 && c < 128) {
                line += static_cast<char>(c);
                continue;
            }
            if (c > 127) c -= 128;
            if (c > 31) {
                line += static_cast<char>(c);
                continue;
            }
            if (c == 13) {
                finish(line, e);
                // Only a line feed goes with the line end.
                if (!in.at_end() && (in.next() == 10 || in.next() == char(138))) in.byte();
                break;
            }
            for (Row& row : rows) {
                if (row.code != c) continue;
                line += row.on ? row.closing : row.opening;
                row.on = !row.on;
            }
        }
    }
}

constexpr std::size_t line_memories[8] = {ventura_line_memory, 8, 9, 10, 13, 16, 31, 64};

// What one conversion left behind.
struct Result {
    std::string file;
    int marks = 0;
    std::array<std::int16_t, 5> states{};
};

// Over the file slots (the interactive program's way), or, with `piece`,
// the batch tool's way: the file read in pieces of that size.
Result convert(std::string_view file, std::uint8_t mode, std::size_t line_memory, VectorSteps steps,
               std::size_t piece, const std::string& context) {
    FakeDisk disk;
    FakePrinterPort printers;
    EnhancementTable toggles = load_enhancements();
    for (int i = 0; i < 5; ++i) toggles.rows[i].toggle_state = (mode >> i & 1) ? -1 : 0;
    Result r;
    auto run = [&](InputCursor& in, TextSink& out) {
        wordstar_to_ventura(
            in, out, build_constant_strings(), load_dot_commands(), toggles, [&r] { ++r.marks; },
            line_memory, steps);
    };
    try {
        if (piece != 0) {
            r.file = through_batch(file, piece, batch::SourceInput::piece, run);
        } else {
            FileSlots slots(disk, printers, nullptr);
            disk.add_file("IN.WS", file);
            slots.open_input(input_slot, "IN.WS");
            slots.open_output(output_slot, "OUT.TXT");
            SlotInput in(slots);
            SlotOutput out(slots);
            run(in, out);
            slots.close_all();
            r.file = disk.bytes("OUT.TXT").value_or("(no file)");
        }
    } catch (const Error& e) {
        fuzz::fail("the conversion raised an error" + context,
                   "error " + std::to_string(e.number()) + " in statement " +
                       std::to_string(e.statement_number()));
    }
    for (int i = 0; i < 5; ++i) r.states[i] = toggles.rows[i].toggle_state;
    return r;
}

void check_same(const Result& actual, const Result& expected, const std::string& context) {
    fuzz::check_bytes(actual.file, expected.file, "WordStar-to-Ventura output file" + context);
    if (actual.marks != expected.marks)
        fuzz::fail("progress marks differ" + context, "expected " + std::to_string(expected.marks) +
                                                          ", actual " +
                                                          std::to_string(actual.marks));
    for (int i = 0; i < 5; ++i)
        if (actual.states[i] != expected.states[i])
            fuzz::fail("toggle state left behind differs" + context,
                       "row " + std::to_string(i + 1) + ": expected " +
                           std::to_string(expected.states[i]) + ", actual " +
                           std::to_string(actual.states[i]));
}

}  // namespace

// The plain filter against the reference here, then every kind of vector
// steps against the plain filter.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t line_memory = line_memories[mode >> 5];
    const std::string memory = " (line memory " + std::to_string(line_memory) + ", ";

    Rows rows = starting_rows(mode);
    const Expected expected = reference(file, rows);
    Result reference_result{fuzz::closed_output(expected.output), expected.marks, {}};
    for (int i = 0; i < 5; ++i) reference_result.states[i] = rows[i].on ? -1 : 0;

    const std::string plain_context = memory + "the plain filter)";
    const Result plain = convert(file, mode, line_memory, VectorSteps::none, 0, plain_context);
    check_same(plain, reference_result, plain_context);
    // The vector steps see the input slot's records one at a time, and the
    // batch tool's blocks in pieces of a size that the file's length picks.
    const std::size_t piece = 1 + file.size() % 300;
    for (const VectorSteps steps : vector_steps_here()) {
        const std::string context =
            memory + vector_steps_name(steps) + ", batch pieces of " + std::to_string(piece) + ")";
        check_same(convert(file, mode, line_memory, steps, 0, context), plain, context);
        check_same(convert(file, mode, line_memory, steps, piece, context), plain, context);
    }
    return 0;
}
