#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_disk.h"
#include "platform/fake/fake_printer.h"
#include "runtime/file_slots.h"

namespace korvane {
namespace {

// What a converter reading byte after byte gets from an input slot: the
// bytes of every pair of end test and one-byte read, until the end test is
// true. Through unread_text, runs of them are taken at once.
std::string pairs_one_by_one(FileSlots& slots) {
    std::string got;
    while (!slots.end_test(1)) got.push_back(static_cast<char>(slots.read_one_byte(1)));
    return got;
}

std::string pairs_in_runs(FileSlots& slots, std::size_t most) {
    std::string got;
    while (!slots.end_test(1)) {
        const auto text = slots.unread_text(1);
        EXPECT_FALSE(text.empty());
        const std::size_t n = std::min(most, text.size());
        got.append(reinterpret_cast<const char*>(text.data()), n);
        slots.take_unread(1, n);
    }
    return got;
}

TEST(FileSlotsUnreadText, GivesWhatTheEndTestsAndByteReadsGive) {
    const std::string inputs[] = {
        "",
        "ab",
        std::string(128, 'x'),
        std::string(300, 'y') + "z",
        std::string(130, 'a') + char(26) + "never",
        std::string(127, 'b') + char(26),
        std::string(5, 'c') + char(13) + char(10) + std::string(200, char(0)),
    };
    for (const std::string& input : inputs) {
        for (std::size_t most : {std::size_t{1}, std::size_t{7}, std::size_t{128}}) {
            SCOPED_TRACE(input.size());
            FakeDisk disk;
            FakePrinterPort printers;
            disk.add_file("A.TXT", input);
            disk.add_file("B.TXT", input);
            FileSlots one(disk, printers, nullptr);
            FileSlots runs(disk, printers, nullptr);
            one.open_input(1, "A.TXT");
            runs.open_input(1, "B.TXT");
            EXPECT_EQ(pairs_in_runs(runs, most), pairs_one_by_one(one));
            EXPECT_EQ(runs.read_one_byte(1), 26);
        }
    }
}

TEST(FileSlotsUnreadText, NothingOnOtherSlots) {
    FakeDisk disk;
    FakePrinterPort printers;
    FileSlots slots(disk, printers, nullptr);
    disk.add_file("A.TXT", "abc");
    EXPECT_TRUE(slots.unread_text(1).empty());
    slots.open_output(2, "OUT.TXT");
    EXPECT_TRUE(slots.unread_text(2).empty());
    slots.open_input(1, "A.TXT");
    EXPECT_EQ(slots.unread_text(1).size(), 128u);  // the record, completed with bytes 0
    EXPECT_THROW(slots.take_unread(1, 129), std::logic_error);
}

}  // namespace
}  // namespace korvane
