#include "tests/support/conversion_rig.h"

#include <gtest/gtest.h>

namespace korvane {

std::string bytes(std::initializer_list<int> codes) {
    std::string out;
    for (int code : codes) out.push_back(static_cast<char>(code));
    return out;
}

bool PieceInput::show_more() {
    if (shown_ >= text_.size()) {
        show(nullptr, nullptr);
        return true;
    }
    const std::size_t count = std::min(piece_, text_.size() - shown_);
    bytes_.assign(text_.begin() + static_cast<std::ptrdiff_t>(shown_),
                  text_.begin() + static_cast<std::ptrdiff_t>(shown_ + count));
    bytes_.resize(count + readable_behind, end_of_text);
    shown_ += count;
    show(bytes_.data(), bytes_.data() + count);
    return bytes_[0] == end_of_text;
}

ConversionRig::ConversionRig(std::string_view text, std::size_t piece) {
    disk.add_file("IN.TXT", text);
    slots.open_input(input_slot, "IN.TXT");
    slots.open_output(output_slot, "OUT.TXT");
    if (piece == 0) {
        input = std::make_unique<SlotInput>(slots);
    } else {
        std::string records(text);
        records.append(last_record_filler(text.size()), '\0');
        input = std::make_unique<PieceInput>(records, piece);
    }
}

std::string ConversionRig::whole_file() {
    slots.close_all();
    return disk.bytes("OUT.TXT").value_or("");
}

std::string ConversionRig::output() {
    std::string file = whole_file();
    const std::size_t end = file.find(char(26));
    EXPECT_NE(end, std::string::npos);
    if (end == std::string::npos) return file;
    EXPECT_EQ(file.size(), (end / record_size + 1) * record_size);
    EXPECT_EQ(file.find_first_not_of('\0', end + 1), std::string::npos);
    return file.substr(0, end);
}

std::string ConversionRig::dos_to_wordstar() {
    korvane::dos_to_wordstar(*input, sink, constants, [this] { ++lines_reported; });
    return output();
}

std::string ConversionRig::wordstar_to_ventura(EnhancementTable& toggles, std::size_t line_memory,
                                               VectorSteps steps) {
    korvane::wordstar_to_ventura(
        *input, sink, constants, dot_commands, toggles, [this] { ++lines_reported; }, line_memory,
        steps);
    return output();
}

}  // namespace korvane
