// korvane-convert --info: what a file is said to be, its counts, its
// warnings, its line of JSON, and the run over many files.
#include "batch/file_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/modern_rig.h"
#include "tests/support/temp_dir.h"

namespace korvane::batch {
namespace {

using ws::header;
using ws::note;

// A line that makes a WordStar 4 document of any text after it.
const std::string wordstar4 = ".op\r\n";

FileInfo examine_bytes(std::string_view bytes, bool lone_lf_ends_line = false,
                       std::size_t piece = std::size_t{1} << 20) {
    PieceSource source(bytes, piece);
    return examine(source, std::nullopt, lone_lf_ends_line);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string header_with_version(int version) {
    std::string h = header();
    h[4] = static_cast<char>(version);
    return h;
}

TEST(FileInfo, FormatAndVersion) {
    std::string zeros_among_text =
        "\x7F"
        "ELF\x02\x01\x01";
    zeros_among_text += std::string(64, '\0') + "code" + std::string(64, '\0') + "more";
    std::string far_block;
    while (far_block.size() < recognition_bytes) far_block += "Plain words of a long file.\r\n";
    far_block += "x" + ws::block(9, "\x84\x03\x08\x07\x20\x05") + "y\r\n";
    const struct {
        const char* name;
        std::string bytes;
        FileFormat format;
        std::optional<std::string> version;
    } cases[] = {
        {"a WordStar 4 document", wordstar4 + "text\r\n", FileFormat::wordstar_3_4, {}},
        {"high-bit word ends",
         "Thi\xF3 i\xF3 \x8D\nfine\xAE \x8D\nand\xA0 mor\xE5\r\n",
         FileFormat::wordstar_3_4,
         {}},
        {"a WordStar 7 header", header() + "text\r\n", FileFormat::wordstar_5_7, "7.0"},
        {"a WordStar 5.5 header", header_with_version(0x55) + "t\r\n", FileFormat::wordstar_5_7,
         "5.5"},
        {"a WordStar 6 header", header_with_version(0x60) + "t\r\n", FileFormat::wordstar_5_7,
         "6.0"},
        // Without its header it has no version to tell.
        {"WordStar 7 without its header",
         "To:" + ws::block(9, "\x84\x03\x08\x07\x20\x05") + "x\r\n",
         FileFormat::wordstar_5_7,
         {}},
        {"a WordStar 7 block further on than 64 KiB", far_block, FileFormat::wordstar_5_7, {}},
        {"a header byte that is no version",
         header_with_version(0x00) + "t\r\n",
         FileFormat::wordstar_5_7,
         {}},
        {"a version byte out of range",
         header_with_version(0x3A) + "t\r\n",
         FileFormat::wordstar_5_7,
         {}},
        {"ASCII text", "plain text\n", FileFormat::text_utf8, {}},
        {"UTF-8 text", "caf\xC3\xA9\r\n", FileFormat::text_utf8, {}},
        {"code page 437 text", "caf\x82 cr\x8Ame\r\n", FileFormat::text_8bit, {}},
        {"UTF-16 little-endian",
         std::string("\xFF\xFEH\0i\0\r\0\n\0", 10),
         FileFormat::text_utf16,
         {}},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0H\0i", 6), FileFormat::text_utf16, {}},
        {"bytes 0 among the bytes", zeros_among_text, FileFormat::binary, {}},
        {"a record's filler is no binary",
         "text\r\n\x1A" + std::string(120, '\0'),
         FileFormat::text_utf8,
         {}},
        {"empty", "", FileFormat::text_utf8, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileInfo info = examine_bytes(c.bytes);
        EXPECT_EQ(format_name(info.format), format_name(c.format));
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.bytes, c.bytes.size());
    }
}

// 8-bit text is named after the code page it is read in (--codepage);
// UTF-8 and WordStar are what they are whatever the code page.
TEST(FileInfo, EightBitTextIsNamedAfterItsCodePage) {
    const struct {
        std::string bytes;
        int code_page;
        const char* format;
    } cases[] = {
        {"caf\x82\r\n", 437, "\"format\":\"text-cp437\""},
        {"caf\x82\r\n", 850, "\"format\":\"text-cp850\""},
        {"\x8F\xE0\xA8\xA2\xA5\xE2\r\n", 866, "\"format\":\"text-cp866\""},
        {"caf\xC3\xA9\r\n", 866, "\"format\":\"text-utf8\""},
        {"a\x9B\x8D\nb\r\n", 865, "\"format\":\"wordstar-3-4\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto page = load_code_page(c.code_page);
        ASSERT_TRUE(page);
        PieceSource source(c.bytes, 3);
        const FileInfo info = examine(source, std::nullopt, false, *page);
        EXPECT_NE(info_line("F", info).find(c.format), std::string::npos) << info_line("F", info);
    }
}

TEST(FileInfo, WordsParagraphsNotesAndComments) {
    const std::string h = header();
    const struct {
        const char* name;
        std::string bytes;
        std::uint64_t words, paragraphs, notes, comments;
    } cases[] = {
        {"soft returns join the lines of a paragraph", wordstar4 + "one two \x8D\nthree four\r\n",
         4, 1, 0, 0},
        {"a soft hyphen at a soft return joins a word", wordstar4 + "ex\x1F\x8D\nample\r\n", 1, 1,
         0, 0},
        {"a hyphen at a soft return joins a word", wordstar4 + "well-\x8D\nknown\r\n", 1, 1, 0, 0},
        {"hard returns end paragraphs, empty lines are none",
         wordstar4 + "one\r\n\r\n\r\ntwo\r\nthree\r\n", 3, 3, 0, 0},
        {"a line of blanks is no paragraph", wordstar4 + "one\r\n    \r\n\t\r\ntwo\r\n", 2, 2, 0,
         0},
        {"the last line needs no line end", wordstar4 + "one\r\ntwo", 2, 2, 0, 0},
        {"a tab ends a word", wordstar4 + "a\tb\r\n", 2, 1, 0, 0},
        {"a page break ends a word and a paragraph",
         wordstar4 + "a\x0C"
                     "b\r\n",
         2, 2, 0, 0},
        {"toggles inside a word",
         wordstar4 + "b\x02ol\x02"
                     "d\r\n",
         1, 1, 0, 0},
        {"dot commands count for nothing", wordstar4 + ".he A Header\r\n.pa\r\ntext\r\n", 1, 1, 0,
         0},
        {"comment lines are comments", wordstar4 + "..a remark\r\n.ig another\r\ntext\r\n", 1, 1, 0,
         2},
        {"footnotes and endnotes are notes, their words words",
         h + "x" + note(3, "foot note") + " y" + note(4, "end") + "\r\n", 5, 1, 2, 0},
        {"comment and annotation notes are comments",
         h + "x" + note(6, "secret words") + note(5, "more") + "\r\n", 1, 1, 0, 2},
        {"a note's reference does not split a word", h + "wo" + note(3, "n") + "rd\r\n", 2, 1, 1,
         0},
        {"a note's hard returns end no paragraph", h + "x" + note(3, "a\r\nb\r\nc") + "\r\n", 4, 1,
         1, 0},
        {"a line with only a note reference", h + note(3, "a") + "\r\nb\r\n", 2, 1, 1, 0},
        {"a note in a dot-command line goes with it", h + ".he x" + note(3, "a") + "\r\nb\r\n", 1,
         1, 0, 0},
        {"plain text lines", "one\ntwo three\n\nfour\n", 4, 3, 0, 0},
        {"a binding space binds",
         wordstar4 + "a\x0F"
                     "b\r\n",
         1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(piece);
            const FileInfo info = examine_bytes(c.bytes, false, piece);
            EXPECT_EQ(info.words, c.words);
            EXPECT_EQ(info.paragraphs, c.paragraphs);
            EXPECT_EQ(info.notes, c.notes);
            EXPECT_EQ(info.comments, c.comments);
        }
    }
}

// Words counted 64 bytes at a time are the words counted one by one.
TEST(FileInfo, LongRunsOfTextCountAsWordByWord) {
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::string text;
        const std::size_t length = 1 + random() % 3000;
        for (std::size_t i = 0; i < length; ++i) {
            // Blanks in runs of 1 to 3, sometimes at a 64-byte boundary.
            text += random() % 5 == 0 ? std::string(1 + random() % 3, ' ') : std::string(1, 'w');
        }
        std::istringstream words(text);
        std::uint64_t expected = 0;
        for (std::string word; words >> word;) ++expected;
        SCOPED_TRACE(round);
        EXPECT_EQ(examine_bytes(text + "\n").words, expected);
    }
}

// The length of the note mark "[n]" at the start of `text`, or 0.
std::size_t note_mark(std::string_view text) {
    if (!text.starts_with('[')) return 0;
    std::size_t digits = 1;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    return digits > 1 && digits < text.size() && text[digits] == ']' ? digits + 1 : 0;
}

// The counts are those of the text that --to text writes: its words (the
// note marks [n] taken out) and its lines that hold any.
TEST(FileInfo, CountsAgreeWithTheTextTarget) {
    const std::string corpus = KORVANE_CORPUS;
    const std::string fixtures = KORVANE_FIXTURES;
    const std::vector<std::string> documents = {
        corpus + "/PROJECT.WS",   corpus + "/SAMPLE.WS", corpus + "/NEST.WS",
        corpus + "/PROJ-ASC.TXT", corpus + "/BOLD.WS",   fixtures + "/modern/SAMPLE7.WS",
    };
    for (const auto& path : documents) {
        SCOPED_TRACE(path);
        const std::string bytes = read_file(path);
        ASSERT_FALSE(bytes.empty());
        const std::string text = convert_modern_bytes(bytes, ModernTarget::text).output;
        std::uint64_t words = 0;
        std::uint64_t lines = 0;
        std::istringstream in(text);
        bool in_notes = false;
        for (std::string line; std::getline(in, line);) {
            // The notes follow the body, each line "[n] its text".
            const std::size_t mark = note_mark(line);
            in_notes = in_notes || (mark > 0 && line.substr(mark).starts_with(' '));
            std::string plain;
            for (std::size_t i = 0; i < line.size();) {
                const std::size_t skip = note_mark(std::string_view(line).substr(i));
                if (skip == 0) plain += line[i];
                i += std::max<std::size_t>(skip, 1);
            }
            std::istringstream tokens(plain);
            std::uint64_t here = 0;
            for (std::string word; tokens >> word;) ++here;
            words += here;
            if (!in_notes && here > 0) ++lines;
        }
        const FileInfo info = examine_bytes(bytes);
        EXPECT_EQ(info.words, words);
        EXPECT_EQ(info.paragraphs, lines);
        EXPECT_GT(info.words, 0u);
    }
}

TEST(FileInfo, WarningsAreTheConversionsFindings) {
    const std::string h = header();
    const std::string unix_ends =
        "its lines end in a line feed alone (Unix text), which does not end a line here: --lf "
        "reads it as a line end";
    std::string binary = "data";
    binary += std::string(40, '\0') + "more";
    const struct {
        const char* name;
        std::string bytes;
        bool lone_lf_ends_line;
        std::vector<std::string> warnings;
        std::uint64_t damaged_blocks;
    } cases[] = {
        {"DOS text", "one\r\ntwo\r\n", false, {}, 0},
        {"Unix text", "one\ntwo\n", false, {unix_ends}, 0},
        {"Unix text with --lf", "one\ntwo\n", true, {}, 0},
        {"a WordStar document with Unix line ends", wordstar4 + "a\nb\nc\n", false, {}, 0},
        {"a UTF-8 byte-order mark",
         "\xEF\xBB\xBFtext\r\n",
         false,
         {"starts with a UTF-8 byte-order mark, which is converted as three bytes of text"},
         0},
        // Its bytes 0 are what UTF-16 is: no finding of their own.
        {"a UTF-16 byte-order mark",
         std::string("\xFF\xFEH\0i\0", 6),
         false,
         {"starts with a UTF-16 byte-order mark: it is not 8-bit text"},
         0},
        {"binary data",
         binary,
         false,
         {"looks like binary data, not text (40 of its first 48 bytes are 0)"},
         0},
        {"the zeros of a WordStar 7 header", h + "text\r\n", false, {}, 0},
        {"damaged blocks",
         h + "ab\x1D"
             "cd\x1D"
             "ef\r\n",
         false,
         {"damaged WordStar block at byte 130; skipped"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileInfo info = examine_bytes(c.bytes, c.lone_lf_ends_line);
        EXPECT_EQ(info.warnings, c.warnings);
        EXPECT_EQ(info.damaged_blocks, c.damaged_blocks);
    }
}

TEST(FileInfo, BytesCountTheWholeFile) {
    const std::string bytes = "text\r\n\x1Athe rest after the end of the text";
    EXPECT_EQ(examine_bytes(bytes).bytes, bytes.size());
    PieceSource source(bytes, 4);
    // A size known beforehand is the size told; the rest is not read.
    EXPECT_EQ(examine(source, 1000, false).bytes, 1000u);
}

TEST(FileInfo, JsonStrings) {
    const struct {
        const char* name;
        std::string bytes;
        std::string json;
    } cases[] = {
        {"plain", "archive/LETTER.WS", R"("archive/LETTER.WS")"},
        {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
        {"newline, tab, escape", "a\nb\tc\x1B", R"("a\u000ab\u0009c\u001b")"},
        {"byte 0 and DEL", std::string("a\0b\x7F", 4), R"("a\u0000b\u007f")"},
        {"UTF-8 kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {"C1 control characters",
         "a\xC2\x85"
         "b\xC2\x9F",
         R"("a\u0085b\u009f")"},
        {"bytes that are not UTF-8 in code page 437", "caf\x82 \xFF", "\"caf\xC3\xA9 \xC2\xA0\""},
        {"a cut-off UTF-8 character", "\xE2\x82", "\"\xCE\x93\xC3\xA9\""},
        {"an overlong form", "\xC0\xAF", "\"\xE2\x94\x94\xC2\xBB\""},
        {"a surrogate", "\xED\xA0\x80", "\"\xCF\x86\xC3\xA1\xC3\x87\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_string(c.bytes), c.json);
    }
}

TEST(FileInfo, TheLineOfAFile) {
    FileInfo info;
    info.format = FileFormat::wordstar_5_7;
    info.version = "7.0";
    info.bytes = 406;
    info.words = 26;
    info.paragraphs = 4;
    info.notes = 2;
    info.comments = 1;
    info.damaged_blocks = 1;
    info.warnings = {"damaged WordStar block at byte 130; skipped"};
    EXPECT_EQ(info_line("docs/A.WS", info),
              R"({"file":"docs/A.WS","format":"wordstar-5-7","version":"7.0","bytes":406,)"
              R"("words":26,"paragraphs":4,"notes":2,"comments":1,"damaged_blocks":1,)"
              R"("warnings":["damaged WordStar block at byte 130; skipped"]})"
              "\n");
    // No version, no warnings; a name that is not UTF-8 has its bytes too.
    FileInfo text;
    text.format = FileFormat::text_8bit;
    text.bytes = 3;
    EXPECT_EQ(info_line("new\nline\xFF", text),
              "{\"file\":\"new\\u000aline\xC2\xA0\",\"file_bytes\":\"6e65770a6c696e65ff\","
              R"("format":"text-cp437","bytes":3,"words":0,"paragraphs":0,"notes":0,)"
              R"("comments":0,"damaged_blocks":0,"warnings":[]})"
              "\n");
    // A C1 control character is UTF-8: escaped, with no bytes beside it.
    EXPECT_EQ(info_line("a\xC2\x85", text).find("file_bytes"), std::string::npos);
}

TEST(FileInfo, ARunTellsTheFilesInTheirOrderWhateverTheWorkers) {
    TempDir dir;
    std::vector<Job> jobs;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        // Sizes that make the later files finish first on many workers.
        dir.write(name, std::string(static_cast<std::size_t>(40 - i) * 1000, 'x') + "\n");
        jobs.push_back({dir.file(name), {}, {}});
        expected.push_back("line " + dir.file(name));
        if (i % 13 == 5) {
            jobs.push_back({dir.file("gone" + std::to_string(i)), {}, {}});
            expected.push_back("failure " + dir.file("gone" + std::to_string(i)) +
                               ": File not found");
        }
    }
    jobs.push_back({dir.path.string(), {}, {}});
    expected.push_back("failure " + dir.path.string() + ": Is a directory");
    jobs.push_back({dir.file("unread"), {}, dir.file("unread") + ": Permission denied"});
    expected.push_back("failure " + dir.file("unread") + ": Permission denied");

    for (const unsigned workers : {1u, 8u}) {
        SCOPED_TRACE(workers);
        std::vector<std::string> told;
        InfoOutput output;
        output.line = [&](std::string_view line) {
            const std::string file = std::string(line.substr(9, line.find('"', 9) - 9));
            told.push_back("line " + file);
            EXPECT_TRUE(line.ends_with("]}\n"));
            return true;
        };
        output.failure = [&](const std::string& message) { told.push_back("failure " + message); };
        const std::size_t failures = report_on_files(jobs, {workers, false, {}}, output);
        EXPECT_EQ(told, expected);
        EXPECT_EQ(failures, 5u);
    }
}

TEST(FileInfo, ARunStopsWhenItsLinesCannotGoOut) {
    TempDir dir;
    std::vector<Job> jobs;
    for (int i = 0; i < 20; ++i) {
        dir.write("f" + std::to_string(i), "text\n");
        jobs.push_back({dir.file("f" + std::to_string(i)), {}, {}});
    }
    jobs.push_back({dir.file("gone"), {}, {}});
    std::size_t lines = 0;
    std::size_t failures_told = 0;
    InfoOutput output;
    output.line = [&](std::string_view) { return ++lines < 3; };
    output.failure = [&](const std::string&) { ++failures_told; };
    EXPECT_EQ(report_on_files(jobs, {4, false, {}}, output), 0u);
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(failures_told, 0u);
}

}  // namespace
}  // namespace korvane::batch
