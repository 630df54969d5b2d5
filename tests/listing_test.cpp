#include "runtime/listing.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_disk.h"
#include "runtime/error.h"
#include "tests/support/console_rig.h"

namespace korvane {
namespace {

std::string text_of(const FcbName& name) {
    return std::string(name.data(), name.size());
}

TEST(SearchTemplate, FromPatterns) {
    struct Case {
        std::string_view pattern;
        int drive;
        std::string_view name;
    };
    const Case cases[] = {
        {"*.*", 0, "???????????"},
        {"*", 0, "????????   "},
        {"*.txt", 0, "????????TXT"},
        {"?", 0, "?          "},
        {"read*.t*", 0, "READ????T??"},
        {"a*b.c", 0, "A???????C  "},
        {"c:*.*", 3, "???????????"},
        {"b:x", 2, "X          "},
        {"toolongname.text", 0, "TOOLONGNTEX"},
        {"x.y.z", 0, "X       Y  "},
        {".txt", 0, "        TXT"},
        {"", 0, "           "},
        // The pattern ends at the first character no file name can hold.
        {"DOC\\*.*", 0, "DOC        "},
        {"sub/dir", 0, "SUB        "},
        {"A B", 0, "A          "},
        {"*.TXT,X", 0, "????????TXT"},
        {"a\tb", 0, "A          "},
        {"1:abc", 0, "1          "},
        {"name:x", 0, "NAME       "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern));
        const SearchTemplate t = search_template(c.pattern);
        EXPECT_EQ(t.drive, c.drive);
        EXPECT_EQ(text_of(t.name), c.name);
    }
}

TEST(SearchTemplate, EntryText) {
    EXPECT_EQ(entry_text(FakeDisk::fcb("CONFIG  SYS")), "CONFIG  .SYS");
    EXPECT_EQ(entry_text(FakeDisk::fcb("MAKEFILE   ")), "MAKEFILE    ");
    EXPECT_EQ(entry_text(FakeDisk::fcb("a       b  ")), "a       .b  ");
}

class ListingTest : public ::testing::Test {
protected:
    void add(std::initializer_list<const char*> names) {
        for (const char* n : names) disk.add_file(n, "x");
    }
    void list(std::string_view pattern) { list_files(disk, rig.console, pattern); }
    int cursor_line() const { return rig.screen().cursor_row + 1; }
    int cursor_column() const { return rig.screen().cursor_col + 1; }

    FakeDisk disk;
    ConsoleRig rig;
};

TEST_F(ListingTest, SixEntriesFillOneRowAndEndItOnce) {
    add({"A1.TXT", "A2.TXT", "A3.TXT", "A4.TXT", "A5.TXT", "A6.TXT"});
    rig.console.set_colours(15, 1);  // printed cells show as 1Fh
    list("*.*");
    EXPECT_EQ(rig.line(1),
              "A1      .TXT A2      .TXT A3      .TXT A4      .TXT A5      .TXT A6      .TXT");
    EXPECT_EQ(rig.attr(1, 77), 0x1F);
    EXPECT_EQ(rig.attr(1, 78), 0x07);  // the line end follows at once
    EXPECT_EQ(cursor_line(), 2);
    EXPECT_EQ(cursor_column(), 1);
}

TEST_F(ListingTest, TheSeventhEntryStartsTheSecondRow) {
    add({"G.TXT", "F.TXT", "E.TXT", "D.TXT", "C.TXT", "B.TXT", "A.TXT"});
    rig.console.set_colours(15, 1);
    list("*.txt");
    EXPECT_EQ(rig.line(1).substr(0, 13), "A       .TXT ");
    EXPECT_EQ(rig.line(2), "G       .TXT");
    EXPECT_EQ(rig.attr(2, 13), 0x1F);  // its blank
    EXPECT_EQ(rig.attr(2, 14), 0x07);
    EXPECT_EQ(cursor_line(), 3);
    EXPECT_EQ(cursor_column(), 1);
}

TEST_F(ListingTest, ThreeToARowOnAFortyColumnScreen) {
    ConsoleRig narrow(1);
    add({"ONE", "TWO", "SIX", "TEN"});
    list_files(disk, narrow.console, "???");
    EXPECT_EQ(narrow.line(1), "ONE          SIX          TEN");
    EXPECT_EQ(narrow.line(2), "TWO");
    EXPECT_EQ(narrow.screen().cursor_row, 2);
    EXPECT_EQ(narrow.screen().cursor_col, 0);
}

TEST_F(ListingTest, OnlyWhatMatchesAsTheDirectoryStoresIt) {
    add({"MAKEFILE", "CONFIG.SYS", "readme.txt", "A", "AB", "NOTES.TXT"});
    disk.add_directory("DOCS");
    disk.add_file("HIDDEN", "x");
    disk.set_hidden("HIDDEN");
    const std::pair<std::string_view, std::string> cases[] = {
        {"*", "A            AB           MAKEFILE"},
        {"*.TXT", "NOTES   .TXT readme  .txt"},
        {"?", "A"},
        {"C:CONFIG.SYS", "CONFIG  .SYS"},
        {"*.*", "A            AB           CONFIG  .SYS MAKEFILE     NOTES   .TXT readme  .txt"},
    };
    for (const auto& [pattern, shown] : cases) {
        SCOPED_TRACE(std::string(pattern));
        rig.console.clear_screen();
        list(pattern);
        EXPECT_EQ(rig.line(1), shown);
        EXPECT_EQ(cursor_line(), 2);
    }
}

TEST_F(ListingTest, NothingMatchingPrintsNothing) {
    add({"README.TXT"});
    rig.console.print("?*.doc", true);
    const Screen before = rig.screen();
    try {
        list("*.doc");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), error::file_not_found);
    }
    EXPECT_EQ(rig.screen(), before);
}

TEST_F(ListingTest, DiskFaults) {
    add({"A.TXT", "B.TXT"});
    try {
        list("B:*.*");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), error::disk_not_ready);
    }
    disk.fail(FakeDisk::Call::search_next, 1, 72);
    try {
        list("*.*");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), error::disk_media_error);
    }
}

}  // namespace
}  // namespace korvane
