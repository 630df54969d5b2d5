// The host terminal layer in a real terminal: the probe program (a known
// screen, then a log of the keys it decodes) run in tmux.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/tmux.h"

namespace korvane::e2e {
namespace {

const std::string probe = KORVANE_TERMINAL_PROBE;

// A directory of its own for each test, removed at the end.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/korvane-e2e-XXXXXX";
        if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = name;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string path_;
};

// The probe logs key n as "#n code/scan". Waits for entry n and gives it
// ("" when it does not come).
std::string log_entry(const TmuxSession& session, int n) {
    const std::string tag = "#" + std::to_string(n) + " ";
    std::string entry;
    const bool logged = session.wait_until([&] {
        const std::string text = session.text();
        const std::size_t at = text.find(tag);
        if (at == std::string::npos) return false;
        entry = text.substr(at, text.find_first_of(" \n", at + tag.size()) - at);
        return true;
    });
    return logged ? entry : "";
}

std::u32string characters(const PaneCapture& screen, int row, int col, std::size_t count) {
    return screen.row_characters(row).substr(static_cast<std::size_t>(col), count);
}

TEST(PaneCaptureParse, AttributesCarryOverFromCellToCellAndLineToLine) {
    const PaneCapture screen = PaneCapture::parse(
        "\x1b[37m\x1b[40mab\x1b[97m\x1b[44m\xe2\x98\xba\n"
        "c\x1b[1;33;41md\x1b[0m e\x1b[38;5;200;5mf\x1b[7mg\n",
        3, 8);
    EXPECT_EQ(screen.row(0), "ab\xe2\x98\xba");
    EXPECT_EQ(screen.row(1), "cd efg");
    EXPECT_EQ(screen.row(2), "");
    EXPECT_EQ(screen.cell(0, 0).pc_attribute(), 0x07);
    EXPECT_EQ(screen.cell(0, 2).character, U'\u263A');
    EXPECT_EQ(screen.cell(0, 2).pc_attribute(), 0x1F);
    EXPECT_EQ(screen.cell(1, 0).pc_attribute(), 0x1F);  // carried over the line end
    EXPECT_EQ(screen.cell(1, 1).pc_attribute(), 0x4E);  // bold yellow on red
    EXPECT_EQ(screen.cell(1, 2).pc_attribute(), 0x07);  // reset: the default colours
    EXPECT_EQ(screen.cell(1, 4).foreground, 200);
    EXPECT_TRUE(screen.cell(1, 4).blink);
    EXPECT_EQ(screen.cell(1, 4).pc_attribute(), std::nullopt);
    EXPECT_TRUE(screen.cell(1, 5).reverse);
    EXPECT_EQ(screen.cell(2, 7).character, U' ');
    EXPECT_EQ(screen.find_row("efg"), 1);
}

struct TermCase {
    const char* term;
    std::uint8_t white_on_blue;  // how 1Fh comes out
    std::uint8_t black_on_grey;  // 70h
    std::uint8_t blinking;       // 8Eh
};

class TerminalScreen : public ::testing::TestWithParam<TermCase> {};

TEST_P(TerminalScreen, ShowsTheGlyphsColoursAndCursor) {
    SKIP_WITHOUT_TMUX();
    const TermCase& c = GetParam();
    SessionOptions options;
    options.term = c.term;
    TmuxSession session({probe}, "/tmp", options);
    ASSERT_TRUE(session.wait_for_text("Keys:")) << session.text();
    const PaneCapture screen = session.capture();

    EXPECT_EQ(screen.row(0), "Korvane terminal probe");
    EXPECT_EQ(characters(screen, 1, 0, 4), U"\u263A\u263B\u2665\u2666");
    EXPECT_EQ(screen.cell(1, 31).character, U'\u2302');
    EXPECT_EQ(screen.cell(1, 32).character, U' ');  // code 0
    EXPECT_EQ(characters(screen, 2, 0, 3), U"\u00C7\u00FC\u00E9");
    EXPECT_EQ(screen.cell(3, 201 - 176).character, U'\u2554');
    EXPECT_EQ(screen.cell(4, 1).character, U'\u00DF');
    EXPECT_EQ(screen.cell(4, 31).character, U'\u00A0');
    EXPECT_EQ(screen.cell(24, 79).character, U'Z');

    EXPECT_EQ(screen.cell(0, 0).pc_attribute(), 0x07);
    EXPECT_EQ(screen.cell(0, 79).pc_attribute(), 0x07);
    EXPECT_EQ(screen.cell(1, 0).pc_attribute(), c.white_on_blue);
    EXPECT_EQ(screen.cell(1, 32).pc_attribute(), c.white_on_blue);
    EXPECT_EQ(screen.cell(3, 0).pc_attribute(), c.black_on_grey);
    EXPECT_EQ(screen.cell(4, 0).pc_attribute(), c.blinking);
    EXPECT_EQ(session.cursor(), (PaneCursor{5, 6, true}));
    EXPECT_FALSE(session.alternate_screen());
}

INSTANTIATE_TEST_SUITE_P(
    Terms, TerminalScreen,
    ::testing::Values(TermCase{"tmux-256color", 0x1F, 0x70, 0x8E},  // 16 colours
                      TermCase{"screen", 0x1F, 0x70, 0x8E},         // 8 colours and bold
                      TermCase{"vt100", 0x0F, 0x70, 0x8F}),         // no colours
    [](const auto& test) {
        std::string name = test.param.term;
        for (char& ch : name) {
            if (ch == '-') ch = '_';
        }
        return name;
    });

TEST(TerminalScreen, SixteenColoursAreTheTerminalsBrightColours) {
    SKIP_WITHOUT_TMUX();
    TmuxSession session({probe}, "/tmp");
    ASSERT_TRUE(session.wait_for_text("Keys:")) << session.text();
    const PaneCell cell = session.capture().cell(1, 0);
    EXPECT_EQ(cell.foreground, 15);
    EXPECT_EQ(cell.background, 4);
    EXPECT_FALSE(cell.bold);
}

TEST(TerminalScreen, PlainAsciiWhereTheLocaleIsNotUtf8) {
    SKIP_WITHOUT_TMUX();
    SessionOptions options;
    options.environment = {{"LC_ALL", "C"}};
    TmuxSession session({probe}, "/tmp", options);
    ASSERT_TRUE(session.wait_for_text("Keys:")) << session.text();
    const PaneCapture screen = session.capture();
    for (int row = 1; row <= 4; ++row) {
        for (const char32_t c : screen.row_characters(row)) {
            EXPECT_LT(c, U'\x7F') << "row " << row;
        }
    }
    EXPECT_EQ(screen.cell(3, 201 - 176).character, U'+');
    EXPECT_EQ(screen.cell(2, 2).character, U'e');
}

struct KeyCase {
    enum Send { press, type, bytes } send;
    std::string keys;
    std::string logged;
};

void expect_keys_logged(const TmuxSession& session, const std::vector<KeyCase>& cases) {
    int n = 0;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE("keys \"" + c.keys + "\"");
        switch (c.send) {
        case KeyCase::press: session.press(c.keys); break;
        case KeyCase::type: session.type(c.keys); break;
        case KeyCase::bytes: session.send_bytes(c.keys); break;
        }
        ++n;
        EXPECT_EQ(log_entry(session, n), "#" + std::to_string(n) + " " + c.logged)
            << session.text();
    }
}

TEST(TerminalKeys, DecodeAsThePcKeyboardGivesThem) {
    SKIP_WITHOUT_TMUX();
    TmuxSession session({probe}, "/tmp");
    ASSERT_TRUE(session.wait_for_text("Keys:")) << session.text();
    expect_keys_logged(session,
                       {
                           {KeyCase::press, "Up", "0/72"},
                           {KeyCase::press, "Down", "0/80"},
                           {KeyCase::press, "Left", "0/75"},
                           {KeyCase::press, "Right", "0/77"},
                           {KeyCase::press, "Home", "0/71"},
                           {KeyCase::press, "End", "0/79"},
                           {KeyCase::press, "C-End", "0/117"},
                           {KeyCase::press, "C-Home", "0/119"},
                           {KeyCase::press, "C-Left", "0/115"},
                           {KeyCase::press, "C-Right", "0/116"},
                           {KeyCase::press, "C-NPage", "0/118"},
                           {KeyCase::press, "PPage", "0/73"},
                           {KeyCase::press, "NPage", "0/81"},
                           {KeyCase::press, "IC", "0/82"},
                           {KeyCase::press, "DC", "0/83"},
                           {KeyCase::press, "F1", "0/59"},
                           {KeyCase::press, "F10", "0/68"},
                           {KeyCase::press, "F12", "0/134"},
                           {KeyCase::press, "S-F1", "0/84"},
                           {KeyCase::press, "S-Up", "0/72"},  // Shift leaves the grey keys alone
                           {KeyCase::press, "M-Up", "0/152"},
                           {KeyCase::bytes, "\x7f", "8/0"},  // Backspace as DEL
                           {KeyCase::bytes, "\x08", "8/0"},  // Backspace as Ctrl+H
                           {KeyCase::press, "Enter", "13/0"},
                           {KeyCase::press, "C-j", "10/0"},
                           {KeyCase::press, "Tab", "9/0"},
                           {KeyCase::press, "Escape", "27/0"},
                           {KeyCase::press, "M-a", "0/30"},
                           {KeyCase::press, "C-a", "1/0"},
                           {KeyCase::press, "C-s", "19/0"},           // no output flow control
                           {KeyCase::press, "C-\\", "28/0"},          // not a quit signal
                           {KeyCase::press, "C-z", "26/0"},           // not a suspend signal
                           {KeyCase::type, "\xc3\xa9", "130/0"},      // e acute
                           {KeyCase::type, "\xe2\x98\xba", "1/0"},    // the smiley glyph
                           {KeyCase::type, "\xe2\x82\xac", "0/255"},  // the euro sign: no PC code
                           {KeyCase::press, "C-c", "BREAK"},
                           {KeyCase::type, "x", "120/0"},
                       });
}

// Where the terminal description does not name the modified keys, their
// sequences are still read as keys, never typed as text.
TEST(TerminalKeys, DecodeSequencesTheTerminalDescriptionLacks) {
    SKIP_WITHOUT_TMUX();
    SessionOptions options;
    options.term = "screen";
    TmuxSession session({probe}, "/tmp", options);
    ASSERT_TRUE(session.wait_for_text("Keys:")) << session.text();
    expect_keys_logged(session, {
                                    {KeyCase::press, "C-End", "0/117"},
                                    {KeyCase::press, "C-Home", "0/119"},
                                    {KeyCase::press, "C-Left", "0/115"},
                                    {KeyCase::press, "C-Right", "0/116"},
                                    {KeyCase::press, "C-NPage", "0/118"},
                                    {KeyCase::bytes, "\x1b[1;5F", "0/117"},
                                    {KeyCase::bytes, "\x1b[H", "0/71"},
                                    {KeyCase::bytes, "\x1bOF", "0/79"},
                                    {KeyCase::bytes, "\x1b[8^", "0/117"},  // rxvt's Ctrl+End
                                    {KeyCase::bytes, "\x1b[15;2~", "0/88"},
                                    {KeyCase::bytes, "\x1b[99~", "0/255"},
                                    {KeyCase::type, "x", "120/0"},
                                });
}

TEST(TerminalEnd, LeavesTheLastScreenAndTheModesAsTheyWere) {
    SKIP_WITHOUT_TMUX();
    TempDir dir;
    TmuxSession session =
        TmuxSession::shell("stty -g > before; '" + probe +
                               "'; echo $? > status; stty -g > after; printf 'PROMPT>'; "
                               "exec sleep 600",
                           dir.path());
    ASSERT_TRUE(session.wait_for_text("Keys:")) << session.text();
    EXPECT_TRUE(session.keypad_mode());
    session.press("Up");
    ASSERT_EQ(log_entry(session, 1), "#1 0/72");
    session.type("q");
    ASSERT_TRUE(session.wait_for_text("PROMPT>")) << session.text();

    const PaneCapture screen = session.capture();
    EXPECT_EQ(screen.row(0), "Korvane terminal probe");
    EXPECT_EQ(screen.cell(1, 0).pc_attribute(), 0x1F);
    EXPECT_EQ(screen.row(6), "#1 0/72");
    EXPECT_EQ(screen.row(7), "PROMPT>");  // the line after the last one written
    EXPECT_EQ(screen.cell(24, 79).character, U'Z');
    EXPECT_EQ(session.cursor(), (PaneCursor{7, 7, true}));
    EXPECT_FALSE(session.alternate_screen());
    EXPECT_FALSE(session.keypad_mode());
    EXPECT_EQ(dir.read("status"), "0\n");
    EXPECT_EQ(dir.read("after"), dir.read("before"));
}

TEST(TerminalCrash, AFaultGivesTheModesBackAndStillKillsTheProgram) {
    SKIP_WITHOUT_TMUX();
    TempDir dir;
    TmuxSession session = TmuxSession::shell(
        "stty -g > before; '" + probe +
            "' --fault; echo $? > status; stty -g > after; printf 'PROMPT>'; exec sleep 600",
        dir.path());
    ASSERT_TRUE(session.wait_for_text("Keys:")) << session.text();
    session.type("f");
    ASSERT_TRUE(session.wait_for_text("PROMPT>")) << session.text();
    EXPECT_EQ(dir.read("status"), std::to_string(128 + SIGSEGV) + "\n");
    EXPECT_EQ(dir.read("after"), dir.read("before"));
}

class TerminalSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminalSignal, EndsTheProgramWithTheTerminalGivenBack) {
    SKIP_WITHOUT_TMUX();
    TmuxSession session({probe}, "/tmp");
    ASSERT_TRUE(session.wait_for_text("Keys:")) << session.text();
    session.signal(GetParam());
    EXPECT_EQ(session.wait_exit(), 0);
    const PaneCapture screen = session.capture();
    EXPECT_EQ(screen.row(0), "Korvane terminal probe");
    EXPECT_EQ(screen.row(6), "TERMINATED");
    EXPECT_EQ(session.cursor().row, 7);
    EXPECT_FALSE(session.keypad_mode());
}

INSTANTIATE_TEST_SUITE_P(TermAndHangUp, TerminalSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& test) {
                             return test.param == SIGTERM ? "SIGTERM" : "SIGHUP";
                         });

TEST(TerminalSize, TooSmallSaysSoRefusesKeysAndAResizeRedraws) {
    SKIP_WITHOUT_TMUX();
    SessionOptions options;
    options.columns = 60;
    options.rows = 20;
    TmuxSession session({probe}, "/tmp", options);
    ASSERT_TRUE(session.wait_until([&] {
        const std::string text = session.text();
        return text.find("Korvane needs a terminal of at least 80 columns and 25") !=
                   std::string::npos &&
               text.find("This one has 60 columns and 20 lines.") != std::string::npos;
    })) << session.text();
    EXPECT_EQ(session.text().find("Keys:"), std::string::npos);
    // A key nobody can see is refused with the bell, never dropped silently.
    const auto bell_rang = [&] { return session.format("#{window_bell_flag}") == "1"; };
    EXPECT_FALSE(bell_rang());
    session.type("x");
    EXPECT_TRUE(session.wait_until(bell_rang)) << "no bell for the key";

    session.resize(70, 22);
    EXPECT_TRUE(session.wait_for_text("has 70 columns and 22 lines.")) << session.text();

    session.resize(80, 25);
    ASSERT_TRUE(session.wait_for_text("Keys:")) << session.text();
    session.press("Up");
    EXPECT_EQ(log_entry(session, 1), "#1 0/72");

    session.resize(100, 30);
    ASSERT_TRUE(session.wait_until([&] { return session.capture().columns() == 100; }));
    session.press("Down");
    EXPECT_EQ(log_entry(session, 2), "#2 0/80");
    const PaneCapture screen = session.capture();
    EXPECT_EQ(screen.row(0), "Korvane terminal probe");
    EXPECT_EQ(screen.row(6), "#1 0/72");
    EXPECT_EQ(screen.cell(24, 79).character, U'Z');
    EXPECT_EQ(screen.cell(1, 0).pc_attribute(), 0x1F);
    EXPECT_EQ(screen.row(25), "");
}

}  // namespace
}  // namespace korvane::e2e
