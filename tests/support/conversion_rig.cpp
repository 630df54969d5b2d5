#include "tests/support/conversion_rig.h"

#include <gtest/gtest.h>

namespace korvane {

std::string bytes(std::initializer_list<int> codes) {
    std::string out;
    for (int code : codes) out.push_back(static_cast<char>(code));
    return out;
}

ConversionRig::ConversionRig(std::string_view input, std::size_t memory_blocks) {
    disk.hold_blocks_of(memory_blocks);
    disk.add_file("IN.TXT", input);
    slots.open_input(input_slot, "IN.TXT");
    slots.open_output(output_slot, "OUT.TXT");
}

std::string ConversionRig::output() {
    slots.close_all();
    const std::string file = disk.bytes("OUT.TXT").value_or("");
    const std::size_t end = file.find(char(26));
    EXPECT_NE(end, std::string::npos);
    if (end == std::string::npos) return file;
    EXPECT_EQ(file.size(), (end / record_size + 1) * record_size);
    EXPECT_EQ(file.find_first_not_of('\0', end + 1), std::string::npos);
    return file.substr(0, end);
}

std::string ConversionRig::dos_to_wordstar() {
    korvane::dos_to_wordstar(slots, constants, [this] { ++lines_reported; });
    return output();
}

std::string ConversionRig::wordstar_to_ventura(EnhancementTable& toggles, std::size_t line_memory,
                                               VectorSteps steps) {
    korvane::wordstar_to_ventura(
        slots, constants, dot_commands, toggles, [this] { ++lines_reported; }, line_memory, steps);
    return output();
}

}  // namespace korvane
