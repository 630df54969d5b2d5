// The lines aligned in columns (ColumnShape) and the rule over a held
// block of hard lines (ColumnBlock), as the HTML, DOCX, ODT and RTF
// writers use them.
#include "convert/document/column_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

// A line as the writers give it: its text runs, "\t" a tab.
void measure(ColumnBlock& block, const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
        if (piece == "\t") {
            block.tab();
        } else {
            block.text(piece);
        }
    }
}

TEST(ColumnShape, AColumnLineHasATabOrFourBlanksAfterItsFirstCharacter) {
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        bool column_line;
    } cases[] = {
        {"four blanks between words", {"Name    Age"}, true},
        {"three blanks between words", {"Name   Age"}, false},
        {"two blanks after a sentence", {"One.  Two."}, false},
        {"a tab after a word", {"Name", "\t", "Age"}, true},
        {"a tab before the first character", {"\t", "Indented"}, false},
        {"blanks before the first character", {"        Centred"}, false},
        {"blanks that span two runs", {"Name  ", "  Age"}, true},
        {"wider than 255 columns", {std::string(250, 'x') + "    Age"}, false},
        {"an empty line", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ColumnBlock block;
        ASSERT_TRUE(block.start_line());
        measure(block, c.pieces);
        EXPECT_EQ(block.ends_in_columns(false), c.column_line);
        EXPECT_TRUE(block.ends_in_columns(true)) << "a line of a block set in columns";
    }
}

TEST(ColumnBlock, AWrappedLineIsProseAndTheNextHardLineBeginsABlock) {
    ColumnBlock block;
    ASSERT_TRUE(block.start_line());
    measure(block, {"A hard line"});
    EXPECT_TRUE(block.wrapped()) << "its held lines go on as prose";
    EXPECT_FALSE(block.holding());
    EXPECT_FALSE(block.ends_in_columns(false));
    EXPECT_FALSE(block.wrapped()) << "nothing held any more";
    EXPECT_TRUE(block.start_line());
    measure(block, {"Name", "\t", "Age"});
    EXPECT_TRUE(block.ends_in_columns(false));
}

TEST(ColumnBlock, ABlockHeldTooLongGoesOnAsProseToItsParagraphsEnd) {
    ColumnBlock block;
    ASSERT_TRUE(block.start_line());
    EXPECT_FALSE(block.too_long(ColumnShape::most_held));
    EXPECT_TRUE(block.holding());
    EXPECT_TRUE(block.too_long(ColumnShape::most_held + 1));
    EXPECT_FALSE(block.holding());
    // Its next lines, column lines too, are prose.
    EXPECT_FALSE(block.start_line());
    measure(block, {"Name    Age"});
    EXPECT_FALSE(block.ends_in_columns(false));
    block.end_paragraph();
    EXPECT_FALSE(block.holding());
    EXPECT_TRUE(block.start_line()) << "the next paragraph's lines are held again";
}

}  // namespace
}  // namespace korvane
