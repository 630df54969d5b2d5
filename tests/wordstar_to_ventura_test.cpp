#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "convert/conversions.h"
#include "runtime/error.h"
#include "runtime/screen_device.h"
#include "tests/support/conversion_rig.h"

namespace korvane {
namespace {

const std::string crlf = bytes({13, 10});

struct Case {
    const char* name;
    std::string input;
    std::string output;
    int marks;
};

// The ways the filter takes its bytes: the plain filter; in every kind of
// vector steps the processor has, where the line's memory has room; and
// all by the table where it has almost none.
struct Way {
    std::string name;
    std::size_t line_memory;
    VectorSteps steps;
};
const std::vector<Way>& ways() {
    static const std::vector<Way> all = [] {
        std::vector<Way> w{
            {vector_steps_name(VectorSteps::none), ventura_line_memory, VectorSteps::none},
            {vector_steps_name(VectorSteps::widest), ventura_line_memory, VectorSteps::widest},
            {"table steps", 8, VectorSteps::widest}};
        for (const VectorSteps steps : vector_steps_here())
            w.push_back({vector_steps_name(steps), ventura_line_memory, steps});
        return w;
    }();
    return all;
}

std::string convert(const std::string& input, int& marks, const Way& way = ways()[1]) {
    EnhancementTable toggles = load_enhancements();
    ConversionRig rig(input);
    std::string out = rig.wordstar_to_ventura(toggles, way.line_memory, way.steps);
    marks = rig.lines_reported;
    return out;
}

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        for (const Way& way : ways()) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << way.name);
            int marks = 0;
            EXPECT_EQ(convert(c.input, marks, way), c.output);
            EXPECT_EQ(marks, c.marks);
        }
    }
}

TEST(WordStarToVentura, WorkedExample) {
    const std::string input = bytes({32, 32}) + "The " + bytes({2}) + "bold" + bytes({2}) +
                              " word " + bytes({160, 34}) + "hi" + bytes({34}) + " ex" +
                              bytes({31}) + "amp" + bytes({31, 141, 10}) + "ple." + crlf + ".PA" +
                              crlf + bytes({26});
    int marks = 0;
    EXPECT_EQ(convert(input, marks),
              "The <B>bold<D> word <169>hi<170> examp-" + crlf + "ple." + crlf + crlf);
    EXPECT_EQ(marks, 2);
}

TEST(WordStarToVentura, ByteFilterEdgeCases) {
    expect_cases({
        {"empty input", "", crlf, 0},
        {"spaces and soft spaces only", bytes({32, 160, 32, 160}) + crlf + bytes({26}), crlf + crlf,
         1},
        {"a control byte ends the leading run", bytes({32, 32, 2, 32, 'x', 13, 10, 26}),
         "<B> x" + crlf + crlf, 1},
        {"a soft space keeps the line start", bytes({160, 32, 'x', 32, 160, 'y', 26}), "x y" + crlf,
         0},
        {"10 alone is dropped, a tab is a space", bytes({'a', 10, 9, 'b', 10, 'c', 10, 26}),
         "a bc" + crlf, 0},
        {"159 is dropped, 31 appended", bytes({'a', 159, 'b', 31, 'c', 'd', 13, 10, 26}),
         "abcd" + crlf + crlf, 1},
        {"142 toggles the quote row like 34 and 162", bytes({142, 'q', 34, 162, 'r', 142, 26}),
         "<169>q<170><169>r<170>" + crlf, 0},
        {"toggles of every row", bytes({19, 'u', 147, 24, 'x', 152, 25, 'i', 153, 130, 'b', 2, 26}),
         "<U>u<D><X>x<D><MI>i<D><B>b<D>" + crlf, 0},
        {"last line with soft hyphens is written as built", "a" + crlf + bytes({'x', 31, 'y', 'z'}),
         "a" + crlf + bytes({'x', 31, 'y', 'z'}) + crlf, 1},
        {"last line '.pa' is written", "a" + crlf + ".pa" + bytes({26}), "a" + crlf + ".pa" + crlf,
         1},
        {"26 in the middle ends the input", "ab" + crlf + "cd" + bytes({26}) + "ef" + crlf,
         "ab" + crlf + "cd" + crlf, 1},
        {"no 26: the bytes 0 of the last record are dropped", "ab" + crlf, "ab" + crlf + crlf, 1},
    });
}

// A finished line takes the byte after it along only when that is a line
// feed; any other byte begins the next line. WordStar ends an overprinted
// line with a 13 alone, and its text must not lose its first letter.
TEST(WordStarToVentura, WhatALineEndTakesAlong) {
    const std::string record_less_1(127, 'a');
    const std::string record_less_2(126, 'a');
    expect_cases({
        {"13 then a letter", "ab" + bytes({13}) + "cd" + crlf + bytes({26}),
         "ab" + crlf + "cd" + crlf + crlf, 2},
        {"141 then a letter", "ab" + bytes({141}) + "cd" + bytes({26}), "ab" + crlf + "cd" + crlf,
         1},
        {"13 then 13", "ab" + bytes({13, 13}) + "cd" + crlf + bytes({26}),
         "ab" + crlf + crlf + "cd" + crlf + crlf, 3},
        {"13 then 10", "ab" + bytes({13, 10}) + "cd" + bytes({26}), "ab" + crlf + "cd" + crlf, 1},
        {"13 then 138, a page break", "ab" + bytes({13, 138}) + "cd" + bytes({26}),
         "ab" + crlf + "cd" + crlf, 1},
        {"141 then 138", "ab" + bytes({141, 138}) + "cd" + bytes({26}), "ab" + crlf + "cd" + crlf,
         1},
        {"only one line feed goes along", "ab" + bytes({13, 10, 10, 138}) + "cd" + bytes({26}),
         "ab" + crlf + "cd" + crlf, 1},
        {"13 then spaces: the next line's start",
         "ab" + bytes({13, 32, 160, 32}) + "cd" + bytes({26}), "ab" + crlf + "cd" + crlf, 1},
        {"13 then a control byte", "ab" + bytes({13, 2}) + "cd" + bytes({26}),
         "ab" + crlf + "<B>cd" + crlf, 1},
        {"13 then a dot command", "ab" + bytes({13}) + ".pa" + crlf + "cd" + bytes({26}),
         "ab" + crlf + "cd" + crlf, 1},
        {"13 at the end", "ab" + bytes({13, 26}), "ab" + crlf + crlf, 1},
        {"13 at the end, no 26", "ab" + bytes({13}), "ab" + crlf + crlf, 1},
        {"13 ends a record, a letter begins the next",
         record_less_1 + bytes({13}) + "b" + bytes({26}), record_less_1 + crlf + "b" + crlf, 1},
        {"13 ends a record, 10 begins the next",
         record_less_1 + bytes({13, 10}) + "b" + bytes({26}), record_less_1 + crlf + "b" + crlf, 1},
        {"13 second-to-last in a record, a letter last",
         record_less_2 + bytes({13}) + "bc" + bytes({26}), record_less_2 + crlf + "bc" + crlf, 1},
        {"13 second-to-last in a record, 10 last",
         record_less_2 + bytes({13, 10}) + "bc" + bytes({26}), record_less_2 + crlf + "bc" + crlf,
         1},
        {"13 ends a record, 26 begins the next", record_less_1 + bytes({13, 26}),
         record_less_1 + crlf + crlf, 1},
    });
}

// A tab, plain (9) or with its high bit (137), is a space: between words
// one space, at a line start dropped like the spaces there.
TEST(WordStarToVentura, TabsAreSpaces) {
    const std::string tail = crlf + bytes({26});
    expect_cases({
        {"a tab between words", "Component" + bytes({9}) + "ZC.COM" + tail,
         "Component ZC.COM" + crlf + crlf, 1},
        {"137 between words", "a" + bytes({137}) + "b" + tail, "a b" + crlf + crlf, 1},
        {"two tabs, two spaces", "a" + bytes({9, 137}) + "b" + tail, "a  b" + crlf + crlf, 1},
        {"tabs at a line start", bytes({9, 9, 32, 137, 160}) + "x" + bytes({9}) + "y" + tail,
         "x y" + crlf + crlf, 1},
        {"tabs after the line start ends", bytes({2, 9}) + "x" + tail, "<B> x" + crlf + crlf, 1},
        {"tabs in front of a dot command", bytes({9, 137}) + ".pa" + crlf + "z" + bytes({26}),
         "z" + crlf, 0},
        {"a line of tabs only", bytes({9, 137, 9}) + tail, crlf + crlf, 1},
        {"tabs at a line start after a lone 13", "a" + bytes({13, 9, 9}) + "b" + tail,
         "a" + crlf + "b" + crlf + crlf, 2},
        {"a tab in the last line", "a" + bytes({9}) + "b", "a b" + crlf, 0},
        {"a run of tabs at the start of a long line", std::string(40, char(9)) + "x" + tail,
         "x" + crlf + crlf, 1},
    });
}

TEST(WordStarToVentura, SoftHyphens) {
    expect_cases({
        {"interior removed, final kept as -", bytes({'e', 'x', 31, 'a', 'm', 'p', 31, 13, 10, 26}),
         "examp-" + crlf + crlf, 1},
        {"removed one after the other", bytes({'a', 31, 'b', 31, 'c', 31, 13, 10, 26}),
         "abc-" + crlf + crlf, 1},
        {"second-to-last stays 31", bytes({'a', 'b', 31, 'c', 13, 10, 26}),
         bytes({'a', 'b', 31, 'c'}) + crlf + crlf, 1},
        {"two at the end", bytes({'a', 'b', 31, 31, 13, 10, 26}),
         bytes({'a', 'b', 31, '-'}) + crlf + crlf, 1},
        {"one alone", bytes({31, 13, 10, 26}), "-" + crlf + crlf, 1},
        {"the removal stops at a 31 second-to-last", bytes({'a', 31, 'b', 31, 31, 13, 10, 26}),
         bytes({'a', 'b', 31, '-'}) + crlf + crlf, 1},
        {"leading ones", bytes({31, 31, 'a', 'b', 13, 10, 26}), "ab" + crlf + crlf, 1},
    });
}

TEST(WordStarToVentura, DotCommands) {
    const std::string tail = crlf + "z" + bytes({26});
    const std::string written = crlf + "z" + crlf;  // what follows a written line
    const std::string left_out = "z" + crlf;
    expect_cases({
        {".pa", ".pa" + tail, left_out, 0},
        {".PA", ".PA" + tail, left_out, 0},
        {".Pa", ".Pa" + tail, left_out, 0},
        {".pA", ".pA" + tail, left_out, 0},
        {".pa 12", ".pa 12" + tail, left_out, 0},
        {".ig some text", ".ig some text" + tail, left_out, 0},
        {"after leading spaces", "  .pa" + tail, left_out, 0},
        {"high-bit letters", bytes({'.', 240, 225}) + tail, left_out, 0},
        {"a soft hyphen removed in front", bytes({31, '.', 'p', 'a'}) + tail, left_out, 0},
        {"a soft hyphen removed after the dot", bytes({'.', 31, 'p', 'a', 'x'}) + tail, left_out,
         0},
        {"the last line is never left out", ".pa" + bytes({26}), ".pa" + crlf, 0},
        {".. remark", ".. remark" + tail, ".. remark" + written, 1},
        {".5 inch", ".5 inch" + tail, ".5 inch" + written, 1},
        {"...", "..." + tail, "..." + written, 1},
        {"a soft hyphen third of four", bytes({'.', 'p', 31, 'a'}) + tail,
         bytes({'.', 'p', 31, 'a'}) + written, 1},
        {"'.' alone", "." + tail, "." + written, 1},
        {"'.x'", ".x" + tail, ".x" + written, 1},
        {"'.p' with a final soft hyphen", bytes({'.', 'p', 31}) + tail, ".p-" + written, 1},
        {"not an upper-case letter lowered", ".[a" + tail, ".[a" + written, 1},
        {"no code", ".zz" + tail, ".zz" + written, 1},
    });
    const DotCommandTable table = load_dot_commands();
    for (const std::string& code : table.codes) {
        SCOPED_TRACE(code);
        std::string upper = code;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        int marks = 0;
        EXPECT_EQ(convert("." + upper + "!" + tail, marks), left_out);
        EXPECT_EQ(convert("." + code + tail, marks), left_out);
        EXPECT_EQ(marks, 0);
    }
}

// Every input byte value in the middle of a line, between spaces:
// 32, b, 32, 'z'. What b gives, and whether the space after it stays,
// follows the table of outcomes byte value by byte value.
TEST(WordStarToVentura, EveryByteValue) {
    auto in = [](std::initializer_list<int> list, int b) {
        for (int x : list)
            if (x == b) return true;
        return false;
    };
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        std::string expected;
        int expected_marks = 0;
        const std::string line = bytes({32, b, 32, 'z', 13, 10, 26});
        if (b == 13 || b == 141) {
            // An empty line; the space begins the next, which drops it.
            expected = crlf + "z" + crlf + crlf;
            expected_marks = 2;
        } else if (b == 26) {
            expected = crlf;
        } else {
            std::string made;
            if (in({2, 130}, b)) made = "<B>";
            if (in({14, 34, 142, 162}, b)) made = "<169>";
            if (in({19, 147}, b)) made = "<U>";
            if (in({24, 152}, b)) made = "<X>";
            if (in({25, 153}, b)) made = "<MI>";
            // A 31 is appended, and then removed as a soft hyphen with two
            // bytes after it.
            if (b >= 33 && b <= 127 && b != 34) made = std::string(1, char(b));
            if (b >= 161 && b != 162) made = std::string(1, char(b - 128));
            const bool line_start_stays = b == 32 || b == 160 || b == 9 || b == 137;
            expected = made + (line_start_stays ? "" : " ") + "z" + crlf + crlf;
            expected_marks = 1;
        }
        int marks = 0;
        EXPECT_EQ(convert(line, marks), expected);
        EXPECT_EQ(marks, expected_marks);
    }
}

TEST(WordStarToVentura, TogglesCarryOverBetweenConversions) {
    EnhancementTable toggles = load_enhancements();
    {
        ConversionRig rig(bytes({2}));
        EXPECT_EQ(rig.wordstar_to_ventura(toggles), "<B>" + crlf);
    }
    EXPECT_EQ(toggles.rows[1].toggle_state, -1);
    {
        ConversionRig rig(bytes({2, 'a', 2, 26}));
        EXPECT_EQ(rig.wordstar_to_ventura(toggles), "<D>a<B>" + crlf);
    }
    EXPECT_EQ(toggles.rows[1].toggle_state, -1);
    for (int row : {0, 2, 3, 4}) EXPECT_EQ(toggles.rows[row].toggle_state, 0);
}

TEST(WordStarToVentura, FailuresCarryTheirStatement) {
    struct Failure {
        const char* name;
        std::string input;
        FakeDisk::Call call;
        Statement statement;
    };
    const std::string filler(126, 'a');
    const Failure failures[] = {
        {"record read in the end test", filler + "bc", FakeDisk::Call::read_record,
         Statement::ws_end_test},
        {"record read in the look for the line feed", std::string(127, 'a') + bytes({13, 10}),
         FakeDisk::Call::read_record, Statement::ws_line_feed_read},
        {"write of a finished line", std::string(200, 'a') + crlf + bytes({26}),
         FakeDisk::Call::write_record, Statement::ws_write_finished_line},
        {"write of the last line", std::string(200, 'a') + bytes({26}),
         FakeDisk::Call::write_record, Statement::ws_write_last},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EnhancementTable toggles = load_enhancements();
        ConversionRig rig(f.input);
        rig.disk.fail(f.call, 1, error::disk_media_error);
        try {
            wordstar_to_ventura(*rig.input, rig.sink, rig.constants, rig.dot_commands, toggles,
                                [] {});
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), error::disk_media_error);
            EXPECT_EQ(e.statement(), f.statement);
        }
    }
}

// ------------------------------------------------------------ long lines

// The conversion as its steps read, on whole strings, for comparison with
// lines that go through in pieces. `input` is the text as the input slot
// delivers it (nothing after a 26).
struct Reference {
    std::string output;
    int marks = 0;
};

Reference reference_conversion(std::string_view input, const std::string& line_end) {
    const DotCommandTable dots = load_dot_commands();
    EnhancementTable table = load_enhancements();
    Reference ref;
    std::size_t i = 0;
    const std::size_t end = std::min(input.find(char(26)), input.size());
    for (;;) {
        std::string line;
        bool start = true;
        for (;;) {
            if (i >= end) {
                ref.output += line + line_end;
                return ref;
            }
            int c = static_cast<unsigned char>(input[i++]);
            if (c == 9 || c == 137) c = 32;
            if (c == 160) continue;
            if (c == 32 && start) continue;
            start = false;
            if (c == 34 || c == 162) c = 14;
            if (c > 30 && c < 128) {
                line += char(c);
                continue;
            }
            if (c > 127) c -= 128;
            if (c > 31) {
                line += char(c);
                continue;
            }
            if (c == 13) break;
            for (EnhancementRow& row : table.rows) {
                if (row.control_code != c) continue;
                line += row.toggle_state == 0 ? row.opening_tag : row.closing_tag;
                row.toggle_state = row.toggle_state == 0 ? -1 : 0;
            }
        }
        for (;;) {
            const std::size_t p = line.find(char(31));
            if (p == std::string::npos || p + 1 >= line.size() - 1) break;
            line.erase(p, 1);
        }
        if (!line.empty() && line.back() == 31) line.back() = '-';
        bool dot = false;
        if (!line.empty() && line[0] == '.') {
            std::string letters = line.substr(1, 2);
            for (char& c : letters)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            for (const std::string& code : dots.codes) dot = dot || code == letters;
        }
        if (!dot) {
            ref.output += line + line_end;
            ++ref.marks;
        }
        if (i < end && (input[i] == 10 || input[i] == char(138))) ++i;
    }
}

// Inputs whose lines are long against a tiny line memory, heavy in soft
// hyphens, dot-command heads, line ends and spaces, so that every way from
// holding a line whole to writing ahead and keeping it in a file is taken.
std::string random_input(std::mt19937& random, std::size_t line_memory) {
    static const std::string heads[] = {
        "", "", ".pa", bytes({31}) + ".pa", ".P", ".", "  .ig", bytes({'.', 31, 'p', 'a'}), "ab"};
    static const std::string alphabet =
        bytes({31, 31, 31, 32, 32, 160, 10, 2, 34, 200, 159, 142, 9, 137, 138}) + "xyz.pa-";
    static const std::string ends[] = {bytes({13, 10}),  bytes({141, 10}), bytes({13}),
                                       bytes({13, 138}), bytes({13, 13}),  ""};
    std::string input;
    const int lines = std::uniform_int_distribution<int>(1, 5)(random);
    for (int l = 0; l < lines; ++l) {
        input += heads[random() % std::size(heads)];
        const std::size_t length = random() % (4 * line_memory);
        const bool no_hyphen = random() % 3 == 0;
        for (std::size_t k = 0; k < length; ++k) {
            char c = alphabet[random() % alphabet.size()];
            if (no_hyphen && c == 31) c = 'h';
            input += c;
        }
        input += ends[random() % std::size(ends)];
    }
    if (random() % 2 == 0) input += bytes({26});
    return input;
}

TEST(WordStarToVentura, LongLinesGiveTheBytesOfWholeLines) {
    std::mt19937 random(1987);
    for (std::size_t line_memory : {8, 9, 13, 40}) {
        for (int round = 0; round < 400; ++round) {
            const std::string input = random_input(random, line_memory);
            const Reference ref = reference_conversion(input, crlf);
            EnhancementTable toggles = load_enhancements();
            ConversionRig rig(input);
            const std::string output = rig.wordstar_to_ventura(toggles, line_memory);
            ASSERT_EQ(output, ref.output) << "line memory " << line_memory << ", round " << round;
            ASSERT_EQ(rig.lines_reported, ref.marks);
        }
    }
}

std::size_t first_difference(const std::string& a, const std::string& b) {
    const auto [pa, pb] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return pa == a.end() && pb == b.end() ? std::string::npos
                                          : static_cast<std::size_t>(pa - a.begin());
}

// The screen device breaks a text that starts away from column 0; pieces of
// a long line must not add such breaks.
class RecordingScreen : public ScreenDevice {
public:
    void write_device_byte(std::uint8_t byte) override { received.push_back(char(byte)); }
    int width() const override { return 80; }
    std::string received;
};

TEST(WordStarToVentura, LongLinesOnTheScreenDeviceComeWhole) {
    std::string input;
    for (int i = 0; i < 30000; ++i) input += "word " + std::string(i % 7 == 0 ? 1 : 0, char(31));
    input += crlf + std::string(300000, 'q') + crlf + input + bytes({26});
    auto on_screen = [&](std::size_t line_memory) {
        FakeDisk disk;
        FakePrinterPort printers;
        RecordingScreen screen;
        FileSlots slots(disk, printers, &screen);
        disk.add_file("IN.WS", input);
        slots.open_input(input_slot, "IN.WS");
        slots.open_output(output_slot, "SCRN:");
        EnhancementTable toggles = load_enhancements();
        SlotInput in(slots);
        SlotOutput out(slots);
        wordstar_to_ventura(
            in, out, build_constant_strings(), load_dot_commands(), toggles, [] {}, line_memory);
        slots.close_all();
        return screen.received;
    };
    // Held whole, each line goes to the device in one write.
    const std::string whole = on_screen(std::size_t{1} << 20);
    EXPECT_EQ(whole.substr(0, 5), "word ");
    const std::string pieces = on_screen(8192);
    EXPECT_EQ(pieces.size(), whole.size());
    EXPECT_EQ(first_difference(pieces, whole), std::string::npos);
}

// A disk that makes its input file on the fly and checks every record
// written against the expected output, so that lines of any length go
// through without either side held in memory.
class Pattern {
public:
    Pattern& then(std::string piece, std::uint64_t times = 1) {
        length_ += piece.size() * times;
        pieces_.push_back({std::move(piece), times, length_});
        return *this;
    }
    std::uint64_t length() const { return length_; }
    // Bytes [offset, offset + count), bytes 0 past the end.
    void copy(std::uint64_t offset, char* out, std::size_t count) const {
        std::size_t k = 0;
        std::uint64_t start = 0;
        for (const Piece& piece : pieces_) {
            while (k < count && offset + k < piece.end) {
                const std::uint64_t at = offset + k - start;
                out[k++] = piece.bytes[at % piece.bytes.size()];
            }
            start = piece.end;
        }
        std::memset(out + k, 0, count - k);
    }

private:
    struct Piece {
        std::string bytes;
        std::uint64_t times;
        std::uint64_t end;
    };
    std::vector<Piece> pieces_;
    std::uint64_t length_ = 0;
};

class StreamDisk : public Disk {
public:
    StreamDisk(const Pattern& input, Pattern expected)
        : input_(input), expected_(std::move(expected).then(bytes({26}))) {}

    bool matches() const {
        return mismatched_at_ < 0 && records_written_ == (expected_.length() + 127) / 128;
    }
    std::int64_t mismatched_at() const { return mismatched_at_; }

    int current_drive() override { return 2; }
    std::optional<Handle> open(std::uint8_t& drive, const FcbName&) override {
        drive = 3;
        return 1;
    }
    void remove(std::uint8_t, const FcbName&) override {}
    std::optional<Handle> create(std::uint8_t, const FcbName&) override { return 2; }
    ReadResult read_record(Handle, std::uint32_t n,
                           std::span<std::uint8_t, record_size> buffer) override {
        const std::uint64_t offset = std::uint64_t{n} * record_size;
        if (offset >= input_.length()) return ReadResult::none;
        input_.copy(offset, reinterpret_cast<char*>(buffer.data()), record_size);
        return offset + record_size <= input_.length() ? ReadResult::whole : ReadResult::short_last;
    }
    WriteResult write_record(Handle, std::uint32_t n,
                             std::span<const std::uint8_t, record_size> buffer) override {
        char expected[record_size];
        expected_.copy(std::uint64_t{n} * record_size, expected, record_size);
        if (n != records_written_ || std::memcmp(expected, buffer.data(), record_size) != 0) {
            if (mismatched_at_ < 0) mismatched_at_ = n;
        }
        ++records_written_;
        return WriteResult::done;
    }
    void close(Handle) override {}
    std::optional<FileIdentity> identity(std::uint8_t, const FcbName& name) override {
        return FileIdentity{1, static_cast<std::uint64_t>(name[0])};
    }
    FileIdentity identity(Handle file) override {
        return FileIdentity{1, static_cast<std::uint64_t>(file == 1 ? 'I' : 'O')};
    }
    std::optional<DirEntry> search_first(std::uint8_t, const FcbName&) override { return {}; }
    std::optional<DirEntry> search_next() override { return {}; }

private:
    const Pattern& input_;
    Pattern expected_;
    std::uint32_t records_written_ = 0;
    std::int64_t mismatched_at_ = -1;
};

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(WordStarToVentura, LinesOfAnyLengthInBoundedMemory) {
    const std::string words = "The quick brown fox jumps\n";
    const std::string written = "The quick brown fox jumps";
    const std::uint64_t huge = 100'000'000 / words.size();  // 100 MB of input
    const std::uint64_t large = 8'000'000 / words.size();
    struct Run {
        const char* name;
        Pattern input;
        Pattern output;
        int marks;
    };
    std::vector<Run> runs;
    runs.push_back({"one line of 100 MB, ends in 10 alone", Pattern().then(words, huge),
                    Pattern().then(written, huge).then(crlf), 0});
    runs.push_back({"a soft hyphen in front, line closed",
                    Pattern().then(bytes({'e', 'x', 31, 'a', ' '})).then(words, large).then(crlf),
                    Pattern().then("exa ").then(written, large).then(crlf + crlf), 1});
    runs.push_back({"a soft hyphen in front, last line",
                    Pattern().then(bytes({'e', 'x', 31, 'a', ' '})).then(words, large),
                    Pattern().then(bytes({'e', 'x', 31, 'a', ' '})).then(written, large).then(crlf),
                    0});
    runs.push_back(
        {"a soft hyphen far inside, line closed",
         Pattern().then(words, large).then(bytes({'y', 31, 'z'})).then(words, large).then(crlf),
         Pattern().then(written, large).then("yz").then(written, large).then(crlf + crlf), 1});
    runs.push_back({"a dot command, line closed",
                    Pattern().then(".pa ").then(words, large).then(crlf).then("end"),
                    Pattern().then("end").then(crlf), 0});
    runs.push_back({"a dot command, last line", Pattern().then(".pa ").then(words, large),
                    Pattern().then(".pa ").then(written, large).then(crlf), 0});

    for (Run& run : runs) {
        SCOPED_TRACE(run.name);
        const long before = peak_kib();
        StreamDisk disk(run.input, std::move(run.output));
        FakePrinterPort printers;
        FileSlots slots(disk, printers, nullptr);
        slots.open_input(input_slot, "IN.WS");
        slots.open_output(output_slot, "OUT.TXT");
        EnhancementTable toggles = load_enhancements();
        int marks = 0;
        SlotInput in(slots);
        SlotOutput out(slots);
        wordstar_to_ventura(in, out, build_constant_strings(), load_dot_commands(), toggles,
                            [&] { ++marks; });
        slots.close_all();
        EXPECT_TRUE(disk.matches()) << "first wrong record " << disk.mismatched_at();
        EXPECT_EQ(marks, run.marks);
        EXPECT_LT(peak_kib() - before, 8 * 1024);
    }
}

}  // namespace
}  // namespace korvane
