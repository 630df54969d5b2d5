// The record of a file slot as a converter sees it through its cursor, and
// the sentinel bytes that the fast reads rely on.
#include "runtime/slot_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/fake/fake_disk.h"
#include "platform/fake/fake_printer.h"
#include "runtime/file_slots.h"

namespace korvane {
namespace {

// What a converter reading byte after byte gets from an input slot: the
// bytes of every pair of end test and one-byte read, until the end test is
// true.
std::string pairs_one_by_one(FileSlots& slots) {
    std::string got;
    while (!slots.end_test(1)) got.push_back(static_cast<char>(slots.read_one_byte(1)));
    return got;
}

// The same through the cursor, at most `most` bytes at a time and never a
// 26; the bytes behind the record must be 26s that may be read.
std::string pairs_in_runs(FileSlots& slots, std::size_t most) {
    std::string got;
    while (!slots.end_test(1)) {
        EXPECT_TRUE(slots.find(1)->record.sentinel_holds());
        RecordCursor rest = slots.cursor(1);
        EXPECT_FALSE(rest.empty());
        for (std::size_t i = 0; i < RecordCursor::readable_behind; ++i) {
            EXPECT_EQ(rest.end()[i], 26) << "byte " << i << " behind the record";
        }
        const std::uint8_t* text_end = std::find(rest.begin(), rest.end(), std::uint8_t{26});
        const std::size_t n = std::min<std::size_t>(most, text_end - rest.begin());
        got.append(reinterpret_cast<const char*>(rest.begin()), n);
        rest.take_to(rest.begin() + n);
    }
    EXPECT_TRUE(slots.find(1)->record.sentinel_holds());
    return got;
}

TEST(RecordCursor, TakingRunsGivesWhatEndTestsAndByteReadsGive) {
    const std::string inputs[] = {
        "",
        "ab",
        std::string(128, 'x'),
        std::string(300, 'y') + "z",
        std::string(130, 'a') + char(26) + "never",
        std::string(127, 'b') + char(26),
        std::string(5, 'c') + char(13) + char(10) + std::string(200, char(0)),
        // Many records, and a 26 in a later one.
        std::string(5000, 'w') + "end",
        std::string(2100, 'q') + char(26) + "x",
    };
    for (const std::string& input : inputs) {
        for (const std::size_t most : {std::size_t{1}, std::size_t{7}, std::size_t{128}}) {
            SCOPED_TRACE(::testing::Message() << input.size() << " bytes, runs of " << most);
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
            EXPECT_TRUE(runs.cursor(1).empty());
        }
    }
}

TEST(RecordCursor, NothingOnOtherSlots) {
    FakeDisk disk;
    FakePrinterPort printers;
    FileSlots slots(disk, printers, nullptr);
    disk.add_file("A.TXT", "abc");
    EXPECT_TRUE(slots.cursor(1).empty());
    EXPECT_TRUE(slots.cursor(0).empty());
    EXPECT_TRUE(slots.cursor(300).empty());
    slots.open_output(2, "OUT.TXT");
    EXPECT_TRUE(slots.cursor(2).empty());
    slots.open_input(1, "A.TXT");
    EXPECT_EQ(slots.cursor(1).size(), 128u);  // the record, completed with bytes 0
}

// The cursor shows the record the open read, then windows of the records
// behind it, each read by the end test that needs it with one block read.
TEST(SlotRecord, ShowsTheOpensRecordThenAWindowPerBlockRead) {
    constexpr std::size_t records = SlotRecord::window_records + 6;
    FakeDisk disk;
    FakePrinterPort printers;
    FileSlots slots(disk, printers, nullptr);
    std::string input;
    for (std::size_t record = 0; record < records; ++record)
        input += std::string(record_size, static_cast<char>('a' + record % 26));
    input += "tail";
    disk.add_file("A.TXT", input);
    slots.open_input(1, "A.TXT");
    std::string got;
    std::vector<std::size_t> cursors;
    while (!slots.end_test(1)) {
        RecordCursor rest = slots.cursor(1);
        cursors.push_back(rest.size());
        got.append(reinterpret_cast<const char*>(rest.begin()), rest.size());
        rest.take_to(rest.end());
    }
    EXPECT_EQ(got, input + std::string(record_size - 4, '\0'));
    // The first record, a full window, and the rest with the short one.
    EXPECT_EQ(cursors,
              (std::vector<std::size_t>{record_size, SlotRecord::window,
                                        (records - SlotRecord::window_records) * record_size}));
    // The whole records, the short one, and the read that finds no record:
    // each record read once, as one record at a time reads them.
    EXPECT_EQ(disk.calls(FakeDisk::Call::read_record), static_cast<int>(records) + 2);
}

// Writes across records leave the byte at no_text 26, and a slot read
// after the output slot is closed finds its sentinels in place.
TEST(SlotRecord, SentinelsHoldOnOutputSlotsAndAfterThem) {
    FakeDisk disk;
    FakePrinterPort printers;
    FileSlots slots(disk, printers, nullptr);
    slots.open_output(2, "OUT.TXT");
    const std::string text(100, 'p');
    for (int i = 0; i < 5; ++i) {
        slots.write_text(2, text);
        ASSERT_TRUE(slots.find(2)->record.sentinel_holds()) << "after write " << i;
    }
    slots.close(2);
    slots.open_input(2, "OUT.TXT");
    EXPECT_TRUE(slots.find(2)->record.sentinel_holds());
    EXPECT_EQ(slots.cursor(2).size(), 128u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(slots.cursor(2).begin()), 100),
              std::string(100, 'p'));
}

}  // namespace
}  // namespace korvane
