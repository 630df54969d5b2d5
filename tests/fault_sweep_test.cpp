// Every disk call of a whole interactive conversion failed in turn, on the
// in-memory disk: each conversion runs once cleanly to count its calls,
// then once per call with that call failing. A failed call of the
// dialogue's opens is a Filespec Error (a write-protected disk at the
// output named as such) and the dialogue goes on; any other is the report
// "<message> in line <N>" with N the statement that made the call.
// Whatever fails, the program ends with status 0, every file closed, the
// console restored, the input untouched and the output holding exactly
// what survives the failure: a new output what was written of it, an
// output that was to replace a file nothing (the old file stays).
//
// The inputs are laid out so that each record boundary falls where a known
// statement reads or writes it (offsets in the comments of each input).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "tests/support/console_rig.h"
#include "tests/support/host_program_rig.h"
#include "tests/support/program_rig.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged_child.h"

namespace korvane {
namespace {

using Call = FakeDisk::Call;

const std::string input_name = "IN.TXT";
const std::string output_name = "OUT.DOC";
const std::string input_prompt = "        file to convert:";
const std::string output_prompt = "        Convert to file:";
const std::string input_filespec_error = "                  ===Filespec Error===";
const std::string output_filespec_error = "                ===Filespec Error===";

// The disk faults and their messages.
struct Fault {
    int number;
    const char* message;
};
const Fault faults[] = {
    {error::disk_write_protect, "Disk Write Protect"},
    {error::disk_not_ready, "Disk not Ready"},
    {error::disk_media_error, "Disk Media Error"},
};

// Printable text of n bytes that no rule of either conversion touches: it
// begins with a letter and holds letters and single blanks only.
std::string text(std::size_t n, char first) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += (i % 9 == 8) ? ' ' : static_cast<char>('a' + (first - 'a' + i) % 26);
    }
    return s;
}

// The same text with its letters given the high bit, which the
// WordStar-to-Ventura conversion takes off again.
std::string high_bit(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c != ' ') c = static_cast<char>(static_cast<unsigned char>(c) | 128);
    }
    return out;
}

// What an output file holds once closed: its data, one byte 26, and bytes
// 0 up to the end of the record.
std::string closed_file(const std::string& data) {
    std::string file = data + '\x1a';
    file.resize((file.size() + 127) / 128 * 128, '\0');
    return file;
}

// The first `lines` lines of an output (each ends with a byte 10).
std::string first_lines(const std::string& data, int lines) {
    std::size_t end = 0;
    for (int i = 0; i < lines; ++i) end = data.find('\n', end) + 1;
    return data.substr(0, end);
}

struct RecordRead {
    Statement statement;  // that made the read
    int lines_written;    // lines of output written before it
};

struct Conversion {
    const char* name;
    const char* choice;
    std::string input;
    std::string output_data;  // the clean output before its byte 26
    int progress_line;        // the line of "Conversion in progress..."
    // The record reads after the first one, which opening the input makes.
    std::vector<RecordRead> reads;
    std::vector<Statement> writes;  // the statement of each record write
};

void PrintTo(const Conversion& c, std::ostream* os) {
    *os << c.name;
}

Conversion dos_to_wordstar() {
    const std::string hard = "\r\n";
    const std::string soft = "\x8d\n";
    // Input offsets (the output has the same ones, a return being two bytes
    // like the line end it replaces):
    //   line 0   0-151    record 1 begins inside it (read by the first line read)
    //   line 1   152-255  ends at record 2 (read by the end test after it)
    //   line 2   256-384  its 10 opens record 3 (read by the line read)
    //   line 3   385-386  empty: line 2 ends a paragraph
    //   line 4   387-488  indented: line 3 ends a paragraph
    //   line 5   489-530  record 4 begins inside it; the last line
    //   26 at 531
    const std::string l0 = text(150, 'a'), l1 = text(102, 'b'), l2 = text(127, 'c');
    const std::string l4 = "  " + text(98, 'd'), l5 = text(40, 'e');
    Conversion c{"DosToWordStar", "1", {}, {}, 14, {}, {}};
    c.input = l0 + hard + l1 + hard + l2 + hard + hard + l4 + hard + l5 + hard + '\x1a';
    c.output_data = l0 + soft + l1 + soft + l2 + hard + hard + l4 + soft + l5 + hard;
    c.reads = {{Statement::dos_first_line_read, 0},
               {Statement::dos_end_test, 1},
               {Statement::dos_next_line_read, 1},
               {Statement::dos_next_line_read, 4}};
    // Output record k is written by the write that brings byte 128 (k + 1),
    // the last one by the close.
    c.writes = {Statement::dos_write_soft, Statement::dos_write_hard, Statement::dos_write_hard,
                Statement::dos_write_last, Statement::finish_close_all};
    return c;
}

Conversion wordstar_to_ventura() {
    const std::string crlf = "\r\n";
    // Input offsets, the same in the output up to the last line, which gets
    // a line end there:
    //   line 0   0-151    record 1 begins inside it (read by the end test)
    //   line 1   152-256  its 13 ends record 1: the look for its line feed reads record 2
    //   line 2   257-358  ends with 141, 10
    //   line 3   359-510  record 3 begins inside it
    //   line 4   511-539  no line end; record 4 begins inside it
    //   26 at 540
    const std::string w0 = text(150, 'f'), w1 = text(103, 'g'), w2 = text(100, 'h');
    const std::string w3 = text(150, 'i'), w4 = text(29, 'j');
    Conversion c{"WordStarToVentura", "2", {}, {}, 1, {}, {}};
    c.input = high_bit(w0) + crlf + w1 + crlf + high_bit(w2) + "\x8d\n" + w3 + crlf + w4 + '\x1a';
    c.output_data = w0 + crlf + w1 + crlf + w2 + crlf + w3 + crlf + w4 + crlf;
    c.reads = {{Statement::ws_end_test, 0},
               {Statement::ws_line_feed_read, 2},
               {Statement::ws_end_test, 3},
               {Statement::ws_end_test, 4}};
    c.writes = {Statement::ws_write_finished_line, Statement::ws_write_finished_line,
                Statement::ws_write_finished_line, Statement::ws_write_last,
                Statement::finish_close_all};
    return c;
}

// The file that the output name stands for before the run, if any.
const std::string old_output = closed_file("old output\r\n");

// Each run is made twice: with a file of the output's name there before,
// which the output is to replace, and without.
enum class Before : std::uint8_t { a_file, no_file };
constexpr Before befores[] = {Before::a_file, Before::no_file};

const char* name_of(Before before) {
    return before == Before::a_file ? "replacing a file" : "a new file";
}

// Where the run is expected to end up after the planned failure.
enum class Outcome {
    converted,              // no failure: "Done!" and the menu again
    reported,               // the report, and the program ends
    input_question_again,   // a Filespec Error at the input-file question
    output_question_again,  // a Filespec Error at the output-file question
};

struct Run {
    std::unique_ptr<ProgramRig> rig = std::make_unique<ProgramRig>();
    int status = -1;
    Screen after_failure;  // at the question asked again
};

// One run from the menu: the conversion chosen, both names given, and for
// a trapped failure the dialogue given up with empty answers, then "x".
// `plan` arranges the failure on the disk before the program starts.
template <class Plan>
std::unique_ptr<Run> run_conversion(const Conversion& c, Before before, Outcome outcome,
                                    Plan plan) {
    auto run = std::make_unique<Run>();
    ProgramRig& rig = *run->rig;
    rig.disk.add_file(input_name, c.input);
    if (before == Before::a_file) rig.disk.add_file(output_name, old_output);
    plan(rig.disk);

    auto capture = [&rig, r = run.get()] { r->after_failure = rig.screen(); };
    rig.keyboard.type(std::string(c.choice) + "\r").type(input_name + "\r");
    if (outcome == Outcome::input_question_again) {
        rig.keyboard.then(capture).type("\r");
    } else {
        rig.keyboard.type(output_name + "\r");
        if (outcome == Outcome::output_question_again) rig.keyboard.then(capture).type("\r\r");
    }
    rig.keyboard.type("x\r");
    run->status = rig.run();
    return run;
}

// What holds after every run, whatever failed.
void expect_ended_cleanly(const Run& run, const Conversion& c) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.rig->disk.open_handles(), 0);
    EXPECT_EQ(run.rig->video.restore_count(), 1);
    EXPECT_EQ(run.rig->disk.bytes(input_name), c.input);
}

// The output after a run that did not convert: a file it was to replace as
// it was; of a new output, `kept` (nothing: no file at all).
void expect_output(const Run& run, Before before, const std::optional<std::string>& kept) {
    const FakeDisk& disk = run.rig->disk;
    if (before == Before::a_file) {
        EXPECT_EQ(disk.bytes(output_name), old_output);
    } else {
        EXPECT_EQ(disk.bytes(output_name), kept);
    }
    EXPECT_EQ(disk.names().size(), disk.exists(output_name) ? 2U : 1U);
}

// The report stands below the progress line, followed by one empty line,
// and the program asked for nothing more.
void expect_report(const Run& run, const Conversion& c, const std::string& message,
                   Statement statement) {
    const Screen& screen = run.rig->screen();
    EXPECT_EQ(screen_line(screen, c.progress_line).substr(0, 25), "Conversion in progress...");
    EXPECT_EQ(screen_line(screen, c.progress_line + 1),
              message + " in line " + std::to_string(static_cast<int>(statement)));
    EXPECT_EQ(screen_line(screen, c.progress_line + 2), "");
    EXPECT_EQ(screen.cursor_row, c.progress_line + 2);  // 0-based: the line below the empty one
    EXPECT_EQ(screen.cursor_col, 0);
    EXPECT_EQ(run.rig->keyboard.keys_left(), 2U);  // the "x" and its Enter
}

// The question asked again after the Filespec Error below the answer.
void expect_filespec_error(const Run& run, Outcome outcome) {
    const Screen& screen = run.after_failure;
    const bool input = outcome == Outcome::input_question_again;
    const int prompt_line = screen.cursor_row + 1;
    EXPECT_EQ(screen_line(screen, prompt_line - 3),
              input ? input_prompt + input_name : output_prompt + output_name);
    const std::string& expected = input ? input_filespec_error : output_filespec_error;
    EXPECT_EQ(screen_line(screen, prompt_line - 2), expected);
    EXPECT_EQ(screen_line(screen, prompt_line - 1), "");
    EXPECT_EQ(screen_line(screen, prompt_line), input ? input_prompt : output_prompt);
    EXPECT_EQ(screen.cursor_col, 24);
    EXPECT_EQ(run.rig->beeps(), 1);
    EXPECT_EQ(run.rig->keyboard.keys_left(), 0U);
}

int clean_calls(const Conversion& c, Call call, Before before = Before::a_file) {
    const auto run = run_conversion(c, before, Outcome::converted, [](FakeDisk&) {});
    return run->rig->disk.calls(call);
}

class FaultSweep : public testing::TestWithParam<Conversion> {};

TEST_P(FaultSweep, TheCleanRunConvertsAndMakesTheCallsTheSweepsExpect) {
    const Conversion& c = GetParam();
    for (const Before before : befores) {
        SCOPED_TRACE(name_of(before));
        const auto run = run_conversion(c, before, Outcome::converted, [](FakeDisk&) {});
        expect_ended_cleanly(*run, c);
        EXPECT_EQ(run->rig->disk.bytes(output_name), closed_file(c.output_data));
        EXPECT_EQ(run->rig->disk.names().size(), 2U);
    }
    const auto run = run_conversion(c, Before::a_file, Outcome::converted, [](FakeDisk&) {});
    const FakeDisk& disk = run->rig->disk;
    EXPECT_EQ(disk.calls(Call::open), 1);
    EXPECT_EQ(disk.calls(Call::current_drive), 1);
    EXPECT_EQ(disk.calls(Call::identity), 2);  // the output name's file, the input's
    EXPECT_EQ(disk.calls(Call::remove), 1);
    EXPECT_EQ(disk.calls(Call::create), 1);
    EXPECT_EQ(disk.calls(Call::read_record), static_cast<int>(c.reads.size()) + 1);
    EXPECT_EQ(disk.calls(Call::write_record), static_cast<int>(c.writes.size()));
    EXPECT_EQ(disk.calls(Call::close), 2);
    EXPECT_EQ(run->rig->beeps(), 1);
}

TEST_P(FaultSweep, AFailedInputOpenIsAFilespecErrorAndTheInputQuestionAgain) {
    const Conversion& c = GetParam();
    struct Case {
        Call call;
        int nth;
    };
    // Opening the input file opens it and reads its first record at once.
    const Case cases[] = {{Call::open, 1}, {Call::read_record, 1}};
    for (const Case& k : cases) {
        for (const Fault& f : faults) {
            SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(k.call) << " #" << k.nth
                                            << ", error " << f.number);
            const auto run = run_conversion(c, Before::a_file, Outcome::input_question_again,
                                            [&](FakeDisk& d) { d.fail(k.call, k.nth, f.number); });
            expect_ended_cleanly(*run, c);
            expect_filespec_error(*run, Outcome::input_question_again);
            EXPECT_EQ(run->rig->disk.bytes(output_name), old_output);
        }
    }
    SCOPED_TRACE("open finds nothing");
    const auto run = run_conversion(c, Before::a_file, Outcome::input_question_again,
                                    [](FakeDisk& d) { d.refuse(Call::open, 1); });
    expect_ended_cleanly(*run, c);
    expect_filespec_error(*run, Outcome::input_question_again);
}

// Whatever call fails, the file the output was to replace stays, also when
// the failure comes after its removal was asked for.
TEST_P(FaultSweep, AFailedOutputOpenIsAFilespecErrorAndTheOutputQuestionAgain) {
    const Conversion& c = GetParam();
    const Call kinds[] = {Call::current_drive, Call::identity, Call::remove, Call::create};
    for (const Before before : befores) {
        for (const Call call : kinds) {
            const int calls = clean_calls(c, call, before);
            ASSERT_GT(calls, 0);
            for (int nth = 1; nth <= calls; ++nth) {
                for (const Fault& f : faults) {
                    SCOPED_TRACE(testing::Message()
                                 << name_of(before) << ", call " << static_cast<int>(call) << " #"
                                 << nth << ", error " << f.number);
                    const auto run =
                        run_conversion(c, before, Outcome::output_question_again,
                                       [&](FakeDisk& d) { d.fail(call, nth, f.number); });
                    expect_ended_cleanly(*run, c);
                    expect_filespec_error(*run, Outcome::output_question_again);
                    expect_output(*run, before, std::nullopt);
                }
            }
        }
        SCOPED_TRACE(testing::Message() << name_of(before) << ", create cannot make the file");
        const auto run = run_conversion(c, before, Outcome::output_question_again,
                                        [](FakeDisk& d) { d.refuse(Call::create, 1); });
        expect_ended_cleanly(*run, c);
        expect_filespec_error(*run, Outcome::output_question_again);
        expect_output(*run, before, std::nullopt);
    }
}

// A failed record read ends the conversion there: the lines written before
// it are in a new output, closed with its byte 26.
TEST_P(FaultSweep, AFailedRecordReadIsReportedAndTheLinesWrittenBeforeItAreKept) {
    const Conversion& c = GetParam();
    const int calls = clean_calls(c, Call::read_record);
    ASSERT_EQ(calls, static_cast<int>(c.reads.size()) + 1);
    for (const Before before : befores) {
        for (int nth = 2; nth <= calls; ++nth) {
            const RecordRead& read = c.reads[static_cast<std::size_t>(nth - 2)];
            for (const Fault& f : faults) {
                SCOPED_TRACE(testing::Message()
                             << name_of(before) << ", read #" << nth << ", error " << f.number);
                const auto run = run_conversion(c, before, Outcome::reported, [&](FakeDisk& d) {
                    d.fail(Call::read_record, nth, f.number);
                });
                expect_ended_cleanly(*run, c);
                expect_report(*run, c, f.message, read.statement);
                expect_output(*run, before,
                              closed_file(first_lines(c.output_data, read.lines_written)));
            }
        }
    }
}

// A failed record write loses that record; the slot stays open, so the end
// of the program closes it: a new output holds the records before, then the
// byte 26 where the lost record was.
TEST_P(FaultSweep, AFailedRecordWriteLosesThatRecordAndTheEndClosesTheFile) {
    const Conversion& c = GetParam();
    const int calls = clean_calls(c, Call::write_record);
    ASSERT_EQ(calls, static_cast<int>(c.writes.size()));
    for (const Before before : befores) {
        for (int nth = 1; nth <= calls; ++nth) {
            for (const Fault& f : faults) {
                SCOPED_TRACE(testing::Message()
                             << name_of(before) << ", write #" << nth << ", error " << f.number);
                const auto run = run_conversion(c, before, Outcome::reported, [&](FakeDisk& d) {
                    d.fail(Call::write_record, nth, f.number);
                });
                expect_ended_cleanly(*run, c);
                expect_report(*run, c, f.message, c.writes[static_cast<std::size_t>(nth - 1)]);
                const std::string written = c.output_data.substr(0, 128 * std::size_t(nth - 1));
                expect_output(*run, before, written + closed_file(""));
            }
        }
    }
}

// A full disk shuts the output: a new one keeps the whole records written
// before, and no byte 26.
TEST_P(FaultSweep, AFullDiskAtAnyRecordKeepsTheRecordsBeforeItWithoutAnEndOfText) {
    const Conversion& c = GetParam();
    const int calls = clean_calls(c, Call::write_record);
    ASSERT_EQ(calls, static_cast<int>(c.writes.size()));
    for (const Before before : befores) {
        for (int nth = 1; nth <= calls; ++nth) {
            SCOPED_TRACE(testing::Message() << name_of(before) << ", write #" << nth);
            const auto run = run_conversion(c, before, Outcome::reported,
                                            [&](FakeDisk& d) { d.disk_full_at_write(nth); });
            expect_ended_cleanly(*run, c);
            expect_report(*run, c, "Disk full", c.writes[static_cast<std::size_t>(nth - 1)]);
            expect_output(*run, before,
                          closed_file(c.output_data).substr(0, 128 * std::size_t(nth - 1)));
        }
    }
}

// The finish step closes the output, then the input. A failed platform
// close still gives the file back with everything written to it, as a new
// file; one that was to replace a file does not, when its own close failed.
TEST_P(FaultSweep, AFailedCloseInTheFinishStepIsReportedAndTheOutputIsWhole) {
    const Conversion& c = GetParam();
    const int calls = clean_calls(c, Call::close);
    ASSERT_EQ(calls, 2);
    for (const Before before : befores) {
        for (int nth = 1; nth <= calls; ++nth) {
            for (const Fault& f : faults) {
                SCOPED_TRACE(testing::Message()
                             << name_of(before) << ", close #" << nth << ", error " << f.number);
                const auto run = run_conversion(c, before, Outcome::reported, [&](FakeDisk& d) {
                    d.fail(Call::close, nth, f.number);
                });
                expect_ended_cleanly(*run, c);
                expect_report(*run, c, f.message, Statement::finish_close_all);
                const bool output_close_failed = nth == 1;
                if (output_close_failed) {
                    expect_output(*run, before, closed_file(c.output_data));
                } else {
                    EXPECT_EQ(run->rig->disk.bytes(output_name), closed_file(c.output_data));
                }
                EXPECT_EQ(run->rig->disk.closed().size(), 2U);  // neither closed twice
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothConversions, FaultSweep,
                         testing::Values(dos_to_wordstar(), wordstar_to_ventura()),
                         [](const testing::TestParamInfo<Conversion>& param) {
                             return std::string(param.param.name);
                         });

// ---------------------------------------------------------------------------
// A disk that really fills up: a small file system of its own, holding the
// input, on which the output cannot fit.

class RealDiskFull : public testing::Test {
protected:
    void SetUp() override {
        if (!disk_.mounted()) {
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): "
                            "the conversion on a full disk is not tested";
        }
    }

    TempDir dir_;
    SmallDisk disk_{dir_.path, "64k"};
};

// Paragraphs of a few lines each, some indented, some after an empty line.
std::string paragraphs(std::size_t size) {
    std::string s;
    for (int line = 0; s.size() < size; ++line) {
        if (line % 7 == 6) {
            s += "\r\n";
        } else {
            s +=
                (line % 11 == 3 ? "  " : "") + text(40 + std::size_t(line * 13 % 37), 'k') + "\r\n";
        }
    }
    return s;
}

// The statement that writes record k of an output whose data (before its
// byte 26) is `data`: the write that brings its 129th byte, or the close.
Statement writer_of_record(const std::string& data, std::size_t k) {
    const std::size_t next = 128 * (k + 1);
    if (next >= data.size()) return Statement::finish_close_all;
    const std::size_t line_end = data.find('\n', next);
    if (line_end + 1 == data.size()) return Statement::dos_write_last;
    return data[line_end - 1] == '\r' ? Statement::dos_write_hard : Statement::dos_write_soft;
}

TEST_F(RealDiskFull, TheOutputKeepsItsWholeRecordsAndTheReportNamesTheWritingStatement) {
    const std::string input = paragraphs(40 * 1024);
    dir_.write(input_name, input);
    ASSERT_EQ(dir_.read(input_name), input);

    // The whole output, as the conversion makes it where there is room.
    ProgramRig reference;
    reference.disk.add_file(input_name, input);
    reference.keyboard.type("1\r" + input_name + "\r" + output_name + "\rx\r");
    ASSERT_EQ(reference.run(), 0);
    const std::string whole = reference.disk.bytes(output_name).value();
    const std::string data = whole.substr(0, whole.rfind('\x1a'));
    ASSERT_GT(data.size(), input.size() / 2);  // more than the room left

    {
        HostProgramRig rig(dir_.path.string());
        rig.keyboard.type("1\r" + input_name + "\r" + output_name + "\rx\r");
        EXPECT_EQ(rig.run(), 0);
        EXPECT_EQ(rig.video.restore_count(), 1);
        EXPECT_EQ(rig.keyboard.keys_left(), 2U);

        const std::string output = dir_.read(output_name);
        SCOPED_TRACE(testing::Message() << output.size() << " bytes written");
        ASSERT_GT(output.size(), 0U);
        EXPECT_EQ(output.size() % 128, 0U);
        EXPECT_LT(output.size(), data.size());
        EXPECT_EQ(output, data.substr(0, output.size()));
        EXPECT_EQ(output.find('\x1a'), std::string::npos);

        const Statement writer = writer_of_record(data, output.size() / 128);
        // The progress line, its marks running on over the lines below it,
        // then the report and one empty line above the cursor.
        const Screen& screen = rig.screen();
        const int report_line = screen.cursor_row - 1;  // cursor_row counts from 0
        EXPECT_EQ(screen_line(screen, 14).substr(0, 25), "Conversion in progress...");
        ASSERT_GT(report_line, 14);
        for (int line = 15; line < report_line; ++line) {
            const std::string marks = screen_line(screen, line);
            EXPECT_TRUE(!marks.empty() && marks.find_first_not_of('*') == std::string::npos)
                << "line " << line << ": " << marks;
        }
        EXPECT_EQ(screen_line(screen, report_line),
                  "Disk full in line " + std::to_string(static_cast<int>(writer)));
        EXPECT_EQ(screen_line(screen, report_line + 1), "");
        EXPECT_EQ(screen.cursor_col, 0);
    }
    EXPECT_EQ(dir_.read(input_name), input);
    // Nothing holds a file of it open any more, or it could not be unmounted.
    const int error = disk_.unmount();
    EXPECT_EQ(error, 0) << std::strerror(error);
}

// The same with a file of the output's name there before: it stays as it
// was, and nothing of the output is left.
TEST_F(RealDiskFull, AFileThatTheOutputWasToReplaceStaysAsItWas) {
    const std::string input = paragraphs(40 * 1024);
    dir_.write(input_name, input);
    dir_.write(output_name, old_output);
    {
        HostProgramRig rig(dir_.path.string());
        rig.keyboard.type("1\r" + input_name + "\r" + output_name + "\rx\r");
        EXPECT_EQ(rig.run(), 0);
        EXPECT_EQ(rig.keyboard.keys_left(), 2U);
        const Screen& screen = rig.screen();
        EXPECT_TRUE(screen_line(screen, screen.cursor_row - 1).starts_with("Disk full in line "))
            << screen_line(screen, screen.cursor_row - 1);
    }
    EXPECT_EQ(dir_.read(output_name), old_output);
    EXPECT_EQ(dir_.read(input_name), input);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{input_name, output_name}));
    const int error = disk_.unmount();
    EXPECT_EQ(error, 0) << std::strerror(error);
}

// ---------------------------------------------------------------------------
// A folder that the program may not write to: the output's open fails, and
// as for every failed output open the trap answers with the Filespec Error
// and asks the output question again; the file there is left as it was.

TEST(ReadOnlyFolder, TheOutputQuestionIsAskedAgainAndTheOldFileStays) {
    TempDir dir;
    dir.write(input_name, "A line.\r\n");
    dir.write(output_name, old_output);
    std::filesystem::permissions(dir.path, static_cast<std::filesystem::perms>(0555));
    const auto seen = in_unprivileged_child([&] {
        HostProgramRig rig(dir.path.string());
        Screen after{};
        rig.keyboard.type("1\r" + input_name + "\r" + output_name + "\r");
        rig.keyboard.then([&] { after = rig.screen(); }).type("\r\rx\r");
        const int status = rig.run();
        const int prompt_line = after.cursor_row + 1;
        std::string shown = "status " + std::to_string(status) + "\n";
        for (int line = prompt_line - 3; line <= prompt_line; ++line) {
            shown += screen_line(after, line) + "\n";
        }
        return shown;
    });
    std::filesystem::permissions(dir.path, std::filesystem::perms::owner_all);
    if (!seen) GTEST_SKIP() << cannot_drop_privileges;
    EXPECT_EQ(*seen, "status 0\n" + output_prompt + output_name + "\n" + output_filespec_error +
                         "\n\n" + output_prompt + "\n");
    EXPECT_EQ(dir.read(output_name), old_output);
}

}  // namespace
}  // namespace korvane
