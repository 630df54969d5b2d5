// ConversionRig: real file slots over the in-memory disk, with the input
// slot open on a file of given bytes and the output slot on a new file, for
// tests of the two conversions. output() closes the slots and gives the
// bytes written, after checking that the file ends as every output file
// must: one 26, then bytes 0 up to a whole record. PieceInput: a cursor
// that shows a text in pieces of a chosen size.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversions.h"
#include "platform/fake/fake_disk.h"
#include "platform/fake/fake_printer.h"
#include "runtime/file_slots.h"
#include "shell/conversion_slots.h"

namespace korvane {

// Bytes from decimal codes and text runs: bytes({32, 32}) + "The ".
std::string bytes(std::initializer_list<int> codes);

// `text` in pieces of `piece` bytes (the last one shorter), each with the
// bytes 26 behind it that a cursor promises.
class PieceInput final : public InputCursor {
public:
    PieceInput(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {}

private:
    bool show_more() override;

    std::string text_;
    std::size_t piece_;
    std::size_t shown_ = 0;
    std::vector<std::uint8_t> bytes_;
};

struct ConversionRig {
    // `piece`: 0 reads the input slot (the interactive way); else the
    // input file's bytes as the slot reads them (its last record completed
    // with bytes 0) are shown in pieces of that size.
    explicit ConversionRig(std::string_view input, std::size_t piece = 0);

    // Closes all slots; the output file's data before its end-of-text byte.
    std::string output();
    // Closes all slots; the output file's bytes.
    std::string whole_file();

    // Runs a conversion over the input, counting the lines reported.
    std::string dos_to_wordstar();
    std::string wordstar_to_ventura(EnhancementTable& toggles,
                                    std::size_t line_memory = ventura_line_memory,
                                    VectorSteps steps = VectorSteps::widest);

    FakeDisk disk;
    FakePrinterPort printers;
    FileSlots slots{disk, printers, nullptr};
    std::unique_ptr<InputCursor> input;
    SlotOutput sink{slots};
    ConstantStrings constants = build_constant_strings();
    DotCommandTable dot_commands = load_dot_commands();
    int lines_reported = 0;
};

}  // namespace korvane
