// The interactive program's side of the two record conversions: the input
// cursor over the input slot and the sink into the output slot, so that
// every end test, read and write is the file slots' own (the same records,
// devices and errors as statements of the program).
#pragma once

#include <optional>
#include <string_view>

#include "convert/conversion_io.h"
#include "runtime/file_slots.h"

namespace korvane {

// The slots of a conversion; the file-name dialogue opens them.
inline constexpr int input_slot = 1;
inline constexpr int output_slot = 2;

// The unread rest of the slot's record, a record at a time. The slot
// learns what was taken before its next end test.
class SlotInput final : public InputCursor {
public:
    static_assert(readable_behind <= RecordCursor::readable_behind);

    explicit SlotInput(FileSlots& slots, int slot = input_slot) : slots_(slots), slot_(slot) {}

private:
    bool show_more() override {
        if (!held_.empty()) held_.take_to(held_.end());
        held_ = RecordCursor{};
        show(nullptr, nullptr);
        const bool ended = slots_.end_test(slot_);
        held_ = slots_.cursor(slot_);
        show(held_.begin(), held_.end());
        return ended;
    }

    FileSlots& slots_;
    int slot_;
    RecordCursor held_;
};

class SlotOutput final : public TextSink {
public:
    explicit SlotOutput(FileSlots& slots, int slot = output_slot) : slots_(slots), slot_(slot) {}

    void write(std::string_view text) override { slots_.write_text(slot_, text); }
    void write_line(std::string_view text) override { slots_.write_line(slot_, text); }
    std::optional<unsigned> device_column() const override { return slots_.line_column(slot_); }

private:
    FileSlots& slots_;
    int slot_;
};

}  // namespace korvane
