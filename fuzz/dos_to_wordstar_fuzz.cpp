// Any file bytes through the DOS-to-WordStar conversion on real file slots
// over the in-memory disk (the interactive program's way) and through the
// batch tool's cursor and sink, against a second, plainly written
// conversion of the whole input: the output files must be equal byte for
// byte (the closing 26 and the 0 filler included), and so must the
// progress marks.
#include <string>
#include <string_view>

#include "convert/conversions.h"
#include "fuzz/fuzz_support.h"
#include "platform/fake/fake_disk.h"
#include "platform/fake/fake_printer.h"
#include "runtime/error.h"
#include "shell/conversion_slots.h"
#include "tests/support/batch_records.h"

using namespace korvane;

namespace {

struct Expected {
    std::string output;
    int marks = 0;
};

bool starts_paragraph(const std::string& line) {
    return line.empty() || (line.size() >= 2 && line[0] == 32 && line[1] == 32) || line[0] == 9;
}

Expected reference(std::string_view file) {
    const std::string hard = "\r\n";
    const std::string soft = "\x8d\n";
    fuzz::TextReader in(file);
    Expected e;
    if (in.at_end()) return e;
    std::string current = *in.line();
    while (!in.at_end()) {
        const std::string next = *in.line();
        if (starts_paragraph(next)) {
            e.output += current + hard;
            ++e.marks;
        } else {
            e.output += current + soft;
        }
        current = next;
    }
    e.output += current + hard;
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const Expected expected = reference(file);

    FakeDisk disk;
    FakePrinterPort printers;
    int marks = 0;
    int batch_marks = 0;
    std::string batch_file;
    try {
        FileSlots slots(disk, printers, nullptr);
        disk.add_file("IN.TXT", file);
        slots.open_input(input_slot, "IN.TXT");
        slots.open_output(output_slot, "OUT.WS");
        SlotInput in(slots);
        SlotOutput out(slots);
        dos_to_wordstar(in, out, build_constant_strings(), [&marks] { ++marks; });
        slots.close_all();
        // Pieces of a size that the file's length picks.
        batch_file = through_batch(file, 1 + size % 300, 4096, [&](InputCursor& i, TextSink& o) {
            dos_to_wordstar(i, o, build_constant_strings(), [&batch_marks] { ++batch_marks; });
        });
    } catch (const Error& e) {
        fuzz::fail("the conversion raised an error", "error " + std::to_string(e.number()) +
                                                         " in statement " +
                                                         std::to_string(e.statement_number()));
    }
    const std::string expected_file = fuzz::closed_output(expected.output);
    fuzz::check_bytes(disk.bytes("OUT.WS").value_or("(no file)"), expected_file,
                      "DOS-to-WordStar output file");
    fuzz::check_bytes(batch_file, expected_file, "DOS-to-WordStar output file, batch way");
    for (const int m : {marks, batch_marks}) {
        if (m != expected.marks)
            fuzz::fail("progress marks differ", "expected " + std::to_string(expected.marks) +
                                                    ", actual " + std::to_string(m));
    }
    return 0;
}
