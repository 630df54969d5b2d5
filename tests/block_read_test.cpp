// The input slots' window against one record a time: a conversion over
// block reads must fail at the same record, in the same statement, with the
// same output and the same lines reported as one whose disk hands out one
// record per block read (which is how the slots read before they had a
// window). Also the block services themselves on the in-memory disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "convert/conversions.h"
#include "platform/fake/fake_disk.h"
#include "platform/fake/fake_printer.h"
#include "runtime/error.h"
#include "runtime/file_slots.h"
#include "shell/conversion_slots.h"

namespace korvane {
namespace {

using Call = FakeDisk::Call;

// The in-memory disk, its block reads cut to one record.
class OneRecordDisk final : public FakeDisk {
public:
    BlockRead read_block(Handle file, std::uint32_t n, std::uint32_t /*count*/,
                         std::span<std::uint8_t> buffer) override {
        return Disk::read_block(file, n, 1, buffer);
    }
};

struct Outcome {
    int error_number = 0;
    Statement statement = Statement::none;
    int lines = 0;
    std::optional<std::string> output;
    int reads = 0;
};

std::ostream& operator<<(std::ostream& out, const Outcome& r) {
    return out << "error " << r.error_number << " at " << static_cast<int>(r.statement) << ", "
               << r.lines << " lines, " << (r.output ? r.output->size() : 0) << " bytes out, "
               << r.reads << " record reads";
}

enum class Conversion : std::uint8_t { dos_to_wordstar, wordstar_to_ventura };

// One conversion of `input`, with the `nth` record read failing (0: none)
// and, when `again` is set, the record read after it as well.
Outcome convert(FakeDisk& disk, Conversion conversion, const std::string& input, int nth,
                bool again = false) {
    FakePrinterPort printers;
    disk.add_file("IN.TXT", input);
    if (nth > 0) disk.fail(Call::read_record, nth, error::disk_media_error);
    if (nth > 0 && again) disk.fail(Call::read_record, nth + 1, error::disk_not_ready);
    Outcome run;
    {
        FileSlots slots(disk, printers, nullptr);
        try {
            slots.open_input(input_slot, "IN.TXT");
            slots.open_output(output_slot, "OUT.TXT");
            SlotInput in(slots);
            SlotOutput out(slots);
            const ConstantStrings constants = build_constant_strings();
            const LineWritten counted = [&run] { ++run.lines; };
            if (conversion == Conversion::dos_to_wordstar) {
                dos_to_wordstar(in, out, constants, counted);
            } else {
                const DotCommandTable dot_commands = load_dot_commands();
                EnhancementTable toggles = load_enhancements();
                wordstar_to_ventura(in, out, constants, dot_commands, toggles, counted);
            }
            slots.close_all();
        } catch (const Error& e) {
            run.error_number = e.number();
            run.statement = e.statement();
            slots.close_all_unfinished();
        }
    }
    run.output = disk.bytes("OUT.TXT");
    run.reads = disk.calls(Call::read_record);
    return run;
}

// Lines of many lengths (1 to 300 bytes, some across records and windows),
// WordStar bytes among them, and a 26 near the end: about 220 records.
std::string long_input() {
    std::string text;
    std::uint32_t seed = 7;
    while (text.size() < 28000) {
        seed = seed * 1103515245 + 12345;
        const std::size_t length = 1 + (seed >> 16) % 300;
        for (std::size_t i = 0; i < length; ++i) {
            text += static_cast<char>(i % 37 == 5 ? 2 : 'a' + (i + length) % 26);
        }
        text += (seed & 8) != 0 ? "\r\n" : "\x8d\n";
    }
    return text + "\x1a" + std::string(500, 'z');
}

TEST(BlockRead, AFaultAtAnyRecordIsRaisedWhereOneRecordReadsRaiseIt) {
    const std::string input = long_input();
    const Conversion conversions[] = {Conversion::dos_to_wordstar, Conversion::wordstar_to_ventura};
    for (const Conversion conversion : conversions) {
        OneRecordDisk clean_disk;
        const Outcome clean = convert(clean_disk, conversion, input, 0);
        ASSERT_EQ(clean.error_number, 0);
        // Every record read of the clean run, and the one after the last.
        for (int nth = 1; nth <= clean.reads + 1; ++nth) {
            for (const bool again : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "conversion " << static_cast<int>(conversion) << ", read " << nth
                             << (again ? " and the one after it" : ""));
                OneRecordDisk one;
                FakeDisk windows;
                const Outcome expected = convert(one, conversion, input, nth, again);
                const Outcome got = convert(windows, conversion, input, nth, again);
                EXPECT_EQ(got.error_number, expected.error_number) << got;
                EXPECT_EQ(got.statement, expected.statement) << got;
                EXPECT_EQ(got.lines, expected.lines) << got;
                EXPECT_EQ(got.output, expected.output) << got;
                // The window reads ahead, so it may read past the record
                // where the one-record reads stopped, never fewer.
                EXPECT_GE(got.reads, expected.reads) << got;
            }
        }
    }
}

TEST(BlockRead, TheDefaultReadsRecordByRecordAndStopsAtTheEndOrAFault) {
    struct Case {
        const char* name;
        std::size_t bytes;
        int failing_call;  // 0: none
        std::uint32_t records;
        Disk::ReadResult end;
        bool fault;
    };
    const Case cases[] = {
        {"more records than asked", 5 * record_size, 0, 4, Disk::ReadResult::whole, false},
        {"exactly the file", 4 * record_size, 0, 4, Disk::ReadResult::whole, false},
        {"a short last record", 2 * record_size + 10, 0, 3, Disk::ReadResult::short_last, false},
        {"fewer whole records", 2 * record_size, 0, 2, Disk::ReadResult::none, false},
        {"a fault at the third", 5 * record_size, 3, 2, Disk::ReadResult::whole, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk disk;
        std::string file;
        for (std::size_t i = 0; i < c.bytes; ++i) file += static_cast<char>('a' + i / record_size);
        disk.add_file("A.TXT", file);
        std::uint8_t drive = 0;
        const Disk::Handle h = *disk.open(drive, FakeDisk::fcb("A.TXT"));
        if (c.failing_call > 0) disk.fail(Call::read_record, c.failing_call, 72);
        std::vector<std::uint8_t> buffer(5 * record_size, 0xEE);
        const Disk::BlockRead got = disk.read_block(h, 0, 4, buffer);
        EXPECT_EQ(got.records, c.records);
        EXPECT_EQ(got.end, c.end);
        ASSERT_EQ(got.fault.has_value(), c.fault);
        if (c.fault) {
            EXPECT_EQ(got.fault->error_number(), 72);
        }
        const std::size_t read_bytes = std::min<std::size_t>(c.bytes, got.records * record_size);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + read_bytes),
                  file.substr(0, read_bytes));
        for (std::size_t i = read_bytes; i < got.records * record_size; ++i) {
            ASSERT_EQ(buffer[i], 0) << "byte " << i << " of the short record";
        }
    }
    // A fault at the first record abandons the call.
    FakeDisk disk;
    disk.add_file("A.TXT", std::string(300, 'x'));
    std::uint8_t drive = 0;
    const Disk::Handle h = *disk.open(drive, FakeDisk::fcb("A.TXT"));
    disk.fail(Call::read_record, 1, 71);
    std::vector<std::uint8_t> buffer(4 * record_size);
    EXPECT_THROW(disk.read_block(h, 0, 4, buffer), DiskFault);
}

TEST(BlockWrite, TheDefaultWritesRecordByRecordAndStopsAtAFullDiskOrAFault) {
    struct Case {
        const char* name;
        int full_at;   // 0: none
        int fault_at;  // 0: none
        std::uint32_t records;
        Disk::WriteResult result;
    };
    const Case cases[] = {
        {"all of them", 0, 0, 4, Disk::WriteResult::done},
        {"a full disk at the third", 3, 0, 2, Disk::WriteResult::disk_full},
        {"a fault at the second", 0, 2, 1, Disk::WriteResult::done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk disk;
        const Disk::Handle h = *disk.create(0, FakeDisk::fcb("OUT.TXT"));
        if (c.full_at > 0) disk.disk_full_at_write(c.full_at);
        if (c.fault_at > 0) disk.fail(Call::write_record, c.fault_at, 70);
        std::string data;
        for (int r = 0; r < 4; ++r) data += std::string(record_size, static_cast<char>('a' + r));
        const std::vector<std::uint8_t> buffer(data.begin(), data.end());
        const Disk::BlockWrite put = disk.write_block(h, 0, 4, buffer);
        EXPECT_EQ(put.records, c.records);
        EXPECT_EQ(put.result, c.result);
        EXPECT_EQ(put.fault.has_value(), c.fault_at > 0);
        disk.close(h);
        // Whole records only, the ones before the stop.
        EXPECT_EQ(disk.bytes("OUT.TXT"), data.substr(0, put.records * record_size));
    }
}

}  // namespace
}  // namespace korvane
