// korvane itself in a real 80 x 25 terminal: started in a directory of real
// files, typed at with tmux, read back cell for cell, its files compared
// byte for byte with what the conversions must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/tmux.h"
#include "tests/e2e/work_dir.h"

namespace korvane::e2e {
namespace {

// Both directories come from macros that must be defined when the tests are compiled: the corpus
// holds the source documents, and the expected directory holds the finished output they must
// convert to.
const std::string corpus = KORVANE_CORPUS;
// The explicit std::string is needed because two plain string literals cannot be joined with +.
const std::string expected = std::string(KORVANE_FIXTURES) + "/expected";

// The index is also the screen row when the menu is drawn from the top. The last entry is 31
// blanks plus the seven characters of "Choose:", so an answer starts at 0-based column 38, the
// column the cursor checks rely on.
const std::vector<std::string> menu = {
    "                             ======= KORVANE =======",
    "",
    "                           1 - DOS to WS",
    "                           2 - WS to VENTURA PUBLISHER",
    "                           X - eXit",
    "",
    "                               Choose:",
};

// Both prompts are 24 characters long, so the cursor waits at column 24 after either. The tests
// tell them apart by their wording to see which question korvane went back to.
const std::string input_prompt = "        file to convert:";
const std::string output_prompt = "        Convert to file:";

// korvane started in `dir`, waiting at its menu.
TmuxSession start(const WorkDir& dir) {
    // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a session. A failed start is therefore recorded, and the test carries
    // on with the session it gets.
    TmuxSession session({KORVANE_BINARY}, dir.path());
    if (!session.wait_for_text("Choose:")) ADD_FAILURE() << session.text();
    return session;
}

void answer(const TmuxSession& session, const std::string& text) {
    // Empty text sends nothing but Enter.
    if (!text.empty()) session.type(text);
    session.press("Enter");
}

// Waits until row `row` reads `text` exactly.
bool wait_row(const TmuxSession& session, int row, const std::string& text) {
    // Each poll takes a new capture, so a row that is only partly drawn fails the comparison and
    // is looked at again.
    return session.wait_until([&] { return session.capture().row(row) == text; });
}

// Takes a count, not a last row: rows(screen, 0, 7) reads rows 0 to 6, the size of the menu.
std::vector<std::string> rows(const PaneCapture& screen, int first, int count) {
    std::vector<std::string> text;
    for (int r = first; r < first + count; ++r) text.push_back(screen.row(r));
    return text;
}

// Both bounds are included, so callers pass done - 1 to leave out the "Done!" row. If the last row
// lies before the first, the loop does not run and the result is 0.
int count_marks(const PaneCapture& screen, int first_row, int last_row) {
    int marks = 0;
    for (int r = first_row; r <= last_row; ++r) {
        const std::string row = screen.row(r);
        marks += static_cast<int>(std::count(row.begin(), row.end(), '*'));
    }
    return marks;
}

int hard_returns(const std::string& bytes) {
    int n = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
         at = bytes.find("\r\n", at + 2))
        ++n;
    return n;
}

// One conversion from the menu: choice 1 or 2, the two names, until "Done!".
// Keys reach the program in order, so each answer may be typed as soon as
// its question is on the screen.
void convert(const TmuxSession& session, const std::string& choice, const std::string& input,
             const std::string& output) {
    // The two prompts differ in wording and case, so the first question, still on the screen,
    // cannot satisfy the wait for the second. A failed ASSERT leaves only this function; the
    // calling test goes on to its own checks.
    answer(session, choice);
    ASSERT_TRUE(session.wait_for_text("file to convert:")) << session.text();
    answer(session, input);
    ASSERT_TRUE(session.wait_for_text("Convert to file:")) << session.text();
    answer(session, output);
    ASSERT_TRUE(session.wait_for_text("Done!")) << session.text();
}

void end_at_menu(const TmuxSession& session) {
    // Must be called while korvane is waiting for a menu answer; at a file question the "x" would
    // be taken as a name.
    answer(session, "x");
    EXPECT_EQ(session.wait_exit(), 0);
}

TEST(KorvaneMenu, OnStartInBrightWhiteOnBlueWithTheCursorAfterChoose) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    TmuxSession session = start(dir);
    const PaneCapture screen = session.capture();
    EXPECT_EQ(rows(screen, 0, 7), menu);
    // The menu fills rows 0 to 6, and the other 18 rows must be blank.
    for (int r = 7; r < 25; ++r) EXPECT_EQ(screen.row(r), "") << r;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            ASSERT_EQ(screen.cell(r, c).pc_attribute(), 0x1F) << "row " << r << " col " << c;
    EXPECT_EQ(session.cursor(), (PaneCursor{6, 38, true}));
    EXPECT_FALSE(session.alternate_screen());
    end_at_menu(session);
}

TEST(KorvaneMenu, XLeavesAClearedBlueScreenAndStatusZero) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    TmuxSession session = start(dir);
    // The blanks and the capital check that the answer is trimmed and its case ignored;
    // end_at_menu sends a bare "x".
    answer(session, " X ");
    EXPECT_EQ(session.wait_exit(), 0);
    // The screen is still read after korvane has ended, because what it leaves behind is the point
    // here.
    const PaneCapture screen = session.capture();
    for (int r = 0; r < 25; ++r) EXPECT_EQ(screen.row(r), "") << r;
    // The bottom right cell is the last one a clear reaches, and blank rows alone would not show
    // its colour.
    EXPECT_EQ(screen.cell(24, 79).pc_attribute(), 0x1F);
    EXPECT_EQ(session.cursor().row, 1);
    EXPECT_EQ(session.cursor().col, 0);
    EXPECT_FALSE(session.keypad_mode());
}

TEST(KorvaneMenu, ARefusedAnswerBeepsAndRedrawsTheMenu) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    TmuxSession session = start(dir);
    answer(session, "7");
    ASSERT_TRUE(wait_row(session, 6, menu[6])) << session.text();
    const PaneCapture screen = session.capture();
    EXPECT_EQ(rows(screen, 0, 7), menu);
    // A blank row 7 shows that the menu was drawn again in place, not below the refused answer.
    EXPECT_EQ(screen.row(7), "");
    EXPECT_EQ(session.cursor(), (PaneCursor{6, 38, true}));
    end_at_menu(session);
}

TEST(KorvaneMenu, ACommaAsksAgainOnTheNextLine) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    TmuxSession session = start(dir);
    answer(session, "1,2");
    ASSERT_TRUE(session.wait_for_text("?Redo from start")) << session.text();
    const PaneCapture screen = session.capture();
    // Unlike a refused digit, an answer with a comma stays on the screen. The message goes on the
    // row below it, and the menu is not drawn again.
    EXPECT_EQ(screen.row(6), menu[6] + "1,2");
    EXPECT_EQ(screen.row(7), "?Redo from start");
    // The message can be visible before the cursor has moved on, so the position is polled. The
    // new answer is typed at column 0 of row 8 with no prompt before it, and the closing "x" is
    // entered there.
    EXPECT_TRUE(session.wait_until([&] { return session.cursor() == PaneCursor{8, 0, true}; }));
    end_at_menu(session);
}

TEST(KorvaneEditor, InsertDeleteEndBackspaceAndEsc) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    TmuxSession session = start(dir);
    session.type("abc");
    // The text "abc" fills columns 38 to 40 and leaves the cursor at 41. Two steps left put it on
    // the "b" at 39, so the inserted X lands there and the cursor ends at 40.
    session.press("Left");
    session.press("Left");
    session.press("IC");
    session.type("X");
    ASSERT_TRUE(wait_row(session, 6, menu[6] + "aXbc")) << session.text();
    EXPECT_EQ(session.cursor().col, 40);
    // The cursor is still on the "b", so Delete removes that letter and closes the gap.
    session.press("DC");
    ASSERT_TRUE(wait_row(session, 6, menu[6] + "aXc"));
    // End moves past the "c", so Backspace removes the "c" and leaves the cursor at column 40,
    // where the tab below starts.
    session.press("End");
    session.press("BSpace");
    ASSERT_TRUE(wait_row(session, 6, menu[6] + "aX"));
    session.press("Home");  // refused: nothing moves
    session.type("\t");
    // From column 41 the tab stores seven blanks: the cursor stands at
    // column 48, the next multiple of 8 (0-based 47).
    EXPECT_TRUE(session.wait_until([&] { return session.cursor().col == 47; }))
        << session.cursor().col;
    // Blanks at the end of a row do not show in its text, so the row reads the same as before the
    // tab. Only the cursor position proves that the blanks were stored.
    EXPECT_EQ(session.capture().row(6), menu[6] + "aX");
    session.press("Escape");
    ASSERT_TRUE(wait_row(session, 6, menu[6])) << session.text();
    EXPECT_EQ(session.cursor(), (PaneCursor{6, 38, true}));
    end_at_menu(session);
}

TEST(KorvaneEditor, EscBlanksAWrappedAnswerOnBothLines) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    TmuxSession session = start(dir);
    // With 38 columns taken by the prompt, 42 of the 60 letters fit on row 6 and the other 18 wrap
    // to row 7.
    session.type(std::string(60, 'a'));
    ASSERT_TRUE(wait_row(session, 7, std::string(18, 'a'))) << session.text();
    EXPECT_EQ(session.capture().row(6), menu[6] + std::string(42, 'a'));
    // Escape has to clear the whole answer, not just the row the cursor is on, and bring the
    // cursor back up to row 6.
    session.press("Escape");
    ASSERT_TRUE(wait_row(session, 7, "")) << session.text();
    EXPECT_EQ(session.capture().row(6), menu[6]);
    EXPECT_EQ(session.cursor(), (PaneCursor{6, 38, true}));
    end_at_menu(session);
}

TEST(KorvaneEditor, CtrlCStopsWithBreakAndStatusZero) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    TmuxSession session = start(dir);
    // No Enter follows, so the break arrives in the middle of an answer. The typed "1" must stay
    // on its row, with the message on the next one.
    session.type("1");
    session.press("C-c");
    EXPECT_EQ(session.wait_exit(), 0);
    const PaneCapture screen = session.capture();
    EXPECT_EQ(screen.row(6), menu[6] + "1");
    EXPECT_EQ(screen.row(7), "*Break*");
    EXPECT_EQ(session.cursor().row, 8);
    EXPECT_EQ(session.cursor().col, 0);
    // A break must give up keypad mode just as a normal exit does.
    EXPECT_FALSE(session.keypad_mode());
}

TEST(KorvaneDialogue, AQuestionMarkListsTheFilesWithLongNamesByTheirAliases) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    dir.write("PROJ-ASC.TXT", "x\r\n");
    // The alias drops the blanks, keeps the first six letters in capitals and adds ~1: "my long
    // document" becomes MYLONG~1.
    dir.write("my long document.txt", "y\r\n");
    dir.write("SAMPLE.WS", "z");
    // A name with a leading dot must not turn up in the listing below.
    dir.write(".hidden", "h");
    TmuxSession session = start(dir);
    answer(session, "1");
    ASSERT_TRUE(session.wait_for_text("file to convert:"));
    answer(session, "?");
    ASSERT_TRUE(wait_row(session, 3, input_prompt)) << session.text();
    const PaneCapture screen = session.capture();
    // The names come in alphabetical order, not in the order the files were written. Each base
    // name is padded to eight characters, hence the two blanks in "SAMPLE  .WS".
    EXPECT_EQ(screen.row(0), "MYLONG~1.TXT PROJ-ASC.TXT SAMPLE  .WS");
    EXPECT_EQ(screen.row(1), "");
    EXPECT_EQ(screen.row(2), "");
    EXPECT_EQ(session.cursor(), (PaneCursor{3, 24, true}));

    // The alias opens the long-named file.
    answer(session, "mylong~1.txt");
    ASSERT_TRUE(wait_row(session, 5, output_prompt)) << session.text();
    // A pattern after the question mark narrows the list, so SAMPLE.WS drops out. The output
    // question is asked again, so the input name already given is kept.
    answer(session, "?*.TXT");
    ASSERT_TRUE(wait_row(session, 3, output_prompt)) << session.text();
    EXPECT_EQ(session.capture().row(0), "MYLONG~1.TXT PROJ-ASC.TXT");
    answer(session, "OUT.WS");
    ASSERT_TRUE(session.wait_for_text("Done!")) << session.text();
    // The file has no end-of-text byte: the zeros that complete its record
    // make one more, empty line.
    EXPECT_EQ(dir.read("OUT.WS").substr(0, 6), "y\r\n\r\n\x1a");
    end_at_menu(session);
}

TEST(KorvaneDialogue, FilespecErrorsAndNotFoundBringTheUserBackToTheRightQuestion) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    const std::string original = "A\r\nB\r\n\x1a";
    dir.write("IN.TXT", original);
    TmuxSession session = start(dir);
    answer(session, "1");
    ASSERT_TRUE(session.wait_for_text("file to convert:"));

    // Each error takes three rows: the message below the answer, a blank row, then the same
    // question again. The prompt on row 9 thus returns on row 12, and later the one on row 14
    // returns on 17 and then 20.
    answer(session, "NOFILE.TXT");
    ASSERT_TRUE(wait_row(session, 12, input_prompt)) << session.text();
    PaneCapture screen = session.capture();
    EXPECT_EQ(screen.row(9), input_prompt + "NOFILE.TXT");
    EXPECT_EQ(screen.row(10), "                  ===Filespec Error===");
    EXPECT_EQ(screen.row(11), "");

    answer(session, "IN.TXT");
    ASSERT_TRUE(wait_row(session, 14, output_prompt)) << session.text();
    answer(session, "in.txt");  // the input file under another case
    ASSERT_TRUE(wait_row(session, 17, output_prompt)) << session.text();
    screen = session.capture();
    EXPECT_EQ(screen.row(15), "                ===Filespec Error===");
    // Refusing the name is not enough: opening the input for output would already have emptied it.
    EXPECT_EQ(dir.read("IN.TXT"), original);

    answer(session, "BAD..NAME");
    ASSERT_TRUE(wait_row(session, 20, output_prompt)) << session.text();
    EXPECT_EQ(session.capture().row(18), "                ===Filespec Error===");

    // A pattern that matches nothing clears the screen and goes back to the first question, even
    // though it was given at the second. The input file must then be named again.
    answer(session, "?*.ZZZ");
    ASSERT_TRUE(wait_row(session, 2, input_prompt)) << session.text();
    screen = session.capture();
    EXPECT_EQ(screen.row(0), "                  ===File(s) Not Found===");
    EXPECT_EQ(screen.row(1), "");
    EXPECT_EQ(session.cursor(), (PaneCursor{2, 24, true}));

    answer(session, "IN.TXT");
    ASSERT_TRUE(wait_row(session, 4, output_prompt)) << session.text();
    answer(session, "OUT.WS");
    ASSERT_TRUE(session.wait_for_text("Done!")) << session.text();
    EXPECT_EQ(dir.read("IN.TXT"), original);
    // The return after A becomes soft, 13 + 128 = 141 or 8D, because another line of text follows.
    // The one after B ends the text and stays hard.
    EXPECT_EQ(dir.read("OUT.WS").substr(0, 7), "A\x8d\nB\r\n\x1a");
    end_at_menu(session);
}

TEST(KorvaneConversion, DosToWordStarOnTheReport) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    dir.copy_from(corpus + "/PROJ-ASC.TXT", "PROJ-ASC.TXT");
    TmuxSession session = start(dir);
    answer(session, "1");
    // The help text takes rows 0 to 8, so a prompt on row 9 means that all of it has been drawn.
    ASSERT_TRUE(wait_row(session, 9, input_prompt)) << session.text();
    const std::vector<std::string> help = {
        "                           === DOS-to-WORDSTAR CONVERTER ===",
        "",
        "        This routine will convert a standard DOS file into the format",
        "          required by WordStar for paragraph reforming by converting",
        "         'hard' carriage returns (ASCII 13) into 'soft' CRs (ASCII 141).",
        "        if the file contains blank lines between paragraphs or indented",
        "          paragraphs, hard returns will be preserved at each paragraph end.",
        "",
        "",
    };
    EXPECT_EQ(rows(session.capture(), 0, 9), help);

    // The file is stored in capitals, so this also checks that names are matched without regard to
    // case.
    answer(session, "proj-asc.txt");
    ASSERT_TRUE(wait_row(session, 11, output_prompt));
    answer(session, "REPORT.WS");
    ASSERT_TRUE(session.wait_for_text("Done!")) << session.text();
    const PaneCapture screen = session.capture();
    const int progress = screen.find_row("Conversion in progress...").value_or(-1);
    const int done = screen.find_row("Done!").value_or(-1);
    // This must stop the test when the progress line is missing, because the next check reads the
    // row above it.
    ASSERT_GE(progress, 0) << screen.text();
    EXPECT_EQ(screen.row(progress - 1), "");
    // After a conversion the menu follows straight below "Done!" and does not start at the top of
    // the screen.
    EXPECT_EQ(rows(screen, done + 1, 7), menu);

    const std::string output = dir.read("REPORT.WS");
    EXPECT_EQ(output, WorkDir::read_file(expected + "/PROJ-ASC.WS"));
    // A mark for every hard return but the last line's.
    EXPECT_EQ(count_marks(screen, progress, done - 1), hard_returns(output) - 1);
    end_at_menu(session);
}

TEST(KorvaneConversion, WordStarToVenturaOnTheReport) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    dir.copy_from(corpus + "/PROJECT.WS", "PROJECT.WS");
    TmuxSession session = start(dir);
    answer(session, "2");
    ASSERT_TRUE(wait_row(session, 19, input_prompt)) << session.text();
    const std::vector<std::string> help = {
        "                 === WORDSTAR-to-VENTURA PUBLISHER CONVERTER ===",
        "",
        "        This routine converts a WordStar 'document' file",
        "          into standard Ventura Publisher format.  All 'high-bit'",
        "          characters are converted to their 'low-bit' equivalents.",
        "        All 'soft' hyphens are stripped, except that any hyphens",
        "          at the ends of lines are retained.",
        "        All 'soft' spaces and leading spaces on each line are stripped.",
        "",
        "        All quotes are converted to typeset type notation.",
        "        All print enhancements are converted as shown as follows:",
        "",
        "            underline (^S) becomes  <U> ... <D>",
        "             boldface (^B) becomes  <B> ... <D>",
        "              italics (^Y) becomes  <MI>... <D>",
        "               quotes  (\") becomes <169>...<170>",
        "            strikeout (^X) becomes  <X> ... <D>",
        "",
        "",
    };
    EXPECT_EQ(rows(session.capture(), 0, 19), help);

    answer(session, "PROJECT.WS");
    ASSERT_TRUE(wait_row(session, 21, output_prompt));
    answer(session, "PROJECT.VP");
    ASSERT_TRUE(session.wait_for_text("Done!")) << session.text();
    PaneCapture screen = session.capture();
    // Only the 25 characters of the message are compared, since progress marks may follow on the
    // same row.
    EXPECT_EQ(screen.row(0).substr(0, 25), "Conversion in progress...");
    const int done = screen.find_row("Done!").value_or(-1);
    const std::string output = dir.read("PROJECT.VP");
    EXPECT_EQ(output, WorkDir::read_file(expected + "/PROJECT.VP"));
    // A mark for every finished line; the last, unfinished one has none.
    EXPECT_EQ(count_marks(screen, 0, done - 1), hard_returns(output) - 1);

    end_at_menu(session);
}

TEST(KorvaneConversion, WordStarToVenturaOnTheSmallDocuments) {
    SKIP_WITHOUT_TMUX();
    // Each in a run of its own: tags left open carry over within one run.
    for (const char* name : {"SAMPLE", "NEST", "BOLD", "UNDERLN", "CENTER", "WORDSTAR"}) {
        // The same checks run for six documents, so a failure has to carry the name of the one it
        // belongs to.
        SCOPED_TRACE(name);
        WorkDir dir;
        dir.copy_from(corpus + "/" + name + ".WS", std::string(name) + ".WS");
        TmuxSession session = start(dir);
        convert(session, "2", std::string(name) + ".WS", std::string(name) + ".VP");
        EXPECT_EQ(dir.read(std::string(name) + ".VP"),
                  WorkDir::read_file(expected + "/" + name + ".VP"));
        end_at_menu(session);
    }
}

TEST(KorvaneConversion, ATagLeftOpenIsClosedByTheNextConversion) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    dir.write("ONE.WS", "\x02");
    dir.write("TWO.WS",
              "\x02"
              "a\x02");
    TmuxSession session = start(dir);
    for (const char* name : {"ONE", "TWO"})
        convert(session, "2", std::string(name) + ".WS", std::string(name) + ".VP");
    EXPECT_EQ(dir.read("ONE.VP").substr(0, 6), "<B>\r\n\x1a");
    EXPECT_EQ(dir.read("TWO.VP").substr(0, 10), "<D>a<B>\r\n\x1a");
    end_at_menu(session);
}

TEST(KorvaneConversion, TheScreenDeviceShowsTheConvertedText) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    // The first line ends in a soft return and the second in a hard one, so both kinds of line end
    // are covered.
    dir.write("NOTE.WS", "Hello \x02world\x02\x8d\nsecond line\r\n\x1a");
    TmuxSession session = start(dir);
    convert(session, "2", "NOTE.WS", "scrn:");
    const PaneCapture screen = session.capture();
    // Text and progress marks share the screen here. The text begins right after the progress
    // message, and the mark for a finished line appears at the start of the next row.
    EXPECT_EQ(screen.row(0), "Conversion in progress...Hello <B>world<D>");
    EXPECT_EQ(screen.row(1), "*second line");
    // This is the mark for the second line, with no text after it.
    EXPECT_EQ(screen.row(2), "*");
    EXPECT_EQ(screen.row(3), "");
    EXPECT_EQ(screen.row(4), "Done!");
    // The name must be taken as a device, with no file of that name left in the directory.
    EXPECT_FALSE(dir.exists("SCRN"));
    end_at_menu(session);
}

}  // namespace
}  // namespace korvane::e2e
