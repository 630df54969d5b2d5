// ConversionRig: real file slots over the in-memory disk, with the input
// slot open on a file of given bytes and the output slot on a new file, for
// tests of the two conversions. output() closes the slots and gives the
// bytes written, after checking that the file ends as every output file
// must: one 26, then bytes 0 up to a whole record.
#pragma once

#include <string>
#include <string_view>

#include "convert/conversions.h"
#include "platform/fake/fake_disk.h"
#include "platform/fake/fake_printer.h"
#include "runtime/file_slots.h"

namespace korvane {

// Bytes from decimal codes and text runs: bytes({32, 32}) + "The ".
std::string bytes(std::initializer_list<int> codes);

struct ConversionRig {
    // `memory_blocks`: see FakeDisk::hold_blocks_of.
    explicit ConversionRig(std::string_view input, std::size_t memory_blocks = 0);

    // Closes all slots; the output file's data before its end-of-text byte.
    std::string output();

    // Runs a conversion over the input, counting the lines reported.
    std::string dos_to_wordstar();
    std::string wordstar_to_ventura(EnhancementTable& toggles,
                                    std::size_t line_memory = ventura_line_memory,
                                    VectorSteps steps = VectorSteps::widest);

    FakeDisk disk;
    FakePrinterPort printers;
    FileSlots slots{disk, printers, nullptr};
    ConstantStrings constants = build_constant_strings();
    DotCommandTable dot_commands = load_dot_commands();
    int lines_reported = 0;
};

}  // namespace korvane
