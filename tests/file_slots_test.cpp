#include "runtime/file_slots.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fake/fake_disk.h"
#include "platform/fake/fake_printer.h"
#include "runtime/error.h"

namespace korvane {
namespace {

using Call = FakeDisk::Call;

class ScreenBytes : public ScreenDevice {
public:
    void write_device_byte(std::uint8_t byte) override { bytes.push_back(static_cast<char>(byte)); }
    int width() const override { return 80; }
    std::string bytes;
};

std::string zeros(std::size_t n) {
    return std::string(n, '\0');
}

int error_of(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Error& e) {
        return e.number();
    }
    return 0;
}

class FileSlotsTest : public ::testing::Test {
protected:
    FileSlotsTest() { printers.install(1); }

    // Every line until the end test is true.
    std::vector<std::string> all_lines(int slot = 1) {
        std::vector<std::string> lines;
        while (!slots.end_test(slot)) lines.push_back(slots.line_read(slot));
        return lines;
    }

    FakeDisk disk;
    FakePrinterPort printers;
    ScreenBytes screen;
    FileSlots slots{disk, printers, &screen};
};

// ---------------------------------------------------------------- input

TEST_F(FileSlotsTest, LineReadsOverRecordsAndEndTest) {
    const std::string x255(255, 'x');
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        // The completed record's bytes 0 make one more, empty, line.
        {"no end byte", "A\r\nB\r\n", {"A", "B", ""}},
        {"end byte after the last line", "A\r\nB\r\n\x1a", {"A", "B"}},
        {"128 bytes ending 13 10", std::string(126, 'q') + "\r\n", {std::string(126, 'q')}},
        {"end byte mid-line",
         "AB\x1a"
         "CD\r\n",
         {"AB"}},
        {"bytes 0 inside a line", std::string("A\0B\r\n\x1a", 6), {"AB"}},
        {"line of 300", std::string(300, 'x') + "\r\n\x1a", {x255, std::string(45, 'x')}},
        {"line of 256", std::string(256, 'x') + "\r\n\x1a", {x255, "x"}},
        {"line of 255 then 13 10", x255 + "\r\n\x1a", {x255, ""}},
        {"10 13 stays inside", "A\n\rB\r\n\x1a", {"A\n\rB"}},
        {"10s without 13", "A\nB\n", {"A\nB\n"}},
        {"10 13 13 ends after the second 13", "A\n\r\rB\x1a", {"A\n\r", "B"}},
        {"10 13 13 10: the 10 goes with the second 13", "A\n\r\r\nB\x1a", {"A\n\r", "B"}},
        {"10 10 13 13: one 13 after the 10s stays", "A\n\n\r\rB\x1a", {"A\n\n\r", "B"}},
        {"10 0 13 13: a 0 is no byte between", std::string("A\n\0\r\rB\x1a", 7), {"A\n\r", "B"}},
        {"13 13 10", "A\r\r\nB\r\n\x1a", {"A", "", "B"}},
        {"lone 13", "A\rB\r\n\x1a", {"A", "B"}},
        {"13 right before the end byte", "A\r\x1a", {"A"}},
        {"13 at the end of a record, 10 in the next",
         std::string(127, 'y') + "\r\nZ\x1a",
         {std::string(127, 'y'), "Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisk d;
        d.add_file("IN.TXT", c.file);
        FileSlots s(d, printers, nullptr);
        s.open_input(1, "IN.TXT");
        std::vector<std::string> lines;
        while (!s.end_test(1)) lines.push_back(s.line_read(1));
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(error_of([&] { s.line_read(1); }), error::input_past_end);
    }
}

TEST_F(FileSlotsTest, EndTestStaysFalseWhileBytesZeroRemain) {
    disk.add_file("IN.TXT", "A\r\nB\r\n");
    slots.open_input(1, "IN.TXT");
    EXPECT_EQ(slots.line_read(1), "A");
    EXPECT_EQ(slots.line_read(1), "B");
    EXPECT_FALSE(slots.end_test(1));
    EXPECT_EQ(slots.line_read(1), "");
    EXPECT_TRUE(slots.end_test(1));
}

TEST_F(FileSlotsTest, ByteReadDeliversTheCompletedRecordThen26) {
    disk.add_file("IN.TXT", "A\r");
    slots.open_input(1, "IN.TXT");
    EXPECT_EQ(slots.byte_read(2, 1), "A\r");
    EXPECT_EQ(slots.byte_read(125, 1), zeros(125));
    EXPECT_FALSE(slots.end_test(1));
    EXPECT_EQ(slots.read_one_byte(1), 0);
    EXPECT_TRUE(slots.end_test(1));
    EXPECT_EQ(slots.byte_read(3, 1), "\x1a\x1a\x1a");
    EXPECT_EQ(slots.read_one_byte(1), 26);
}

TEST_F(FileSlotsTest, ByteReadStopsAtTheFirstEndByte) {
    disk.add_file("IN.TXT",
                  "AB\x1a"
                  "CD");
    slots.open_input(1, "IN.TXT");
    EXPECT_EQ(slots.byte_read(5, 1), "AB\x1a\x1a\x1a");
    EXPECT_TRUE(slots.end_test(1));
}

TEST_F(FileSlotsTest, FilesAroundARecordLength) {
    // bytes on disk -> bytes delivered before the end (the short last
    // record completed with zeros)
    const std::pair<std::size_t, std::size_t> cases[] = {{127, 128}, {128, 128}, {129, 256}};
    for (const auto& [size, delivered] : cases) {
        SCOPED_TRACE(size);
        std::string file;
        for (std::size_t i = 0; i < size; ++i) file.push_back(static_cast<char>('a' + i % 26));
        FakeDisk d;
        d.add_file("IN.TXT", file);
        FileSlots s(d, printers, nullptr);
        s.open_input(1, "IN.TXT");
        std::string got;
        while (!s.end_test(1)) got.push_back(static_cast<char>(s.read_one_byte(1)));
        EXPECT_EQ(got, file + zeros(delivered - size));
    }
}

TEST_F(FileSlotsTest, OpeningForInputReadsTheFirstRecordAtOnce) {
    disk.add_file("IN.TXT", "A");
    slots.open_input(1, "in.txt");
    EXPECT_EQ(disk.calls(Call::read_record), 1);
    EXPECT_EQ(disk.opened(), std::vector<std::string>{"IN      TXT"});
    const FileSlot* s = slots.find(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mode, SlotMode::input);
    EXPECT_EQ(s->drive, 3);  // filled in by the platform
    EXPECT_EQ(s->next_record, 1u);
    EXPECT_EQ(s->record.unread(), 128u);
}

// --------------------------------------------------------------- output

TEST_F(FileSlotsTest, OutputFileSizesAndFiller) {
    struct Case {
        std::size_t written;
        std::string file;
    };
    const std::string a127(127, 'a');
    const std::string a128(128, 'a');
    const std::string a200(200, 'a');
    const Case cases[] = {
        {0, "\x1a" + zeros(127)},
        {127, a127 + "\x1a"},
        {128, a128 + "\x1a" + zeros(127)},
        // The filler is 0 even where the buffer held the record before.
        {200, a200 + "\x1a" + zeros(55)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        FakeDisk d;
        FileSlots s(d, printers, nullptr);
        s.open_output(2, "OUT.TXT");
        s.write_text(2, std::string(c.written, 'a'));
        s.close(2);
        EXPECT_EQ(d.bytes("OUT.TXT"), c.file);
        EXPECT_EQ(d.open_handles(), 0);
    }
}

TEST_F(FileSlotsTest, ARecordGoesOutOnlyWhenThe129thByteArrives) {
    slots.open_output(2, "OUT.TXT");
    EXPECT_EQ(disk.created(), std::vector<std::string>{"OUT     TXT"});
    for (int i = 0; i < 128; ++i) slots.write_text(2, "b");
    EXPECT_TRUE(disk.written().empty());
    slots.write_text(2, "c");
    EXPECT_EQ(disk.written(), (std::vector<FakeDisk::WrittenRecord>{{"OUT     TXT", 0}}));
}

TEST_F(FileSlotsTest, DiskWritesAreUnchanged) {
    const std::string long_text(1000, 'z');
    slots.open_output(2, "OUT.TXT");
    slots.write_line(2, "AB");
    slots.write_text(2, long_text);
    slots.write_text(2, "");
    slots.close(2);
    const std::string data = "AB\r\n" + long_text + "\x1a";
    EXPECT_EQ(disk.bytes("OUT.TXT"), data + zeros(1024 - data.size()));
}

TEST_F(FileSlotsTest, OpeningForOutputReplacesTheFileWhenTheOutputIsClosed) {
    const std::string old(500, 'o');
    disk.add_file("OUT.TXT", old);
    slots.open_output(2, "OUT.TXT");
    EXPECT_EQ(disk.removed(), std::vector<std::string>{"OUT     TXT"});
    EXPECT_EQ(slots.find(2)->drive, 3);  // the current drive
    EXPECT_EQ(slots.find(2)->mode, SlotMode::output);
    slots.write_text(2, "new");
    EXPECT_EQ(disk.bytes("OUT.TXT"), old);
    slots.close(2);
    EXPECT_EQ(disk.bytes("OUT.TXT"), "new\x1a" + zeros(124));
    EXPECT_TRUE(disk.abandoned().empty());
}

// The finish step's close puts an output in the place of the file it
// replaces; every other end of the program leaves that file as it was and
// writes nothing more of the output. A new output is closed each way, as
// far as it was written.
TEST_F(FileSlotsTest, AnOutputReplacesAFileOnlyWhenTheConversionHasEnded) {
    const std::string old = "old text\r\n\x1a" + zeros(117);
    const std::string written = std::string(200, 'w');
    const std::string whole = written + "\x1a" + zeros(55);
    enum class End : std::uint8_t { finished, unfinished, slots_destroyed, full_disk };
    struct Case {
        const char* what;
        bool replacing;
        End end;
        std::string after;                // the file of the output's name
        std::size_t records_written = 0;  // of the output
    };
    const Case cases[] = {
        {"finished, replacing", true, End::finished, whole, 2},
        {"unfinished, replacing", true, End::unfinished, old, 1},
        {"slots destroyed, replacing", true, End::slots_destroyed, old, 1},
        {"full disk, replacing", true, End::full_disk, old, 1},
        {"finished, new", false, End::finished, whole, 2},
        {"unfinished, new", false, End::unfinished, whole, 2},
        {"slots destroyed, new", false, End::slots_destroyed, whole, 2},
        {"full disk, new", false, End::full_disk, written.substr(0, 128), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisk d;
        d.add_file("IN.TXT", "in");
        if (c.replacing) d.add_file("OUT.TXT", old);
        {
            FileSlots s(d, printers, nullptr);
            s.open_input(1, "IN.TXT");
            s.open_output(2, "OUT.TXT");
            if (c.end == End::full_disk) d.disk_full_at_write(2);
            s.write_text(2, written);  // the first record goes out
            switch (c.end) {
            case End::finished: s.close_all(); break;
            case End::unfinished: s.close_all_unfinished(); break;
            case End::slots_destroyed: break;
            case End::full_disk:
                EXPECT_EQ(error_of([&] { s.write_text(2, std::string(60, 'w')); }),
                          error::disk_full);
                s.close_all_unfinished();
                break;
            }
        }
        EXPECT_EQ(d.bytes("OUT.TXT"), c.after);
        EXPECT_EQ(d.written().size(), c.records_written);
        EXPECT_EQ(d.abandoned().size(), c.replacing && c.end != End::finished ? 1U : 0U);
        EXPECT_EQ(d.names(), (std::vector<std::string>{"IN      TXT", "OUT     TXT"}));
        EXPECT_EQ(d.bytes("IN.TXT"), "in");
        EXPECT_EQ(d.open_handles(), 0);
    }
}

// ------------------------------------------------------ opening refused

TEST_F(FileSlotsTest, OutputNamesThatAnOpenSlotHolds) {
    disk.add_file("IN.TXT", "A\r\nB\r\n");
    disk.add_link("IN.TXT", "LINK.TXT");
    const char* names[] = {"IN.TXT", "C:IN.TXT", "in.txt", "LINK.TXT"};
    slots.open_input(1, "IN.TXT");
    EXPECT_EQ(slots.line_read(1), "A");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error_of([&] { slots.open_output(2, name); }), error::file_already_open);
        EXPECT_FALSE(slots.is_open(2));
    }
    EXPECT_TRUE(disk.removed().empty());
    EXPECT_TRUE(disk.created().empty());
    EXPECT_EQ(slots.line_read(1), "B");
}

TEST_F(FileSlotsTest, OpeningRefusals) {
    disk.add_file("IN.TXT", "x");
    slots.open_input(1, "IN.TXT");
    printers.install(2, false);
    struct Case {
        bool output;
        int slot;
        const char* name;
        int error;
    };
    const Case cases[] = {
        {false, 1, "IN.TXT", error::file_already_open},
        {true, 1, "OTHER.TXT", error::file_already_open},
        {false, 0, "IN.TXT", error::bad_file_number},
        {false, 128, "IN.TXT", error::bad_file_number},
        {true, 128, "A.B.C", error::bad_file_number},  // the name is looked at first
        {false, 2, "NONE.TXT", error::file_not_found},
        {false, 2, "B:IN.TXT", error::disk_not_ready},
        {true, 2, "B:OUT.TXT", error::disk_not_ready},
        {true, 2, "*.TXT", error::bad_file_number},
        {true, 2, "OUT.?", error::bad_file_number},
        {false, 2, "SCRN:", error::bad_file_mode},
        {false, 2, "LPT1:", error::bad_file_mode},
        {true, 2, "KYBD:", error::bad_file_mode},
        {true, 2, "LPT2:", error::device_unavailable},
        {false, 2, "LPT2:", error::device_unavailable},
        {true, 2, "CAS1:", error::device_unavailable},
        {false, 2, "COM1:", error::device_unavailable},
        {true, 2, "com2:", error::device_unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int got = error_of([&] {
            c.output ? slots.open_output(c.slot, c.name) : slots.open_input(c.slot, c.name);
        });
        EXPECT_EQ(got, c.error);
        EXPECT_FALSE(slots.is_open(2));
    }
    EXPECT_TRUE(disk.removed().empty());
    EXPECT_EQ(disk.names(), std::vector<std::string>{"IN      TXT"});
}

TEST_F(FileSlotsTest, CreateRefusedIsTooManyFilesAndTheOldFileStays) {
    disk.add_file("OUT.TXT", "old");
    disk.refuse(Call::create, 1);
    EXPECT_EQ(error_of([&] { slots.open_output(2, "OUT.TXT"); }), error::too_many_files);
    EXPECT_FALSE(slots.is_open(2));
    EXPECT_EQ(disk.bytes("OUT.TXT"), "old");
    slots.open_output(2, "OUT.TXT");  // the failed slot is discarded
    EXPECT_TRUE(slots.is_open(2));
}

TEST_F(FileSlotsTest, WrongDirectionAndClosedSlots) {
    disk.add_file("IN.TXT", "x");
    slots.open_input(1, "IN.TXT");
    slots.open_output(2, "OUT.TXT");
    EXPECT_EQ(error_of([&] { slots.write_text(1, "a"); }), error::bad_file_mode);
    EXPECT_EQ(error_of([&] { slots.write_line(1, "a"); }), error::bad_file_mode);
    EXPECT_EQ(error_of([&] { slots.end_test(2); }), error::bad_file_mode);
    EXPECT_EQ(error_of([&] { slots.line_read(2); }), error::input_past_end);
    EXPECT_EQ(error_of([&] { slots.byte_read(1, 2); }), error::input_past_end);
    EXPECT_EQ(error_of([&] { slots.read_one_byte(2); }), error::input_past_end);
    for (int slot : {0, 3, 127, 128}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(error_of([&] { slots.end_test(slot); }), error::bad_file_number);
        EXPECT_EQ(error_of([&] { slots.line_read(slot); }), error::bad_file_number);
        EXPECT_EQ(error_of([&] { slots.read_one_byte(slot); }), error::bad_file_number);
        EXPECT_EQ(error_of([&] { slots.write_text(slot, "a"); }), error::bad_file_number);
        EXPECT_NO_THROW(slots.close(slot));
    }
    EXPECT_EQ(slots.read_one_byte(1), 'x');
}

TEST_F(FileSlotsTest, CloseAllClosesTheMostRecentFirst) {
    disk.add_file("IN.TXT", "x");
    slots.open_input(1, "IN.TXT");
    slots.open_output(2, "OUT.TXT");
    slots.close_all();
    EXPECT_EQ(disk.closed(), (std::vector<std::string>{"OUT     TXT", "IN      TXT"}));
    EXPECT_FALSE(slots.is_open(1));
    EXPECT_FALSE(slots.is_open(2));
    slots.close(2);
    slots.close_all();
    EXPECT_EQ(disk.closed().size(), 2u);
}

// ------------------------------------------------------------- failures

TEST_F(FileSlotsTest, DiskFullWhileWritingKeepsTheEarlierRecords) {
    disk.disk_full_at_write(2);
    slots.open_output(2, "OUT.TXT");
    EXPECT_EQ(error_of([&] { slots.write_text(2, std::string(300, 'w')); }), error::disk_full);
    EXPECT_FALSE(slots.is_open(2));
    EXPECT_EQ(disk.open_handles(), 0);
    EXPECT_EQ(disk.bytes("OUT.TXT"), std::string(128, 'w'));
    slots.close(2);
    slots.close_all();
    EXPECT_EQ(disk.written().size(), 1u);
    EXPECT_EQ(error_of([&] { slots.write_text(2, "a"); }), error::bad_file_number);
}

TEST_F(FileSlotsTest, DiskFullAtTheCloseLosesTheEndByte) {
    disk.set_capacity(256);
    slots.open_output(2, "OUT.TXT");
    slots.write_text(2, std::string(256, 'w'));
    EXPECT_EQ(error_of([&] { slots.close(2); }), error::disk_full);
    EXPECT_FALSE(slots.is_open(2));
    EXPECT_EQ(disk.open_handles(), 0);
    EXPECT_EQ(disk.bytes("OUT.TXT"), std::string(256, 'w'));
}

TEST_F(FileSlotsTest, AFaultInARecordWriteLosesThatRecordOnly) {
    for (int number : {70, 71, 72}) {
        SCOPED_TRACE(number);
        FakeDisk d;
        FileSlots s(d, printers, nullptr);
        s.open_output(2, "OUT.TXT");
        d.fail(Call::write_record, 1, number);
        EXPECT_EQ(error_of([&] { s.write_text(2, std::string(129, 'a')); }), number);
        EXPECT_TRUE(s.is_open(2));
        s.write_text(2, "b");
        s.close(2);
        EXPECT_EQ(d.bytes("OUT.TXT"), "b\x1a" + zeros(126));
    }
}

TEST_F(FileSlotsTest, AFaultInARecordReadIsDoneAgainByTheNextFetch) {
    std::string file(300, 'r');
    file[128] = 'S';
    disk.add_file("IN.TXT", file);
    slots.open_input(1, "IN.TXT");
    EXPECT_EQ(slots.byte_read(128, 1), std::string(128, 'r'));
    disk.fail(Call::read_record, 1, 72);
    EXPECT_EQ(error_of([&] { slots.read_one_byte(1); }), 72);
    EXPECT_TRUE(slots.is_open(1));
    disk.fail(Call::read_record, 1, 71);
    EXPECT_EQ(error_of([&] { slots.end_test(1); }), 71);
    EXPECT_EQ(slots.read_one_byte(1), 'S');
}

TEST_F(FileSlotsTest, AFaultInTheFirstReadLeavesTheSlotOpen) {
    disk.add_file("IN.TXT", "first");
    disk.fail(Call::read_record, 1, 70);
    EXPECT_EQ(error_of([&] { slots.open_input(1, "IN.TXT"); }), 70);
    EXPECT_TRUE(slots.is_open(1));
    EXPECT_EQ(slots.line_read(1), "first");
}

TEST_F(FileSlotsTest, FaultsWhileOpeningForOutput) {
    const Call calls[] = {Call::current_drive, Call::identity, Call::remove, Call::create};
    for (Call call : calls) {
        SCOPED_TRACE(static_cast<int>(call));
        FakeDisk d;
        d.add_file("OUT.TXT", "old");
        FileSlots s(d, printers, nullptr);
        d.fail(call, 1, 72);
        EXPECT_EQ(error_of([&] { s.open_output(2, "OUT.TXT"); }), 72);
        EXPECT_FALSE(s.is_open(2));
        EXPECT_EQ(d.open_handles(), 0);
    }
}

TEST_F(FileSlotsTest, AFaultInThePlatformCloseStillEndsTheSlot) {
    disk.add_file("IN.TXT", "x");
    slots.open_input(1, "IN.TXT");
    slots.open_output(2, "OUT.TXT");
    disk.fail(Call::close, 1, 72);
    EXPECT_EQ(error_of([&] { slots.close_all(); }), 72);
    EXPECT_FALSE(slots.is_open(2));
    EXPECT_FALSE(slots.is_open(1));  // the others are closed all the same
    EXPECT_EQ(disk.bytes("OUT.TXT"), "\x1a" + zeros(127));
    EXPECT_EQ(disk.open_handles(), 0);
}

TEST_F(FileSlotsTest, AFaultInTheLastRecordLeavesTheSlotToCloseAgain) {
    slots.open_output(2, "OUT.TXT");
    slots.write_text(2, "abc");
    disk.fail(Call::write_record, 1, 70);
    EXPECT_EQ(error_of([&] { slots.close(2); }), 70);
    EXPECT_TRUE(slots.is_open(2));
    slots.close_all();
    EXPECT_EQ(disk.bytes("OUT.TXT"), "\x1a" + zeros(127));
}

// -------------------------------------------------------------- devices

TEST_F(FileSlotsTest, TheKeyboardDeviceHasNoText) {
    slots.open_input(1, "kybd:");
    EXPECT_EQ(error_of([&] { slots.end_test(1); }), error::illegal_function_call);
    EXPECT_EQ(error_of([&] { slots.line_read(1); }), error::input_past_end);
    EXPECT_EQ(slots.read_one_byte(1), 26);
    EXPECT_EQ(error_of([&] { slots.write_text(1, "a"); }), error::bad_file_mode);
    slots.close(1);
    EXPECT_FALSE(slots.is_open(1));
}

TEST_F(FileSlotsTest, ScreenDeviceBytesAndWidthRule) {
    slots.open_output(2, "SCRN:");
    EXPECT_EQ(error_of([&] { slots.end_test(2); }), error::illegal_function_call);
    slots.write_line(2, "AB");
    slots.write_text(2, std::string(70, 'c'));
    slots.write_text(2, std::string(10, 'd'));  // fits exactly
    slots.write_text(2, "e");                   // does not: a line end first
    slots.write_text(2, std::string("\t\x07", 2));
    slots.write_text(2, std::string(300, 'f'));  // 256 or longer: a line end first
    slots.close(2);
    EXPECT_EQ(screen.bytes, "AB\r" + std::string(70, 'c') + std::string(10, 'd') + "\re\t\x07\r" +
                                std::string(300, 'f'));
    EXPECT_TRUE(disk.names().empty());
}

TEST_F(FileSlotsTest, NoScreenNoScreenDevice) {
    FileSlots s(disk, printers, nullptr);
    EXPECT_EQ(error_of([&] { s.open_output(2, "SCRN:"); }), error::device_unavailable);
}

TEST_F(FileSlotsTest, PrinterLineEnds) {
    slots.open_output(2, "lpt1:");
    slots.write_line(2, "AB");
    slots.write_text(2, std::string(85, 'p'));
    slots.write_text(2, "q");  // width rule: the slot's column is 85
    slots.close(2);
    EXPECT_EQ(printers.printed(1),
              "AB\r\n" + std::string(80, 'p') + "\r\n" + std::string(5, 'p') + "\r\nq");
}

TEST_F(FileSlotsTest, PrinterStatuses) {
    struct Case {
        std::uint8_t status;
        int error;
    };
    const Case cases[] = {
        {PrinterPort::out_of_paper | PrinterPort::io_error, error::out_of_paper},
        {PrinterPort::out_of_paper | PrinterPort::io_error | PrinterPort::time_out,
         error::out_of_paper},
        {PrinterPort::io_error | PrinterPort::time_out, error::device_fault},
        {PrinterPort::io_error, error::device_fault},
        {PrinterPort::time_out, error::device_timeout},
        {PrinterPort::out_of_paper, 0},
        {FakePrinterPort::ready, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        FakePrinterPort port;
        port.install(3);
        FileSlots s(disk, port, nullptr);
        s.open_output(2, "LPT3:");
        port.script(3, {FakePrinterPort::ready, c.status});
        EXPECT_EQ(error_of([&] { s.write_text(2, "xyz"); }), c.error);
        EXPECT_EQ(port.printed(3), c.error == 0 ? "xyz" : "xy");
        EXPECT_TRUE(s.is_open(2));
    }
}

TEST_F(FileSlotsTest, TheLineFeedAfter13IsCheckedToo) {
    slots.open_output(2, "LPT1:");
    printers.script(1, {FakePrinterPort::ready, PrinterPort::time_out});
    EXPECT_EQ(error_of([&] { slots.write_line(2, ""); }), error::device_timeout);
    EXPECT_EQ(printers.printed(1), "\r\n");
}

TEST_F(FileSlotsTest, OnlyInstalledPrintersAreMadeReady) {
    printers.install(3);
    slots.make_printers_ready();
    EXPECT_EQ(printers.times_made_ready(1), 1);
    EXPECT_EQ(printers.times_made_ready(2), 0);
    EXPECT_EQ(printers.times_made_ready(3), 1);
}

}  // namespace
}  // namespace korvane
