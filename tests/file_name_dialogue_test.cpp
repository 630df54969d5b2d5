// The file-name dialogue and the error trap, driven from the main menu on
// an in-memory disk: every question, every way back, every message and
// where the cursor stands after it.
#include "shell/file_name_dialogue.h"

#include <gtest/gtest.h>

#include "tests/support/console_rig.h"
#include "tests/support/program_rig.h"

namespace korvane {
namespace {

const std::string input_prompt = "        file to convert:";
const std::string output_prompt = "        Convert to file:";
const std::string input_filespec_error = "                  ===Filespec Error===";
const std::string output_filespec_error = "                ===Filespec Error===";
const std::string not_found = "                  ===File(s) Not Found===";

// Keys typed so far, to find the screen the user saw at the next wait.
struct Script {
    ProgramRig& rig;
    std::size_t keys = 0;
    Script& answer(std::string_view text) {
        rig.keyboard.type(std::string(text) + "\r");
        keys += text.size() + 1;
        return *this;
    }
    // What the user sees once everything answered so far has been taken:
    // filled in when the program reaches that point.
    Script& look(Screen& screen, int* handles = nullptr) {
        rig.keyboard.then([this, &screen, handles] {
            screen = rig.screen();
            if (handles) *handles = rig.disk.open_handles();
        });
        return *this;
    }
};

TEST(ListingPattern, QuestionMarkAloneListsEverything) {
    EXPECT_EQ(listing_pattern("?"), "*.*");
    EXPECT_EQ(listing_pattern("??"), "?");
    EXPECT_EQ(listing_pattern("?*.TXT"), "*.TXT");
    EXPECT_EQ(listing_pattern("? A"), " A");
}

TEST(FileNameDialogue, AMissingInputFileIsAFilespecErrorAndTheQuestionAgain) {
    ProgramRig rig;
    Script script{rig};
    script.answer("1").answer("NOFILE.TXT");
    Screen screen;
    script.look(screen);
    script.answer("").answer("x");
    rig.run();

    EXPECT_EQ(screen_line(screen, 9), "");
    EXPECT_EQ(screen_line(screen, 10), input_prompt + "NOFILE.TXT");
    EXPECT_EQ(screen_line(screen, 11), input_filespec_error);
    EXPECT_EQ(screen_line(screen, 12), "");
    EXPECT_EQ(screen_line(screen, 13), input_prompt);
    EXPECT_EQ(screen.cursor_row, 12);
    EXPECT_EQ(screen.cursor_col, 24);
    EXPECT_EQ(rig.beeps(), 1);
    EXPECT_EQ(rig.disk.open_handles(), 0);
}

TEST(FileNameDialogue, TheKeyboardAsInputIsRefusedLikeAFailedOpen) {
    ProgramRig rig;
    Script script{rig};
    script.answer("2").answer("kybd:");
    Screen screen;
    script.look(screen);
    script.answer("").answer("x");
    rig.run();
    EXPECT_EQ(screen_line(screen, 21), input_filespec_error);
    EXPECT_EQ(screen_line(screen, 23), input_prompt);
}

TEST(FileNameDialogue, ABadOutputNameKeepsTheInputOpenAndAsksForTheOutputAgain) {
    ProgramRig rig;
    rig.disk.add_file("IN.TXT", "A\r\nB\r\n\x1a");
    Script script{rig};
    script.answer("1").answer("IN.TXT").answer("A..B");
    Screen screen;
    int handles_at_question = -1;
    script.look(screen, &handles_at_question);
    script.answer("OUT.TXT").answer("x");
    rig.run();

    EXPECT_EQ(screen_line(screen, 10), input_prompt + "IN.TXT");
    EXPECT_EQ(screen_line(screen, 12), output_prompt + "A..B");
    EXPECT_EQ(screen_line(screen, 13), output_filespec_error);
    EXPECT_EQ(screen_line(screen, 14), "");
    EXPECT_EQ(screen_line(screen, 15), output_prompt);
    EXPECT_EQ(screen.cursor_row, 14);
    EXPECT_EQ(screen.cursor_col, 24);
    EXPECT_EQ(handles_at_question, 1);
    // The input file was still open and is converted once a good name is given.
    EXPECT_EQ(rig.disk.bytes("OUT.TXT").value().substr(0, 7), std::string("A\x8d\nB\r\n\x1a"));
}

TEST(FileNameDialogue, TheInputFileNamedAsOutputIsRefusedAndLeftUnchanged) {
    ProgramRig rig;
    const std::string original = "A\r\nB\r\n\x1a";
    rig.disk.add_file("IN.TXT", original);
    Script script{rig};
    script.answer("1").answer("IN.TXT").answer("in.txt");
    Screen screen;
    script.look(screen);
    script.answer("").answer("").answer("x");
    rig.run();

    EXPECT_EQ(screen_line(screen, 13), output_filespec_error);
    EXPECT_EQ(screen_line(screen, 15), output_prompt);
    EXPECT_EQ(rig.disk.bytes("IN.TXT"), original);
    EXPECT_TRUE(rig.disk.removed().empty());
    EXPECT_TRUE(rig.disk.created().empty());
}

TEST(FileNameDialogue, AnEmptyOutputAnswerClosesTheInputAndAsksForItAgain) {
    ProgramRig rig;
    rig.disk.add_file("IN.TXT", "A\r\n\x1a");
    Script script{rig};
    script.answer("1").answer("IN.TXT").answer("");
    Screen screen;
    int handles_at_question = -1;
    script.look(screen, &handles_at_question);
    script.answer("IN.TXT").answer("OUT.TXT").answer("x");
    rig.run();

    EXPECT_EQ(handles_at_question, 0);
    EXPECT_EQ(screen_line(screen, 12), output_prompt);
    EXPECT_EQ(screen_line(screen, 13), "");
    EXPECT_EQ(screen_line(screen, 14), input_prompt);
    EXPECT_EQ(rig.disk.bytes("OUT.TXT").value().substr(0, 4), std::string("A\r\n\x1a"));
}

TEST(FileNameDialogue, AListingStartsAtTheTopAndIsFollowedByTwoEmptyLinesAndThePrompt) {
    ProgramRig rig;
    rig.disk.add_file("IN.TXT", "A\r\n");
    rig.disk.add_file("README", "x");
    Script script{rig};
    script.answer("1").answer("?");
    Screen screen;
    script.look(screen);
    script.answer("").answer("x");
    rig.run();

    EXPECT_EQ(screen_line(screen, 1), "IN      .TXT README");
    EXPECT_EQ(screen_line(screen, 2), "");
    EXPECT_EQ(screen_line(screen, 3), "");
    EXPECT_EQ(screen_line(screen, 4), input_prompt);
    EXPECT_EQ(screen.cursor_row, 3);
}

TEST(FileNameDialogue, AListingAtTheOutputQuestionKeepsTheInputOpen) {
    ProgramRig rig;
    rig.disk.add_file("IN.TXT", "A\r\nB\r\n\x1a");
    Script script{rig};
    script.answer("1").answer("IN.TXT").answer("?*.TXT");
    Screen screen;
    int handles_at_question = -1;
    script.look(screen, &handles_at_question);
    script.answer("OUT.TXT").answer("x");
    rig.run();

    EXPECT_EQ(screen_line(screen, 1), "IN      .TXT");
    EXPECT_EQ(screen_line(screen, 4), output_prompt);
    EXPECT_EQ(handles_at_question, 1);
    EXPECT_TRUE(rig.disk.bytes("OUT.TXT").has_value());
}

TEST(FileNameDialogue, AListingThatFindsNothingClosesAllAndAsksForTheInputFile) {
    ProgramRig rig;
    rig.disk.add_file("IN.TXT", "A\r\n\x1a");
    Script script{rig};
    script.answer("2").answer("IN.TXT").answer("?*.ZZZ");
    Screen screen;
    int handles_at_question = -1;
    script.look(screen, &handles_at_question);
    script.answer("").answer("x");
    rig.run();

    EXPECT_EQ(screen_line(screen, 1), not_found);
    EXPECT_EQ(screen_line(screen, 2), "");
    EXPECT_EQ(screen_line(screen, 3), input_prompt);
    EXPECT_EQ(screen.cursor_row, 2);
    EXPECT_EQ(handles_at_question, 0);
    EXPECT_EQ(rig.beeps(), 1);
}

TEST(FileNameDialogue, ADriveThatIsNotReadyListsAsNotFound) {
    ProgramRig rig;
    Script script{rig};
    script.answer("1").answer("?A:*.*");
    Screen screen;
    script.look(screen);
    script.answer("").answer("x");
    rig.run();
    EXPECT_EQ(screen_line(screen, 1), not_found);
}

TEST(FileNameDialogue, FailuresInARowLeaveADialogueThatReturnsOnce) {
    ProgramRig rig;
    rig.disk.add_file("IN.TXT", "A\r\n\x1a");
    Script script{rig};
    script.answer("1")
        .answer("NONE")
        .answer("?*.ZZZ")
        .answer("IN.TXT")
        .answer("BAD..NAME")
        .answer("IN.TXT")
        .answer("?Q*")
        .answer("IN.TXT")
        .answer("OUT.TXT");
    Screen screen;
    script.look(screen).answer("x");
    EXPECT_EQ(rig.run(), 0);

    EXPECT_EQ(rig.beeps(), 6);  // five refusals, one finish
    EXPECT_EQ(rig.disk.created().size(), 1u);
    EXPECT_EQ(rig.disk.open_handles(), 0);
    const std::string all = ProgramRig::text(screen);
    std::size_t done = 0;
    for (std::size_t at = all.find("Done!"); at != std::string::npos;
         at = all.find("Done!", at + 1))
        ++done;
    EXPECT_EQ(done, 1u);
}

TEST(FileNameDialogue, AFailureOutsideTheDialogueIsReportedAndEndsTheProgram) {
    ProgramRig rig;
    rig.disk.add_file("IN.TXT", "A\r\nB\r\n\x1a");
    rig.disk.disk_full_at_write(1);
    Script script{rig};
    script.answer("1").answer("IN.TXT").answer("OUT.TXT");
    EXPECT_EQ(rig.run(), 0);

    // The first record is written when the finish step closes the file.
    const std::string all = ProgramRig::text(rig.screen());
    EXPECT_NE(all.find("Conversion in progress...\nDisk full in line 200\n"), std::string::npos)
        << all;
    EXPECT_EQ(rig.screen().cursor_col, 0);
    EXPECT_EQ(rig.disk.open_handles(), 0);
    EXPECT_EQ(rig.video.restore_count(), 1);
}

}  // namespace
}  // namespace korvane
