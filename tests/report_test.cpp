// The run-time error report as it stands on the screen.
#include "runtime/report.h"

#include <gtest/gtest.h>

#include "tests/support/console_rig.h"

namespace korvane {
namespace {

TEST(Report, MessageAndStatementNumberOnTheNextLine) {
    const struct {
        int number;
        std::uint16_t statement;
        const char* line;
    } cases[] = {
        {61, 550, "Disk full in line 550"},      {64, 7, "Unprintable error in line 7"},
        {0, 0, "Unprintable error in line 0"},   {5, 65535, "Illegal function call in line 65535"},
        {72, 10, "Disk Media Error in line 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ConsoleRig rig;
        rig.console.print("Conversion in progress...**");
        report(rig.console, Error(c.number, static_cast<Statement>(c.statement)));
        EXPECT_EQ(rig.lines(1, 3), std::string("Conversion in progress...**\n") + c.line + "\n");
        EXPECT_EQ(rig.console.cursor_line(), 3);
        EXPECT_EQ(rig.console.cursor_column(), 1);
    }
}

TEST(Report, AtTheStartOfALineItLeavesAnEmptyLine) {
    ConsoleRig rig;
    rig.console.print("        file to convert:A.TXT", true);
    report(rig.console, Error(error::disk_not_ready, Statement::dos_first_line_read));
    EXPECT_EQ(rig.lines(1, 4),
              "        file to convert:A.TXT\n"
              "\n"
              "Disk not Ready in line 510\n");
}

TEST(Report, OnA40ColumnScreenTheLineStaysWhole) {
    ConsoleRig rig(0);
    rig.console.print(std::string(39, '*'));
    report(rig.console, Error(error::illegal_function_call, static_cast<Statement>(65535)));
    EXPECT_EQ(rig.line(2), "Illegal function call in line 65535");
    EXPECT_EQ(rig.console.cursor_line(), 3);
}

TEST(Report, ScrollsLikeAnyOutputAtTheBottom) {
    ConsoleRig rig;
    rig.console.set_colours(15, 1);
    rig.console.move_cursor(24, 1);
    rig.console.print("***");
    report(rig.console, Error(error::disk_full, Statement::dos_write_soft));
    EXPECT_EQ(rig.line(22), "***");
    EXPECT_EQ(rig.line(23), "Disk full in line 560");
    EXPECT_EQ(rig.line(24), "");
    EXPECT_EQ(rig.attr(24, 1), 0x1F);
    EXPECT_EQ(rig.line(25), "");
}

}  // namespace
}  // namespace korvane
