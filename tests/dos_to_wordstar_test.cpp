#include <gtest/gtest.h>

#include <string>

#include "convert/conversions.h"
#include "runtime/error.h"
#include "tests/support/conversion_rig.h"

namespace korvane {
namespace {

const std::string crlf = bytes({13, 10});
const std::string soft = bytes({141, 10});

struct Case {
    const char* name;
    std::string input;
    std::string output;
    int marks;
};

TEST(DosToWordStar, LinesAndTheirReturns) {
    const std::string b255(255, 'b');
    const std::string c300(300, 'c');
    const std::string lf_pieces = [] {
        std::string s;
        for (int i = 0; i < 150; ++i) s += bytes({'x', 10});
        return s;
    }();
    const Case cases[] = {
        {"empty file", "", "", 0},
        {"26 first", bytes({26, 'A', 13, 10}), "", 0},
        {"one line, then 26", "A" + crlf + bytes({26}), "A" + crlf, 0},
        {"paragraph after an empty line and an indent",
         "A" + crlf + "B" + crlf + crlf + "  C" + crlf + bytes({26}),
         "A" + soft + "B" + crlf + crlf + "  C" + crlf, 2},
        {"empty lines only", crlf + crlf + crlf + bytes({26}), crlf + crlf + crlf, 2},
        {"next line begins with one blank", "A" + crlf + " B" + crlf + bytes({26}),
         "A" + soft + " B" + crlf, 0},
        {"next line is one blank", "A" + crlf + " " + crlf + bytes({26}), "A" + soft + " " + crlf,
         0},
        {"next line is two blanks", "A" + crlf + "  " + crlf + bytes({26}),
         "A" + crlf + "  " + crlf, 1},
        {"next line begins with a tab", "A" + crlf + "\tB" + crlf + bytes({26}),
         "A" + crlf + "\tB" + crlf, 1},
        {"next line begins with a blank and a tab", "A" + crlf + " \tB" + crlf + bytes({26}),
         "A" + soft + " \tB" + crlf, 0},
        {"bytes of a line are copied unchanged",
         bytes({'a', 141, 9, 200, 12}) + crlf + bytes({255, 'z', 26}),
         bytes({'a', 141, 9, 200, 12}) + soft + bytes({255, 'z'}) + crlf, 0},
        {"no 26, short last record: one more empty line", "A" + crlf + "B" + crlf,
         "A" + soft + "B" + crlf + crlf, 1},
        {"no 26, no final line end", "A" + crlf + "B", "A" + soft + "B" + crlf, 0},
        {"no 26, exactly one record", std::string(126, 'r') + crlf, std::string(126, 'r') + crlf,
         0},
        {"a line of 300 bytes comes in two pieces", c300 + crlf + bytes({26}),
         c300.substr(0, 255) + soft + c300.substr(255) + crlf, 0},
        {"second piece beginning with two blanks",
         std::string(255, 'c') + "  d" + crlf + bytes({26}),
         std::string(255, 'c') + crlf + "  d" + crlf, 1},
        {"255 bytes and a line end: an empty line follows", b255 + crlf + "n" + crlf + bytes({26}),
         b255 + crlf + soft + "n" + crlf, 1},
        {"10 alone does not end a line", lf_pieces + bytes({26}),
         lf_pieces.substr(0, 255) + soft + lf_pieces.substr(255) + crlf, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionRig rig(c.input);
        EXPECT_EQ(rig.dos_to_wordstar(), c.output);
        EXPECT_EQ(rig.lines_reported, c.marks);
    }
}

// A line read past a record end reads the next record; a write past one
// writes the full record. Their failures name the statement that met them.
TEST(DosToWordStar, FailuresCarryTheirStatement) {
    struct Failure {
        const char* name;
        std::string input;
        FakeDisk::Call call;
        int nth;
        int error_number;
        Statement statement;
    };
    const std::string long_lines = std::string(100, 'a') + crlf + std::string(100, 'b') + crlf;
    const Failure failures[] = {
        {"read in the first line", std::string(200, 'a') + crlf, FakeDisk::Call::read_record, 1, 72,
         Statement::dos_first_line_read},
        {"read in the next line", long_lines, FakeDisk::Call::read_record, 1, 71,
         Statement::dos_next_line_read},
        {"read in the end test", std::string(126, 'a') + crlf + "b", FakeDisk::Call::read_record, 1,
         70, Statement::dos_end_test},
        {"write with a soft return", long_lines + "c" + crlf + bytes({26}),
         FakeDisk::Call::write_record, 1, 72, Statement::dos_write_soft},
        {"write of the last line", long_lines + bytes({26}), FakeDisk::Call::write_record, 1, 72,
         Statement::dos_write_last},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        ConversionRig rig(f.input);
        rig.disk.fail(f.call, f.nth, f.error_number);
        try {
            dos_to_wordstar(*rig.input, rig.sink, rig.constants, [] {});
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), f.error_number);
            EXPECT_EQ(e.statement(), f.statement);
        }
    }
}

TEST(DosToWordStar, DiskFullOnAHardReturn) {
    ConversionRig rig(std::string(100, 'a') + crlf + std::string(100, 'b') + crlf + crlf + "c" +
                      bytes({26}));
    rig.disk.disk_full_at_write(1);
    try {
        dos_to_wordstar(*rig.input, rig.sink, rig.constants, [] {});
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), error::disk_full);
        EXPECT_EQ(e.statement(), Statement::dos_write_hard);
    }
}

}  // namespace
}  // namespace korvane
