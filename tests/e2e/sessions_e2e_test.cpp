// Whole sessions of korvane in a real terminal: a new user's first run from
// start to X, the ways a run can be cut short (SIGTERM, SIGHUP, a terminal
// that goes away, a disk that fills up) and what each leaves behind on the
// screen, in the terminal's modes and in the files.
#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/tmux.h"
#include "tests/e2e/work_dir.h"

namespace korvane::e2e {
namespace {

const std::string corpus = KORVANE_CORPUS;
const std::string expected = std::string(KORVANE_FIXTURES) + "/expected";

constexpr std::string_view menu_lines[] = {
    "                             ======= KORVANE =======",
    "",
    "                           1 - DOS to WS",
    "                           2 - WS to VENTURA PUBLISHER",
    "                           X - eXit",
    "",
};
constexpr std::string_view choose = "                      Choose:";
constexpr std::string_view dos_help[] = {
    "                           === DOS-to-WORDSTAR CONVERTER ===",
    "",
    "        This routine will convert a standard DOS file into the format",
    "          required by WordStar for paragraph reforming by converting",
    "         'hard' carriage returns (ASCII 13) into 'soft' CRs (ASCII 141).",
    "        if the file contains blank lines between paragraphs or indented",
    "          paragraphs, hard returns will be preserved at each paragraph end.",
    "",
};
constexpr std::string_view ventura_help[] = {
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
};
constexpr std::string_view input_prompt = "        file to convert:";
constexpr std::string_view output_prompt = "        Convert to file:";
constexpr std::string_view in_progress = "Conversion in progress...";

// What the screen must show, kept by the console's rules: 80 columns, text
// window rows 0-23 (row 24 is never written), long prints start on a new
// line, writing into the last column wraps at once, a line end on row 23
// scrolls the window.
class ExpectedScreen {
public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;

    ExpectedScreen() { clear(); }

    void clear() {
        cells_.assign(rows, std::u32string(columns, U' '));
        row_ = 0;
        col_ = 0;
    }
    void print(std::string_view text, bool end_line = false) {
        if (col_ != 0 && static_cast<int>(text.size()) > columns - col_) line_end();
        for (const char c : text) put(c);
        if (end_line) line_end();
    }
    // An answer typed at the cursor and ended with Enter.
    void typed(std::string_view answer) {
        for (const char c : answer) put(c);
        line_end();
    }
    void line_end() {
        col_ = 0;
        if (row_ < rows - 2) {
            ++row_;
            return;
        }
        std::rotate(cells_.begin(), cells_.begin() + 1, cells_.begin() + rows - 1);
        cells_[rows - 2] = std::u32string(columns, U' ');
    }
    void move_to_column(int column) { col_ = column - 1; }

    void menu() {
        for (const std::string_view line : menu_lines) print(line, true);
        move_to_column(10);
        print(choose);
    }

    const std::u32string& row(int r) const { return cells_[static_cast<std::size_t>(r)]; }
    PaneCursor cursor() const { return PaneCursor{row_, col_, true}; }

private:
    void put(char c) {
        cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(col_)] =
            static_cast<unsigned char>(c);
        if (++col_ == columns) line_end();
    }

    std::vector<std::u32string> cells_;
    int row_ = 0;
    int col_ = 0;
};

std::string ascii(const std::u32string& text) {
    std::string bytes;
    for (const char32_t c : text) bytes.push_back(c < 128 ? static_cast<char>(c) : '?');
    return bytes;
}

// Where the cursor was left; whether it shows is tmux's own once the pane's
// program has ended.
std::pair<int, int> row_and_column(const TmuxSession& session) {
    const PaneCursor cursor = session.cursor();
    return {cursor.row, cursor.col};
}

// Every cell as the model has it, in bright white on blue, and the cursor.
void expect_screen(const TmuxSession& session, const ExpectedScreen& want, bool running = true) {
    const PaneCapture screen = session.capture();
    for (int r = 0; r < ExpectedScreen::rows; ++r) {
        EXPECT_EQ(screen.row_characters(r), want.row(r))
            << "row " << r << "\n  shown: " << screen.row(r) << "\n   want: " << ascii(want.row(r));
        for (int c = 0; c < ExpectedScreen::columns; ++c) {
            if (screen.cell(r, c).pc_attribute() != 0x1F) {
                ADD_FAILURE() << "attribute at row " << r << " col " << c;
                return;
            }
        }
    }
    EXPECT_FALSE(session.alternate_screen());
    if (running) {
        EXPECT_EQ(session.cursor(), want.cursor());
    } else {
        EXPECT_EQ(row_and_column(session), std::make_pair(want.cursor().row, want.cursor().col));
    }
}

void answer(const TmuxSession& session, std::string_view text) {
    if (!text.empty()) session.type(text);
    session.press("Enter");
}

bool wait_row(const TmuxSession& session, int row, std::string_view text) {
    return session.wait_until([&] { return session.capture().row(row) == text; });
}

bool bell_rang(const TmuxSession& session) {
    return session.format("#{window_bell_flag}") == "1";
}

int hard_returns(std::string_view bytes) {
    int n = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string_view::npos;
         at = bytes.find("\r\n", at + 2))
        ++n;
    return n;
}

// A file as the program closes it: the data, one end-of-text byte, zeros up
// to a whole record.
std::string closed_file(std::string data) {
    data.push_back('\x1a');
    data.resize((data.size() + 127) / 128 * 128, '\0');
    return data;
}

// The DOS-to-WordStar rule for text made of lines shorter than 255 bytes,
// each ended by 13, 10, then one byte 26: a line keeps its hard return when
// it is the last or the next line is empty or begins with two blanks or a
// tab, and gets a soft return otherwise.
std::string wordstar_of(std::string_view text) {
    text = text.substr(0, text.find('\x1a'));
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        const std::size_t next = end + 2;
        const std::string_view rest = text.substr(next);
        const bool hard = rest.empty() || rest.starts_with("\r\n") || rest.starts_with("  ") ||
                          rest.starts_with("\t");
        out.append(text.substr(at, end - at));
        out.append(hard ? "\r\n" : "\x8d\n");
        at = next;
    }
    return out;
}

// Numbered lines in paragraphs that start after an empty line, with two
// blanks or with a tab, and lines that run on: hard and soft returns in an
// order that no shifted piece of the output matches. Ends with byte 26.
std::string paragraphs_text(std::size_t at_least) {
    std::string text;
    text.reserve(at_least + 64);
    for (long i = 0; text.size() < at_least; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 6) {
        case 0: break;
        case 1: text += "  P" + n + " starts"; break;
        case 2: text += "w" + n + " goes on"; break;
        case 3: text += "\tT" + n; break;
        case 4: text += "w" + n + " on"; break;
        default: text += "w" + n; break;
        }
        text += "\r\n";
    }
    text.push_back('\x1a');
    return text;
}

// Long paragraphs of 40 lines: few progress marks, all on one screen line.
std::string report_text(std::size_t at_least) {
    std::string text;
    for (long i = 0; text.size() < at_least; ++i) {
        if (i % 40 != 39) {
            text += "Line " + std::to_string(i) +
                    " of the report, filled out with words to a common length.";
        }
        text += "\r\n";
    }
    text.push_back('\x1a');
    return text;
}

void write_exactly(const WorkDir& dir, const std::string& name, const std::string& bytes) {
    {
        std::ofstream out(dir.file(name), std::ios::binary);
        out << bytes;
    }
    ASSERT_EQ(std::filesystem::file_size(dir.file(name)), bytes.size()) << name;
}

// Where `shown` first leaves `full`; npos when it is a prefix of it.
std::size_t first_difference(std::string_view shown, std::string_view full) {
    const std::size_t n = std::min(shown.size(), full.size());
    const auto at = std::mismatch(shown.begin(), shown.begin() + n, full.begin());
    const auto offset = static_cast<std::size_t>(at.first - shown.begin());
    if (offset < n) return offset;
    return shown.size() <= full.size() ? std::string_view::npos : n;
}

// An output that the program closed early: whole records, one end-of-text
// byte after data that the full conversion begins with, zeros after it. A
// conversion stopped at a progress mark ends its data with a hard return; a
// signal that came too late leaves the whole output, which is just as good.
void expect_closed_early(const std::string& output, const std::string& full_data) {
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.size() % 128, 0u) << output.size();
    const std::size_t end = output.find('\x1a');
    ASSERT_NE(end, std::string::npos) << "no end-of-text byte";
    EXPECT_EQ(output.find_first_not_of('\0', end + 1), std::string::npos)
        << "more than zeros after the end-of-text byte at " << end;
    EXPECT_EQ(end / 128, output.size() / 128 - 1)
        << "the end-of-text byte is not in the last record";
    const std::string_view data(output.data(), end);
    EXPECT_EQ(first_difference(data, full_data), std::string_view::npos)
        << "the data leaves the full conversion at byte " << first_difference(data, full_data);
    if (data.size() < full_data.size()) {
        EXPECT_TRUE(data.ends_with("\r\n")) << "stopped at " << end << ", not at a progress mark";
    }
}

std::optional<std::string> read_proc(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A process is gone when it has no entry any more or has only its exit
// status left (nobody may be there to collect it once tmux is gone).
bool process_gone(int pid) {
    const auto stat = read_proc("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    const std::size_t paren = stat->rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat->size()) return true;
    const char state = (*stat)[paren + 2];
    return state == 'Z' || state == 'X';
}

// The child of `parent` whose command name is `name`.
std::optional<int> child_process(int parent, std::string_view name) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto stat = read_proc(entry.path().string() + "/stat");
        if (!stat) continue;
        const std::size_t open = stat->find('(');
        const std::size_t close = stat->rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat->substr(close + 1));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && stat->substr(open + 1, close - open - 1) == name)
            return std::stoi(pid);
    }
    return std::nullopt;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> all;
    std::string word;
    for (const char c : text + " ") {
        if (c == ' ' || c == '\n' || c == ';') {
            if (!word.empty()) all.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    return all;
}

// ---------------------------------------------------------------------------
// A termination signal at a question

struct QuestionCase {
    const char* name;
    const char* choice;  // typed at the menu first, if any
    int prompt_row;
    std::string_view prompt;
};

void PrintTo(const QuestionCase& question, std::ostream* out) {
    *out << question.name;
}

class SignalAtAQuestion : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(SignalAtAQuestion, SigtermShowsBreakBelowAndGivesTheTerminalBack) {
    SKIP_WITHOUT_TMUX();
    const QuestionCase& question = GetParam();
    WorkDir dir;
    const TmuxSession session =
        TmuxSession::shell("stty -a > before.txt; '" + std::string(KORVANE_BINARY) +
                               "'; s=$?; stty -a > after.txt; echo status=$s; exec sleep 600",
                           dir.path());
    ASSERT_TRUE(session.wait_for_text("Choose:")) << session.text();
    if (question.choice != nullptr) {
        answer(session, question.choice);
        ASSERT_TRUE(wait_row(session, question.prompt_row, question.prompt)) << session.text();
    }
    std::optional<int> program;
    ASSERT_TRUE(session.wait_until([&] {
        program = child_process(session.pid(), "korvane");
        return program.has_value();
    }));
    EXPECT_TRUE(session.keypad_mode());
    EXPECT_FALSE(session.alternate_screen());

    ASSERT_EQ(kill(*program, SIGTERM), 0);
    ASSERT_TRUE(session.wait_for_text("status=")) << session.text();
    const PaneCapture screen = session.capture();
    EXPECT_EQ(screen.row(question.prompt_row), question.prompt);
    EXPECT_EQ(screen.row(question.prompt_row + 1), "*Break*");
    EXPECT_EQ(screen.cell(question.prompt_row + 1, 0).pc_attribute(), 0x1F);
    EXPECT_EQ(screen.row(question.prompt_row + 2), "status=0");
    EXPECT_TRUE(session.cursor().visible);
    EXPECT_FALSE(session.keypad_mode());
    EXPECT_FALSE(session.alternate_screen());

    const std::string before = dir.read("before.txt");
    const std::vector<std::string> modes = words(before);
    for (const char* mode : {"icanon", "echo", "isig", "ixon"}) {
        EXPECT_NE(std::find(modes.begin(), modes.end(), mode), modes.end()) << mode;
    }
    EXPECT_EQ(dir.read("after.txt"), before);
}

INSTANTIATE_TEST_SUITE_P(Questions, SignalAtAQuestion,
                         ::testing::Values(QuestionCase{"Menu", nullptr, 6,
                                                        "                               Choose:"},
                                           QuestionCase{"FileToConvert", "1", 9, input_prompt}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------
// A conversion cut short

// Large enough that the conversion is still running when the test sees it
// start: some tenths of a second of work on a fast machine.
constexpr std::size_t large_input = 48u << 20;

const std::string& large_text() {
    static const std::string text = paragraphs_text(large_input);
    return text;
}
const std::string& large_text_converted() {
    static const std::string data = wordstar_of(large_text());
    return data;
}

// korvane in `session` converting BIG.TXT to BIG.WS; returns once progress
// marks show (they soon scroll "Conversion in progress..." away).
void start_large_conversion(const TmuxSession& session) {
    ASSERT_TRUE(session.wait_for_text("Choose:")) << session.text();
    answer(session, "1");
    ASSERT_TRUE(wait_row(session, 9, input_prompt)) << session.text();
    answer(session, "BIG.TXT");
    ASSERT_TRUE(wait_row(session, 11, output_prompt)) << session.text();
    answer(session, "BIG.WS");
    ASSERT_TRUE(session.wait_for_text("**********")) << session.text();
}

bool marks_only(std::string_view row) {
    if (row.starts_with(in_progress)) row.remove_prefix(in_progress.size());
    return !row.empty() && row.find_first_not_of('*') == std::string_view::npos;
}

struct SignalCase {
    const char* name;
    int signal_number;
    bool shows_break;
};

void PrintTo(const SignalCase& signal_case, std::ostream* out) {
    *out << signal_case.name;
}

class SignalDuringAConversion : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalDuringAConversion, ClosesTheOutputAtTheNextMarkWithStatusZero) {
    SKIP_WITHOUT_TMUX();
    const SignalCase& signal_case = GetParam();
    WorkDir dir;
    ASSERT_NO_FATAL_FAILURE(write_exactly(dir, "BIG.TXT", large_text()));
    const TmuxSession session({KORVANE_BINARY}, dir.path());
    const int program = session.pid();
    ASSERT_NO_FATAL_FAILURE(start_large_conversion(session));
    ASSERT_EQ(kill(program, signal_case.signal_number), 0);
    EXPECT_EQ(session.wait_exit(), 0);

    const std::string output = dir.read("BIG.WS");
    expect_closed_early(output, large_text_converted());
    const bool whole = output == closed_file(large_text_converted());
    const PaneCapture screen = session.capture();
    if (whole) {
        // Too late for the marks: the finish step's beep or the menu's key
        // wait took the signal.
        EXPECT_TRUE(screen.find_row("Done!") || screen.find_row("*Break*")) << screen.text();
    } else if (signal_case.shows_break) {
        const int stop = screen.find_row("*Break*").value_or(-1);
        ASSERT_GE(stop, 1) << screen.text();
        EXPECT_EQ(screen.row(stop), "*Break*");
        // A row that the marks filled has wrapped already: the line end
        // before "*Break*" leaves it an empty line.
        const int marks = screen.row(stop - 1).empty() && stop >= 2 ? stop - 2 : stop - 1;
        EXPECT_TRUE(marks_only(screen.row(marks))) << screen.text();
        if (marks != stop - 1) {
            EXPECT_EQ(screen.row(marks).size(), 80u) << screen.text();
        }
        for (int r = stop + 1; r < 25; ++r) EXPECT_EQ(screen.row(r), "") << r;
        EXPECT_EQ(row_and_column(session), std::make_pair(stop + 1, 0));
    }
    EXPECT_FALSE(session.keypad_mode());
    EXPECT_TRUE(dir.read("BIG.TXT") == large_text()) << "the input changed";
}

INSTANTIATE_TEST_SUITE_P(TermAndHangUp, SignalDuringAConversion,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM, true},
                                           SignalCase{"SIGHUP", SIGHUP, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// The last line of a DOS text: the one before its final 13, 10 and 26.
std::string last_line_of(const std::string& text) {
    const std::size_t end = text.rfind("\r\n");
    const std::size_t start = text.rfind("\r\n", end - 1);
    return text.substr(start + 2, end - start - 2);
}

// Ctrl+C while a file is shown on the screen stops it there: "*Break*" comes
// long before the file would have scrolled by to its end, with status 0
// and the terminal given back.
TEST(SessionBreak, CtrlCWhileAFileIsShownOnTheScreenStopsItThere) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    ASSERT_NO_FATAL_FAILURE(write_exactly(dir, "BIG.TXT", large_text()));
    const TmuxSession session({KORVANE_BINARY}, dir.path());
    ASSERT_TRUE(session.wait_for_text("Choose:")) << session.text();
    answer(session, "1");
    ASSERT_TRUE(wait_row(session, 9, input_prompt)) << session.text();
    answer(session, "BIG.TXT");
    ASSERT_TRUE(wait_row(session, 11, output_prompt)) << session.text();
    answer(session, "SCRN:");
    // The text's own lines are scrolling by.
    ASSERT_TRUE(session.wait_for_text(" starts")) << session.text();
    session.press("C-c");
    ASSERT_TRUE(session.wait_for_text("*Break*")) << session.text();
    EXPECT_EQ(session.wait_exit(), 0);

    const PaneCapture screen = session.capture();
    const int stop = screen.find_row("*Break*").value_or(-1);
    ASSERT_GE(stop, 1) << screen.text();
    EXPECT_EQ(screen.row(stop), "*Break*");
    for (int r = stop + 1; r < 25; ++r) EXPECT_EQ(screen.row(r), "") << r;
    EXPECT_EQ(row_and_column(session), std::make_pair(stop + 1, 0));
    // Had the break waited for the finish step, the text's last line would
    // stand above "*Break*".
    const std::string last = last_line_of(large_text());
    EXPECT_EQ(screen.text().find(last), std::string::npos) << last << "\n" << screen.text();
    EXPECT_FALSE(screen.find_row("Done!"));
    EXPECT_FALSE(session.keypad_mode());
    EXPECT_FALSE(dir.exists("SCRN"));
    EXPECT_TRUE(dir.read("BIG.TXT") == large_text()) << "the input changed";
}

// A conversion onto a file that is already there, stopped by the signal
// half-way: the old file stays as it was (the same file, the same bytes)
// and nothing of the output is left, under its name or any other.
//
// The output is written under a hidden name beside the old file from the
// moment the output question is answered. The test learns of that name's
// creation from the kernel (inotify) and sends the signal at once, some
// microseconds later; the conversion of the large input takes tens of
// milliseconds even on a fast machine, so the signal comes while it runs.

// Names created in a directory, as the kernel tells them.
class CreationWatch {
public:
    explicit CreationWatch(const std::string& directory)
        : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (fd_ >= 0 && inotify_add_watch(fd_, directory.c_str(), IN_CREATE) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~CreationWatch() {
        if (fd_ >= 0) close(fd_);
    }
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;

    bool watching() const { return fd_ >= 0; }
    // The next name created, waiting up to `limit`; nothing when none came.
    std::optional<std::string> next(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (!pending_.empty()) {
                std::string name = pending_.front();
                pending_.erase(pending_.begin());
                return name;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            alignas(inotify_event) char buffer[4096];
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) pending_.emplace_back(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
    std::vector<std::string> pending_;
};

std::vector<std::string> names_in(const WorkDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_P(SignalDuringAConversion, LeavesTheFileTheOutputWasToReplaceAsItWas) {
    SKIP_WITHOUT_TMUX();
    const SignalCase& signal_case = GetParam();
    WorkDir dir;
    ASSERT_NO_FATAL_FAILURE(write_exactly(dir, "BIG.TXT", large_text()));
    const std::string old = closed_file("The old text, which must stay.\r\n");
    ASSERT_NO_FATAL_FAILURE(write_exactly(dir, "BIG.WS", old));
    struct stat before {};
    ASSERT_EQ(::stat(dir.file("BIG.WS").c_str(), &before), 0);
    CreationWatch created(dir.path());
    ASSERT_TRUE(created.watching()) << std::strerror(errno);

    const TmuxSession session({KORVANE_BINARY}, dir.path());
    const int program = session.pid();
    ASSERT_TRUE(session.wait_for_text("Choose:")) << session.text();
    answer(session, "1");
    ASSERT_TRUE(wait_row(session, 9, input_prompt)) << session.text();
    answer(session, "BIG.TXT");
    ASSERT_TRUE(wait_row(session, 11, output_prompt)) << session.text();
    answer(session, "BIG.WS");
    const std::optional<std::string> hidden = created.next(std::chrono::seconds(10));
    ASSERT_EQ(kill(program, signal_case.signal_number), 0);
    ASSERT_TRUE(hidden) << session.text();
    EXPECT_TRUE(hidden->starts_with(".")) << *hidden;
    EXPECT_EQ(session.wait_exit(), 0);

    const PaneCapture screen = session.capture();
    ASSERT_FALSE(screen.find_row("Done!")) << "the conversion ended before the signal came\n"
                                           << screen.text();
    if (signal_case.shows_break) {
        EXPECT_TRUE(screen.find_row("*Break*")) << screen.text();
    }
    EXPECT_EQ(dir.read("BIG.WS"), old);
    struct stat after {};
    ASSERT_EQ(::stat(dir.file("BIG.WS").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"BIG.TXT", "BIG.WS"}));
    EXPECT_TRUE(dir.read("BIG.TXT") == large_text()) << "the input changed";
}

// The same conversion run to its end: the output then takes the old file's
// place, and no other name is left.
TEST(ReplacingSession, AFinishedConversionTakesTheOldFilesPlace) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    const std::string text = paragraphs_text(64u << 10);
    ASSERT_NO_FATAL_FAILURE(write_exactly(dir, "IN.TXT", text));
    ASSERT_NO_FATAL_FAILURE(write_exactly(dir, "OUT.WS", closed_file("The old text.\r\n")));

    const TmuxSession session({KORVANE_BINARY}, dir.path());
    ASSERT_TRUE(session.wait_for_text("Choose:")) << session.text();
    answer(session, "1");
    ASSERT_TRUE(wait_row(session, 9, input_prompt)) << session.text();
    answer(session, "IN.TXT");
    ASSERT_TRUE(wait_row(session, 11, output_prompt)) << session.text();
    answer(session, "OUT.WS");
    ASSERT_TRUE(session.wait_for_text("Done!")) << session.text();
    answer(session, "X");
    EXPECT_EQ(session.wait_exit(), 0);

    EXPECT_TRUE(dir.read("OUT.WS") == closed_file(wordstar_of(text)));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"IN.TXT", "OUT.WS"}));
}

// Every signal that would end the program: the terminal's modes as
// `stty -g` gives them are the same before the program and after it. A
// request to end stops the program with "*Break*" and status 0; a crash
// still dies of its signal.
class EverySignal : public ::testing::TestWithParam<int> {};

bool is_crash(int signal_number) {
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
        if (s == signal_number) return true;
    }
    return false;
}

TEST_P(EverySignal, LeavesTheTerminalModesAsTheyWere) {
    SKIP_WITHOUT_TMUX();
    const int signal_number = GetParam();
    WorkDir dir;
    // The inner shell notes its process number and becomes the program.
    const TmuxSession session = TmuxSession::shell(
        "stty -g > before; sh -c 'echo $$ > pid; exec \"$0\"' '" + std::string(KORVANE_BINARY) +
            "'; echo $? > status; stty -g > after; printf 'PROMPT>'; exec sleep 600",
        dir.path());
    ASSERT_TRUE(session.wait_for_text("Choose:")) << session.text();
    const int program = std::atoi(dir.read("pid").c_str());
    ASSERT_GT(program, 0);
    ASSERT_EQ(kill(program, signal_number), 0);
    ASSERT_TRUE(session.wait_for_text("PROMPT>")) << session.text();
    const int expected_status = is_crash(signal_number) ? 128 + signal_number : 0;
    EXPECT_EQ(dir.read("status"), std::to_string(expected_status) + "\n");
    EXPECT_EQ(dir.read("after"), dir.read("before"));
    if (!is_crash(signal_number)) {
        EXPECT_TRUE(session.capture().find_row("*Break*")) << session.text();
        EXPECT_FALSE(session.keypad_mode());
    }
}

INSTANTIATE_TEST_SUITE_P(EndingAndCrashing, EverySignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2,
                                           SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
                                           SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX, SIGSEGV, SIGBUS,
                                           SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT),
                         [](const auto& test) {
                             if (test.param == SIGRTMIN) return std::string("SIGRTMIN");
                             if (test.param == SIGRTMAX) return std::string("SIGRTMAX");
                             return std::string("SIG") + sigabbrev_np(test.param);
                         });

TEST(SessionEnd, TheTerminalClosedUnderAConversionStillClosesTheOutput) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    ASSERT_NO_FATAL_FAILURE(write_exactly(dir, "BIG.TXT", large_text()));
    std::optional<TmuxSession> session;
    session.emplace(std::vector<std::string>{KORVANE_BINARY}, dir.path());
    const int program = session->pid();
    ASSERT_NO_FATAL_FAILURE(start_large_conversion(*session));
    session.reset();  // the server goes, and the program's terminal with it

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!process_gone(program) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(process_gone(program)) << "korvane still runs without its terminal";
    expect_closed_early(dir.read("BIG.WS"), large_text_converted());
    EXPECT_TRUE(dir.read("BIG.TXT") == large_text()) << "the input changed";
}

// ---------------------------------------------------------------------------
// A new user's first session

TEST(NewUserSession, FromAMistypedChoiceThroughThreeConversionsAndTheScreenToExit) {
    SKIP_WITHOUT_TMUX();
    WorkDir dir;
    dir.copy_from(corpus + "/PROJ-ASC.TXT", "PROJ-ASC.TXT");
    dir.copy_from(corpus + "/PROJECT.WS", "PROJECT.WS");
    // PROJECT.WS opens one more quote than it closes (134 "<169>", 133
    // "<170>" in its output): the next document's first quote closes it.
    const std::string quote = "\"Hi\" there\r\n\x1a";
    const std::string note = "Shown \x02here\x02\r\n\x1a";
    dir.write("QUOTE.WS", quote);
    dir.write("NOTE.WS", note);
    const std::string project_ws = dir.read("PROJECT.WS");
    const std::string proj_asc = dir.read("PROJ-ASC.TXT");
    const std::string wordstar = WorkDir::read_file(expected + "/PROJ-ASC.WS");
    const std::string ventura = WorkDir::read_file(expected + "/PROJECT.VP");

    TmuxSession session({KORVANE_BINARY}, dir.path());
    ExpectedScreen want;
    want.menu();
    ASSERT_TRUE(wait_row(session, 6, "                               Choose:")) << session.text();
    expect_screen(session, want);
    EXPECT_FALSE(bell_rang(session));

    // A choice the menu does not have: a beep and the menu again.
    session.type("3");
    ASSERT_TRUE(wait_row(session, 6, "                               Choose:3")) << session.text();
    session.press("Enter");
    ASSERT_TRUE(session.wait_until([&] { return bell_rang(session); })) << "no beep";
    ASSERT_TRUE(wait_row(session, 6, "                               Choose:")) << session.text();
    want.clear();
    want.menu();
    expect_screen(session, want);

    answer(session, "1");
    want.clear();
    for (const std::string_view line : dos_help) want.print(line, true);
    want.print("", true);
    want.print(input_prompt);
    ASSERT_TRUE(wait_row(session, 9, input_prompt)) << session.text();
    expect_screen(session, want);

    // "?" lists the directory by 8.3 names from the top of a cleared screen.
    answer(session, "?");
    want.clear();
    for (const char* entry : {"NOTE    .WS ", "PROJ-ASC.TXT", "PROJECT .WS ", "QUOTE   .WS "})
        want.print(std::string(entry) + " ");
    want.line_end();
    want.print("", true);
    want.print("", true);
    want.print(input_prompt);
    ASSERT_TRUE(wait_row(session, 3, input_prompt)) << session.text();
    expect_screen(session, want);

    answer(session, "MISSING.TXT");
    want.typed("MISSING.TXT");
    want.print("                  ===Filespec Error===", true);
    want.print("", true);
    want.print(input_prompt);
    ASSERT_TRUE(wait_row(session, 6, input_prompt)) << session.text();
    expect_screen(session, want);

    answer(session, "PROJ-ASC.TXT");
    want.typed("PROJ-ASC.TXT");
    want.print("", true);
    want.print(output_prompt);
    ASSERT_TRUE(wait_row(session, 8, output_prompt)) << session.text();
    expect_screen(session, want);

    answer(session, "PROJ-ASC.WS");
    want.typed("PROJ-ASC.WS");
    want.print("", true);
    want.print(in_progress);
    for (int mark = 1; mark < hard_returns(wordstar); ++mark) want.print("*");
    want.line_end();
    want.print("Done!", true);
    want.menu();
    ASSERT_TRUE(session.wait_for_text("Done!")) << session.text();
    ASSERT_TRUE(session.wait_until([&] { return session.cursor() == want.cursor(); }));
    expect_screen(session, want);

    // Each conversion below runs with what the ones before it left open.
    struct Conversion {
        const char* input;
        const char* output;
        int marks;
        std::string_view shown;  // what the screen device prints
    };
    const Conversion conversions[] = {
        {"PROJECT.WS", "PROJECT.VP", hard_returns(ventura) - 1, ""},
        {"QUOTE.WS", "QUOTE.VP", 1, ""},
        {"NOTE.WS", "SCRN:", 0, "Shown <B>here<D>"},
    };
    for (const Conversion& conversion : conversions) {
        SCOPED_TRACE(conversion.input);
        answer(session, "2");
        want.typed("2");
        want.clear();
        for (const std::string_view line : ventura_help) want.print(line, true);
        want.print("", true);
        want.print(input_prompt);
        ASSERT_TRUE(wait_row(session, 19, input_prompt)) << session.text();
        expect_screen(session, want);

        answer(session, conversion.input);
        want.typed(conversion.input);
        want.print("", true);
        want.print(output_prompt);
        ASSERT_TRUE(wait_row(session, 21, output_prompt)) << session.text();
        answer(session, conversion.output);

        want.clear();
        want.print(in_progress);
        for (int mark = 0; mark < conversion.marks; ++mark) want.print("*");
        if (!conversion.shown.empty()) {
            // Each line the screen device gets ends with a line end, and the
            // line's mark follows it; the last, empty line ends one more.
            want.print(conversion.shown, true);
            want.print("*");
            want.line_end();
        }
        want.line_end();
        want.print("Done!", true);
        want.menu();
        ASSERT_TRUE(session.wait_for_text("Done!")) << session.text();
        ASSERT_TRUE(session.wait_until([&] { return session.cursor() == want.cursor(); }))
            << session.text();
        expect_screen(session, want);
    }

    answer(session, "X");
    EXPECT_EQ(session.wait_exit(), 0);
    want.clear();
    want.line_end();
    expect_screen(session, want, false);
    EXPECT_FALSE(session.keypad_mode());

    EXPECT_EQ(dir.read("PROJ-ASC.WS"), wordstar);
    EXPECT_EQ(dir.read("PROJECT.VP"), ventura);
    EXPECT_EQ(dir.read("QUOTE.VP"), closed_file("<170>Hi<169> there\r\n\r\n"));
    EXPECT_EQ(dir.read("PROJ-ASC.TXT"), proj_asc);
    EXPECT_EQ(dir.read("PROJECT.WS"), project_ws);
    EXPECT_EQ(dir.read("QUOTE.WS"), quote);
    EXPECT_EQ(dir.read("NOTE.WS"), note);
    EXPECT_FALSE(dir.exists("MISSING.TXT"));
    EXPECT_FALSE(dir.exists("SCRN"));
}

// ---------------------------------------------------------------------------
// A disk that fills up

// Lazily detached, so that the mount goes even when a test fails with the
// program still in the directory.
class TmpfsMount {
public:
    explicit TmpfsMount(std::string directory) : directory_(std::move(directory)) {}
    ~TmpfsMount() { umount2(directory_.c_str(), MNT_DETACH); }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

private:
    std::string directory_;
};

TEST(DiskFullSession, ReportsTheWriteThatFailedAndKeepsWholeRecords) {
    SKIP_WITHOUT_TMUX();
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    WorkDir dir;
    // 64 pages of 4 KiB. The input takes 38 of them; its conversion, as long
    // as the input, would need 38 more and finds 26.
    if (mount("tmpfs", dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const TmpfsMount unmount(dir.path());
    const std::string text = report_text(150u << 10);
    ASSERT_NO_FATAL_FAILURE(write_exactly(dir, "BIG.TXT", text));

    const TmuxSession session({KORVANE_BINARY}, dir.path());
    ASSERT_TRUE(session.wait_for_text("Choose:")) << session.text();
    answer(session, "1");
    ASSERT_TRUE(wait_row(session, 9, input_prompt)) << session.text();
    answer(session, "BIG.TXT");
    ASSERT_TRUE(wait_row(session, 11, output_prompt)) << session.text();
    answer(session, "OUT.WS");
    EXPECT_EQ(session.wait_exit(), 0);

    const PaneCapture screen = session.capture();
    const int report = screen.find_row("Disk full in line ").value_or(-1);
    ASSERT_EQ(report, 14) << screen.text();
    const std::string statement = screen.row(report).substr(18);
    EXPECT_TRUE(statement == "530" || statement == "550" || statement == "560" ||
                statement == "200")
        << screen.row(report);
    EXPECT_EQ(screen.row(12), "");
    EXPECT_TRUE(screen.row(13).starts_with(in_progress) && marks_only(screen.row(13)))
        << screen.row(13);
    for (int r = report + 1; r < 25; ++r) EXPECT_EQ(screen.row(r), "") << r;
    EXPECT_EQ(row_and_column(session), std::make_pair(report + 2, 0));

    const std::string output = dir.read("OUT.WS");
    EXPECT_EQ(output.size() % 128, 0u) << output.size();
    EXPECT_EQ(output.find('\x1a'), std::string::npos) << "an end-of-text byte on a full disk";
    const std::string full = wordstar_of(text);
    EXPECT_LT(output.size(), full.size());
    EXPECT_EQ(first_difference(output, full), std::string::npos)
        << "the kept records leave the conversion at byte " << first_difference(output, full);
    EXPECT_TRUE(dir.read("BIG.TXT") == text) << "the input changed";
}

// The same onto a file that is there already: the report is the same, and
// the file stays as it was, with nothing of the output left beside it.
TEST(DiskFullSession, LeavesTheFileTheOutputWasToReplaceAsItWas) {
    SKIP_WITHOUT_TMUX();
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    WorkDir dir;
    if (mount("tmpfs", dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const TmpfsMount unmount(dir.path());
    const std::string text = report_text(150u << 10);
    ASSERT_NO_FATAL_FAILURE(write_exactly(dir, "BIG.TXT", text));
    const std::string old = closed_file("The old text, which must stay.\r\n");
    ASSERT_NO_FATAL_FAILURE(write_exactly(dir, "OUT.WS", old));

    const TmuxSession session({KORVANE_BINARY}, dir.path());
    ASSERT_TRUE(session.wait_for_text("Choose:")) << session.text();
    answer(session, "1");
    ASSERT_TRUE(wait_row(session, 9, input_prompt)) << session.text();
    answer(session, "BIG.TXT");
    ASSERT_TRUE(wait_row(session, 11, output_prompt)) << session.text();
    answer(session, "OUT.WS");
    EXPECT_EQ(session.wait_exit(), 0);

    const PaneCapture screen = session.capture();
    EXPECT_EQ(screen.find_row("Disk full in line ").value_or(-1), 14) << screen.text();
    EXPECT_EQ(dir.read("OUT.WS"), old);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"BIG.TXT", "OUT.WS"}));
    EXPECT_TRUE(dir.read("BIG.TXT") == text) << "the input changed";
}

}  // namespace
}  // namespace korvane::e2e
