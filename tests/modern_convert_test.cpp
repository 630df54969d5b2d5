#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/batch/convert_modern.h"
#include "tests/support/modern_properties.h"
#include "tests/support/modern_rig.h"
#include "tests/support/temp_dir.h"

namespace korvane {
namespace {

using ws::block;
using ws::byte;
using ws::extended;
using ws::header;
using ws::note;

struct Case {
    const char* name;
    std::string input;
    std::string output;
};

std::string convert(const std::string& input, ModernTarget target, bool keep = false) {
    return convert_modern_bytes(input, target, keep).output;
}

// The page between <body> and </body>.
std::string body(const std::string& page) {
    const auto start = page.find("<body>\n");
    const auto end = page.rfind("</body>");
    if (start == std::string::npos || end == std::string::npos) return "(no body) " + page;
    return page.substr(start + 7, end - start - 7);
}

// A line that makes a WordStar 4 document of any input (it is a dot command).
const std::string wordstar4 = ".op\r\n";

void expect_cases(const std::vector<Case>& cases, ModernTarget target, bool keep = false,
                  const std::string& before = wordstar4) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = convert(before + c.input, target, keep);
        if (target == ModernTarget::html) out = body(out);
        EXPECT_EQ(out, c.output);
    }
}

const std::string nbsp = "\xC2\xA0";

TEST(ModernText, WordStar4LinesAndWords) {
    expect_cases(
        {
            {"soft return joins with one space", "one two \x8D\nthree four\r\n",
             "one two three four\n"},
            {"soft return without a space before it", "one\x8D\ntwo\r\n", "one two\n"},
            {"soft hyphen inside a line is dropped, at a soft return joins",
             "ex\x1F"
             "amp\x1F\x8D\nle.\r\n",
             "example.\n"},
            {"soft hyphen with the high bit", "ex\x9F\x8D\nample\r\n", "example\n"},
            {"soft hyphen before a hard return stays", "ex\x1F\r\nample\r\n", "ex-\nample\n"},
            {"hyphen at a soft return joins the halves", "well-\x8D\nknown\r\n", "well-known\n"},
            {"high-bit word ends", "Thi\xF3 i\xF3 \x8D\nfine\xAE\r\n", "This is fine.\n"},
            {"soft spaces in a line a soft return ends",
             "a\xA0 b \xA0"
             "c\xA0"
             "d \x8D\ne\r\n",
             "a b c d e\n"},
            {"leading spaces kept after a hard return", "  one\r\n    two\r\n", "  one\n    two\n"},
            {"leading spaces dropped after a soft return", "one \x8D\n     two\r\n", "one two\n"},
            {"trailing spaces dropped", "one   \r\ntwo \r\n", "one\ntwo\n"},
            {"an empty line after a soft return ends the paragraph", "one \x8D\n\r\ntwo\r\n",
             "one\n\ntwo\n"},
            {"two soft returns in a row join once", "one \x8D\n\x8D\ntwo\r\n", "one two\n"},
            {"tabs",
             "a\tb\r\n\x89"
             "c\r\n",
             "a\tb\n\tc\n"},
            {"empty lines are kept between paragraphs", "p1\r\n\r\n\r\np2\r\n", "p1\n\n\np2\n"},
            {"leading and closing empty lines go", "\r\n\r\np\r\n\r\n\r\n", "p\n"},
            {"print controls dropped",
             "\x02"
             "bold\x02 \x13u\x13 \x19i\x19 \x18s\x18 \x04"
             "d\x04 x\x14"
             "2\x14 H\x16"
             "2\x16O\r\n",
             "bold u i s d x2 H2O\n"},
            {"print controls with the high bit",
             "\x82"
             "b\x82 \x93u\x93\r\n",
             "b u\n"},
            {"page break byte",
             "a\r\n\x0C"
             "b\r\n",
             "a\n\fb\n"},
            {"end of text",
             "a\r\n\x1A"
             "b\r\n",
             "a\n"},
            {"extended character", "caf" + extended(0x82) + "\r\n", "caf\xC3\xA9\n"},
            {"extended character below 32", extended(1) + "\r\n", "\xE2\x98\xBA\n"},
            {"lone CR and lone LF end lines", "a\rb\nc", "a\nb\nc\n"},
            {"CR with a high-bit LF",
             "a\r\x8A"
             "b\r\n",
             "a\nb\n"},
            {"binding space",
             "a\x0F"
             "b\r\n",
             "a\xC2\xA0"
             "b\n"},
            {"printer commands dropped",
             "a\x01\x03\x05\x06\x07\x08\x0B\x0E\x10\x11\x12\x15\x17\x1C\x7F\xFF"
             "b\r\n",
             "ab\n"},
            {"no final line end", "last", "last\n"},
            {"empty file", "", ""},
        },
        ModernTarget::text);
}

TEST(ModernText, DotCommands) {
    expect_cases(
        {
            {"commands, comments, page break",
             ".he Header\r\n.PA\r\ntext\r\n..comment\r\n.ig also\r\n  .pa indented\r\n.5 inch\r\n",
             "\ftext\n  .pa indented\n.5 inch\n"},
            {"a dot line between two lines leaves no empty line", "one\r\n.cp 3\r\ntwo\r\n",
             "one\ntwo\n"},
            {"high-bit letters in a command", ".P\xC1\r\nx\r\n", "\fx\n"},
            {"short dot lines are text", ".\r\n.x\r\n", ".\n.x\n"},
            {"page break between paragraphs", "a\r\n\r\n.pa\r\nb\r\n", "a\n\fb\n"},
            {"a line after a dot line ended by a soft return", ".he x\x8D\n.pn 1\r\nbody\r\n",
             "body\n"},
        },
        ModernTarget::text);
    expect_cases(
        {
            {"kept comments", "a\r\n..remark here\r\n.ig ignored\r\nb\r\n",
             "a\n[Comment: remark here]\n[Comment: ignored]\nb\n"},
        },
        ModernTarget::text, true);
}

TEST(ModernText, WordStar7Blocks) {
    const std::string h = header();
    expect_cases(
        {
            {"the header is skipped", h + "Hello\r\n", "Hello\n"},
            {"font and style blocks are skipped by their length",
             h + "a" +
                 block(2,
                       "\x01\x00"
                       "Courier New\x00\x0C\x00") +
                 "b" +
                 block(0x11, std::string("\x02\x00"
                                         "Body Text\x1A\x1A",
                                         13)) +
                 "c\r\n",
             "abc\n"},
            {"a 26 inside a block ends nothing",
             h + "a" + block(0x0F, std::string("\x1A\x1A\x1A", 3)) + "b\r\n", "ab\n"},
            {"the end-of-page block is no page break",
             h + "a \x8D\n" + block(0x0B, "\x01\x00") + "b\r\n", "a b\n"},
            {"a tab block is a tab", h + "a" + block(9, "\x68\x01\x68\x01\x20\x02") + "b\r\n",
             "a\tb\n"},
            {"extended characters as code page 437",
             h + "Gr" + extended(0x81) + extended(0xE1) + "e " + extended(0x9C) + "5\r\n",
             "Gr\xC3\xBC\xC3\x9F"
             "e \xC2\xA3"
             "5\n"},
            {"an extended 29 starts no block", h + "a" + extended(29) + "b\r\n",
             "a\xE2\x86\x94"
             "b\n"},
            {"footnote and endnote at the end",
             h + "word" + note(3, "A note.") + " more" +
                 note(4,
                      "An \x02"
                      "end\x02 note.",
                      1) +
                 "\r\n",
             "word[1] more[2]\n\n[1] A note.\n[2] An end note.\n"},
            {"comment and annotation notes are left out",
             h + "a" + note(6, "secret") + "b" + note(5, "remark") + "c\r\n", "abc\n"},
            {"a 26 inside a note ends neither the note nor the text",
             h + "x" +
                 note(3,
                      "a\x1A"
                      "b") +
                 "y\r\n",
             "x[1]y\n\n[1] ab\n"},
            {"a note's own tag block is skipped",
             h + "x" + note(3, block(3, "\x00\x00\x01\x00\x30") + "text") + "\r\n",
             "x[1]\n\n[1] text\n"},
            {"a note of soft and hard lines is one line",
             h + "x" + note(3, "one \x8D\ntwo\r\nthree") + "\r\n", "x[1]\n\n[1] one two three\n"},
            {"dot commands in a WordStar 7 file", h + ".mt 3\r\n.pa\r\nx\r\n", "\fx\n"},
        },
        ModernTarget::text, false, "");
    expect_cases(
        {
            {"kept comment and annotation notes",
             h + "a " + note(6, "secret") + " b" + note(5, "remark") + "\r\n",
             "a [Comment: secret] b[Comment: remark]\n"},
        },
        ModernTarget::text, true, "");
}

TEST(ModernText, DamagedBlocksKeepTheTextAroundThem) {
    const std::string h = header();
    const struct {
        const char* name;
        std::string input;
        std::string output;
        std::uint64_t damaged_at;
    } cases[] = {
        {"counts that do not agree", h + "ab" + std::string("\x1D\x09\x00\x02", 4) + "cd\r\nef\r\n",
         "abcd\nef\n", 130},
        {"a block cut off by the end of the file",
         h + "text " + std::string("\x1D\x40\x00\x02\x01\x00", 6), "text\n", 133},
        {"a footnote cut off by the end of the file",
         h + "text" + std::string("\x1D\x40\x00\x03\x01\x00\x01\x00\x30", 9) + "the note",
         "text[1]\n\n[1] the note\n", 132},
        {"a closing 1D without its opening", h + "ab" + std::string("\x05\x00\x1D", 3) + "cd\r\n",
         "abcd\n", 132},
        {"a damaged header", h.substr(0, 127) + "X" + "text\r\n", "text\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted result = convert_modern_bytes(c.input, ModernTarget::text);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.summary.damaged_at, std::optional<std::uint64_t>(c.damaged_at));
    }
    const Converted sound = convert_modern_bytes(h + "fine\r\n", ModernTarget::text);
    EXPECT_FALSE(sound.summary.damaged_at);
}

// What the summary says of a file besides its text: how many damaged
// places it has, whether plain text was read as code page 437, and a
// WordStar 5-7 header's version byte.
TEST(ModernText, TheSummaryCountsDamageAndTellsTheVersionAndCodePage) {
    std::string header5 = header();
    header5[4] = 0x55;
    const std::string stray = std::string("\x1D\x09\x00\x02", 4);
    const struct {
        const char* name;
        std::string input;
        std::uint64_t damaged_blocks;
        bool code_page_437;
        std::optional<std::uint8_t> version;
    } cases[] = {
        {"a sound WordStar 7 file", header() + "fine\r\n", 0, false, 0x70},
        {"a WordStar 5.5 header", header5 + "fine\r\n", 0, false, 0x55},
        {"three damaged places", header() + "a" + stray + "bc\x1D" + "de\r\n\x1D", 3, false, 0x70},
        {"a damaged header still has its version", header().substr(0, 127) + "X" + "t\r\n", 1,
         false, 0x70},
        {"a 29 in WordStar 4 is no damage", wordstar4 + "a" + stray + "b\r\n", 0, false, {}},
        {"UTF-8 text", "caf\xC3\xA9\n", 0, false, {}},
        {"ASCII text", "plain\n", 0, false, {}},
        {"code page 437 text", "caf\x82\n", 0, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadSummary summary = convert_modern_bytes(c.input, ModernTarget::text).summary;
        EXPECT_EQ(summary.damaged_blocks, c.damaged_blocks);
        EXPECT_EQ(summary.damaged_at.has_value(), c.damaged_blocks > 0);
        EXPECT_EQ(summary.code_page_437, c.code_page_437);
        EXPECT_EQ(summary.version, c.version);
    }
}

TEST(ModernText, PlainText) {
    expect_cases(
        {
            {"lines and paragraphs as they are", "one\ntwo\r\n\r\nthree\n", "one\ntwo\n\nthree\n"},
            {"UTF-8 goes through", "caf\xC3\xA9 \xE2\x82\xAC\n", "caf\xC3\xA9 \xE2\x82\xAC\n"},
            {"code page 437 becomes UTF-8", "caf\x82 au lait\r\n", "caf\xC3\xA9 au lait\n"},
            {"a broken UTF-8 sequence later in the file",
             "caf\xC3\xA9\n" + std::string(70000, 'x') + "\xC3(\n",
             "caf\xC3\xA9\n" + std::string(70000, 'x') + "\xE2\x94\x9C(\n"},
            {"control bytes dropped",
             "a\x01\x03\x1B"
             "b\x7F\n",
             "ab\n"},
        },
        ModernTarget::text, false, "");
}

// The reader's events as a line of marks: text in quotes, S soft line end,
// W soft line end inside a word, H hard, T tab, P page break, +b/-b a
// style toggled (b u i s d ^ v), D/C/R a dot-command, comment or header
// line with its command's name in braces, N( ) a note.
class EventLog final : public DocumentEvents {
public:
    std::string log;
    void text(std::string_view run) override { log += "'" + std::string(run) + "'"; }
    void tab() override { log += "T"; }
    void line_end(LineEnd end) override {
        log += end == LineEnd::soft ? "S" : end == LineEnd::soft_in_word ? "W" : "H";
    }
    void page_break() override { log += "P"; }
    void style(Style style, bool on) override {
        log += on ? '+' : '-';
        log += "buisd^v"[static_cast<int>(style)];
    }
    void dot_line(DotLine kind, std::string_view command) override {
        log += kind == DotLine::command ? "D{" : kind == DotLine::comment ? "C{" : "R{";
        log += std::string(command) + "}";
    }
    void note_begin(NoteKind) override { log += "N("; }
    void note_end() override { log += ")"; }
    void page_number() override { log += "#"; }
};

TEST(ModernReader, EventsOfEachStructure) {
    const struct {
        const char* name;
        std::string input;
        std::string events;
    } cases[] = {
        {"soft and hard line ends", ".op\r\none two \x8D\n  three\r\nfour",
         "D{op}H'one two'S'three'H'four'"},
        {"soft hyphen and hyphen", ".op\r\nex\x1F\x8D\nample well-\x8D\nknown x\x1F\r\n",
         "D{op}H'ex'W'ample well-'W'known x-'H"},
        {"toggles and tabs",
         ".op\r\n\x02"
         "b\x02\t\x93u\x93",
         "D{op}H+b'b'-bT+u'u'-u"},
        {"dot lines", ".op\r\n.pa\r\n..note\r\n  .pa\r\n", "D{op}HPD{pa}HC{}'note'H'  .pa'H"},
        {"names in lower case, with digits and marks",
         ".PL66\r\n.Lm 1\"\r\n.P# 3\r\n.IG skip\r\n.H2 Two\r\n.fo Page #\r\n",
         "D{pl}'66'HD{lm}'1\"'HD{p#}'3'HC{ig}'skip'HR{h2}'Two'HR{fo}'Page'H"},
        {"a note in a WordStar 7 file", header() + "a" + note(3, "n \x8D\nm") + "b",
         "'a'N('n'S'm')'b'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PieceSource source(c.input, 2);
        EventLog events;
        read_document(source, events);
        EXPECT_EQ(events.log, c.events);
    }
}

// Header and footer lines read as running lines keep the blanks that place
// them (all but the one after the command) and tell where "#" stands; the
// other readers' events stay as they were.
TEST(ModernReader, RunningLinesKeepTheirPlaceAndTheirPageNumbers) {
    const struct {
        const char* name;
        std::string input;
        std::string running;  // with running lines
        std::string plain;    // without
    } cases[] = {
        {"a page number after text", ".fo Page #\r\n", "R{fo}'Page '#H", "R{fo}'Page'H"},
        {"blanks that centre it", ".fo" + std::string(30, ' ') + "- # -\r\n",
         "R{fo}'" + std::string(29, ' ') + "- '#' -'H", "R{fo}'-  -'H"},
        {"soft spaces and a tab place it too", ".HE\xA0\xA0\tTitle\r\n", "R{he}'  Title'H",
         "R{he}'Title'H"},
        {"an escaped mark is a #", ".h2 No. \\# of #\r\n", "R{h2}'No. # of '#H",
         "R{h2}'No. # of'H"},
        {"a mark first", ".f1 #\r\n", "R{f1}#H", "R{f1}H"},
        {"other dot lines keep dropping their blanks", ".pn   7\r\n..  note #\r\n",
         "D{pn}'7'HC{}'note #'H", "D{pn}'7'HC{}'note #'H"},
        {"after a soft return", "a\x8D\n.he   x\r\n", "'a'SR{he}'  x'H", "'a'SR{he}'x'H"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool running : {true, false}) {
            PieceSource source(c.input, 2);
            EventLog events;
            read_document(source, events, WantedEvents{true, true, running});
            EXPECT_EQ(events.log, running ? c.running : c.plain);
        }
    }
}

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The text runs of a document, as the reader gives them.
class TextRuns final : public DocumentEvents {
public:
    std::vector<std::string> runs;
    void text(std::string_view run) override { runs.emplace_back(run); }
    void tab() override {}
    void line_end(LineEnd) override {}
    void page_break() override {}
    void style(Style, bool) override {}
    void dot_line(DotLine, std::string_view) override {}
    void note_begin(NoteKind) override {}
    void note_end() override {}
};

// A line longer than one text run (16 KiB) of characters of two and three
// bytes: wherever a run ends, each character goes whole into one run, and
// nothing is read beyond a character's bytes (the sanitizer run sees such a
// read).
TEST(ModernReader, ACharacterAtTheEndOfATextRunGoesWholeIntoTheNext) {
    const std::string box = "\xE2\x94\x80";
    const struct {
        const char* name;
        std::string input;
        std::string text;
    } cases[] = {
        {"extended characters of a WordStar document", repeated(extended(0xC4), 6000) + "\r\n",
         repeated(box, 6000)},
        {"UTF-8 characters of plain text", repeated("Caf\xC3\xA9 ", 6000) + "\n",
         repeated("Caf\xC3\xA9 ", 5999) + "Caf\xC3\xA9"},
        {"code page 437 characters of plain text", std::string(6000, '\xC4') + "\n",
         repeated(box, 6000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PieceSource source(c.input, std::size_t{1} << 20);
        TextRuns events;
        read_document(source, events);
        EXPECT_GT(events.runs.size(), 1u);
        std::string joined;
        for (const std::string& run : events.runs) {
            EXPECT_EQ(text_run_failure(run), "");
            joined += run;
        }
        EXPECT_EQ(joined, c.text);
        EXPECT_EQ(convert(c.input, ModernTarget::text), c.text + "\n");
    }
}

TEST(ModernRecognition, ByContent) {
    auto of = [](const std::string& bytes) {
        return recognise({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, true);
    };
    EXPECT_EQ(of(header()), Generation::wordstar_5_7);
    EXPECT_EQ(of("Thi\xF3 i\xF3 \xE1 WordSta\xF2 file\xAE\r\n"), Generation::wordstar_3_4);
    EXPECT_EQ(of("one \x8D\ntwo\r\n"), Generation::wordstar_3_4);
    EXPECT_EQ(of("a \x02"
                 "bold\x02 word\r\n"),
              Generation::wordstar_3_4);
    EXPECT_EQ(of(".pa\r\ntext\r\n"), Generation::wordstar_3_4);
    EXPECT_EQ(of("Plain text.\r\n"), Generation::plain_text);
    EXPECT_EQ(of("caf\xC3\xA9 cr\xC3\xA8me\n"), Generation::plain_text);
    EXPECT_EQ(of("caf\x82 cr\x8Ame, da\xE1 Stra\xE1"
                 "e\r\n"),
              Generation::plain_text);
}

TEST(ModernMarkdown, StylesEscapesAndBreaks) {
    expect_cases(
        {
            {"print controls",
             "\x02"
             "bold\x02 and \x13under\x13 and \x19it\x19 \x18st\x18 x\x14"
             "2\x14 H\x16"
             "2\x16O\r\n",
             "**bold** and _under_ and _it_ <del>st</del> x<sup>2</sup> H<sub>2</sub>O\n"},
            {"double strike is bold",
             "\x04"
             "d\x04\r\n",
             "**d**\n"},
            {"markers hug the words",
             "a\x02 b \x02"
             "c\r\n",
             "a **b** c\n"},
            {"inside a word",
             "un\x13"
             "der\x13line\r\n",
             "un*der*line\n"},
            {"closing inside a word",
             "\x13"
             "D\x13"
             "ata\r\n",
             "_D_<!-- -->ata\n"},
            {"closing inside a word at a line's end: the line break's backslash ends the word",
             "\x13under\x13\r\nnext\r\n", "_under_\\\nnext\n"},
            {"bold closing after punctuation before a letter",
             "\x02"
             "0A}\x02"
             "attrem\r\n",
             "**0A}**<!-- -->attrem\n"},
            {"bold opening after a letter before punctuation", "x\x02(a)\x02y\r\n",
             "x<!-- -->**(a)**<!-- -->y\n"},
            {"bold opening before a binding space",
             "\x02\x0F"
             "a\x02\r\n",
             "**<!-- -->" + nbsp + "a**\n"},
            {"italics closing after bold before a letter", "\x19i\x02ib\x02\x19x\r\n",
             "_i**ib**_<!-- -->x\n"},
            {"underline and italics together",
             "\x13\x19"
             "both\x19\x13\r\n",
             "_both_\n"},
            {"closed at the paragraph end, opened again", "\x02one\r\n\r\ntwo\x02\r\n",
             "**one**\n\n**two**\n"},
            {"a toggle with no text shows nothing", "a\x02\x02 b\r\n", "a b\n"},
            {"nesting closes the inner one first",
             "\x13u\x02ub\x13"
             "b\x02\r\n",
             "_u**ub**_**b**\n"},
            {"markdown characters are escaped", "*s* _u_ [x] <t> a\\b `c` ~d~ | & !\r\n",
             "\\*s\\* \\_u\\_ \\[x\\] \\<t\\> a\\\\b \\`c\\` \\~d\\~ \\| \\& \\!\n"},
            {"line starts that would make blocks", "# h\r\n- i\r\n+ j\r\n12) k\r\n3. l\r\n= m\r\n",
             "\\# h\\\n\\- i\\\n\\+ j\\\n12\\) k\\\n3\\. l\\\n\\= m\n"},
            {"hard line ends are line breaks, soft ones join", "one \x8D\ntwo\r\nthree\r\n",
             "one two\\\nthree\n"},
            {"leading spaces keep their width", "  two\r\nx  y\r\n",
             nbsp + nbsp + "two\\\nx " + nbsp + "y\n"},
            {"tabs keep their columns", "ab\tc\r\n",
             "ab" + nbsp + nbsp + nbsp + nbsp + nbsp + nbsp + "c\n"},
            {"page break", "a\r\n.pa\r\nb\r\n", "a\n\n---\n\nb\n"},
            {"paragraphs", "a\r\n\r\n\r\nb\r\n", "a\n\nb\n"},
            {"footnote",
             header() + "word" +
                 note(3,
                      "Note *x* \x02"
                      "b\x02.") +
                 "\r\n",
             "word[^1]\n\n[^1]: Note \\*x\\* **b**.\n"},
        },
        ModernTarget::markdown);
    expect_cases(
        {{"kept comment", "a\r\n..rem *x*\r\nb\r\n", "a\\\n\\[Comment: rem \\*x\\*\\]\\\nb\n"}},
        ModernTarget::markdown, true);
    expect_cases({{"a note's emphasis inside the body's",
                   header() + "w\x19it" + note(3, "\x19x\x19") + "\x19\r\n",
                   "w*it[^1]*\n\n[^1]: _x_<!-- -->\n"},
                  {"a first note that could be read as a link's definition",
                   header() + "a" + note(3, "ibid.") + " b" + note(3, "two words") + "\r\n",
                   "a[^1] b[^2]\n\n[^1]: ibid.<!-- -->\n[^2]: two words\n"},
                  {"a reference before a parenthesis or a colon",
                   header() + note(3, "n m") + "(x): y\r\n", "[^1]\\(x): y\n\n[^1]: n m\n"}},
                 ModernTarget::markdown, false, "");
}

TEST(ModernHtml, PageBodies) {
    expect_cases(
        {
            {"escaping", "a & b < c > d \"q\"\r\n",
             "<p>a &amp; b &lt; c &gt; d &quot;q&quot;</p>\n"},
            {"print controls",
             "\x02"
             "b\x02\x13u\x13\x19i\x19\x18s\x18\x04"
             "d\x04\x14p\x14\x16q\x16\r\n",
             "<p><b>b</b><u>u</u><i>i</i><s>s</s><b>d</b><sup>p</sup><sub>q</sub></p>\n"},
            {"nesting",
             "\x13u\x02ub\x13"
             "b\x02\r\n",
             "<p><u>u<b>ub</b></u><b>b</b></p>\n"},
            {"styles close at the paragraph end", "\x02one\r\n\r\ntwo\r\n",
             "<p><b>one</b></p>\n<p><b>two</b></p>\n"},
            {"line breaks and paragraphs", "a\r\nb\r\n\r\nc\r\n", "<p>a<br>\nb</p>\n<p>c</p>\n"},
            {"spaces and tabs", "  a  b\r\n\tc\r\n",
             "<p>&nbsp;&nbsp;a &nbsp;b<br>\n<span class=\"tab\">\t</span>c</p>\n"},
            {"page break", "a\r\n.pa\r\nb\r\n", "<p>a</p>\n<hr class=\"page-break\">\n<p>b</p>\n"},
            {"notes linked both ways", header() + "w" + note(3, "n <1>") + "\r\n",
             "<p>w<sup class=\"note-ref\" id=\"ref-1\"><a href=\"#note-1\">1</a></sup></p>\n"
             "<div class=\"notes\">\n<h2>Notes</h2>\n<ol>\n"
             "<li id=\"note-1\">n &lt;1&gt; <a class=\"back\" href=\"#ref-1\">&#8617;</a></li>\n"
             "</ol>\n</div>\n"},
        },
        ModernTarget::html);
    expect_cases({{"kept comment note", header() + "a" + note(6, "\x02x\x02") + "b\r\n",
                   "<p>a<span class=\"comment\">[Comment: <b>x</b>]</span>b</p>\n"},
                  {"a comment line that the end of the file cuts off", "a\r\n..rem",
                   "<p>a<br>\n<span class=\"comment\">[Comment: rem]</span></p>\n"},
                  {"a comment line inside a note ends with the note",
                   header() + "a" + note(3, "n\r\n..c") + "\r\n",
                   "<p>a<sup class=\"note-ref\" id=\"ref-1\"><a href=\"#note-1\">1</a></sup></p>\n"
                   "<div class=\"notes\">\n<h2>Notes</h2>\n<ol>\n"
                   "<li id=\"note-1\">n <span class=\"comment\">[Comment: c]</span> <a "
                   "class=\"back\" href=\"#ref-1\">&#8617;</a></li>\n</ol>\n</div>\n"},
                  {"a note inside a dot-command line goes with it",
                   ".he x" + note(3, "n") + note(6, "c") + "\r\nbody\r\n", "<p>body</p>\n"}},
                 ModernTarget::html, true);
}

TEST(ModernHtml, ACompletePage) {
    const std::string page = convert("x\r\n", ModernTarget::html);
    EXPECT_TRUE(
        page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                         "<title>TEST.WS</title>\n<style>\n"));
    EXPECT_TRUE(page.ends_with("<p>x</p>\n</body>\n</html>\n"));
    EXPECT_EQ(modern_property_failure(page, ModernTarget::html), "");
}

TEST(ModernHtml, TheLanguageAndTheGeneratorOfThePage) {
    const struct {
        std::string language;
        std::string generator;
        std::string head;
    } cases[] = {
        {"de-CH", "korvane-convert 9.9",
         "<html lang=\"de-CH\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"generator\" content=\"korvane-convert 9.9\">\n<title>"},
        {"en", "", "<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"},
        // The command line lets no such value through; the page stays whole all the same.
        {"x\" onload=\"y", "a<b>&\"",
         "<html lang=\"x&quot; onload=&quot;y\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"generator\" content=\"a&lt;b&gt;&amp;&quot;\">\n<title>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        ModernOptions options;
        options.target = ModernTarget::html;
        options.language = c.language;
        options.generator = c.generator;
        PieceSource source("x\r\n", 64);
        StringSink sink;
        convert_to_modern(source, sink, options);
        EXPECT_TRUE(sink.text.starts_with("<!DOCTYPE html>\n" + c.head))
            << sink.text.substr(0, 200);
        EXPECT_EQ(modern_property_failure(sink.text, ModernTarget::html), "");
    }
}

// Lines that the author aligned by tabs or runs of blanks keep their
// columns in a fixed-pitch block; prose stays proportional.
TEST(ModernHtml, LinesAlignedInColumnsAreSetInAFixedPitchBlock) {
    const std::string wide(260, 'w');
    expect_cases(
        {
            {"a table of hard lines, with the heading above it",
             "Pins\r\nTOP    15   ATN\r\n       14   SRQ\r\n",
             "<pre class=\"columns\">Pins\nTOP    15   ATN\n       14   SRQ</pre>\n"},
            {"a tab after text", "To:\tAnn\r\nFrom:\tBob\r\n",
             "<pre class=\"columns\">To:\tAnn\nFrom:\tBob</pre>\n"},
            {"a tab at a line's start alone is prose", "\tindented\r\n",
             "<p><span class=\"tab\">\t</span>indented</p>\n"},
            {"two or three blanks between words are prose", "end.  Next   one\r\n",
             "<p>end. &nbsp;Next &nbsp;&nbsp;one</p>\n"},
            {"lines that WordStar wrapped are prose, whatever their blanks",
             "a    b \x8D\nc    d\r\n", "<p>a &nbsp;&nbsp;&nbsp;b c &nbsp;&nbsp;&nbsp;d</p>\n"},
            {"a wrapped line after a table in one paragraph", "x    y\r\nwrapped \x8D\ntext\r\n",
             "<pre class=\"columns\">x    y</pre>\n<p>wrapped text</p>\n"},
            {"a table after a wrapped line in one paragraph",
             "wrapped \x8D\ntext\r\nx    y\r\nz\tw\r\n",
             "<p>wrapped text</p>\n<pre class=\"columns\">x    y\nz\tw</pre>\n"},
            {"prose, a table, prose", "p \x8D\nq\r\nx    y\r\nr \x8D\ns\r\n",
             "<p>p q</p>\n<pre class=\"columns\">x    y</pre>\n<p>r s</p>\n"},
            {"a line centred with blanks alone is prose", "          Title\r\n",
             "<p>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Title</p>\n"},
            {"a line wider than 255 columns is prose", "a    " + wide + "\r\n",
             "<p>a &nbsp;&nbsp;&nbsp;" + wide + "</p>\n"},
            {"styles and escapes in columns", "\x02Name\x02    <x>&\r\n",
             "<pre class=\"columns\"><b>Name</b>    &lt;x&gt;&amp;</pre>\n"},
            {"a page break ends the block", "a    b\r\n.pa\r\nc    d\r\n",
             "<pre class=\"columns\">a    b</pre>\n<hr class=\"page-break\">\n"
             "<pre class=\"columns\">c    d</pre>\n"},
            {"an empty line ends the block", "a    b\r\nc\r\n\r\nd\r\ne\r\n",
             "<pre class=\"columns\">a    b\nc</pre>\n<p>d<br>\ne</p>\n"},
            {"a note's reference in a column", header() + "a    b" + note(3, "n  m") + "\r\n",
             "<pre class=\"columns\">a    b<sup class=\"note-ref\" id=\"ref-1\"><a "
             "href=\"#note-1\">1</a></sup></pre>\n<div class=\"notes\">\n<h2>Notes</h2>\n<ol>\n"
             "<li id=\"note-1\">n &nbsp;m <a class=\"back\" href=\"#ref-1\">&#8617;</a></li>\n"
             "</ol>\n</div>\n"},
        },
        ModernTarget::html);
    expect_cases({{"a kept comment line in a table", "a    b\r\n..remark\r\nc    d\r\n",
                   "<pre class=\"columns\">a    b\n<span class=\"comment\">[Comment: "
                   "remark]</span>\nc    d</pre>\n"}},
                 ModernTarget::html, true);
}

// Lines held longer than the writer holds them go on as prose.
TEST(ModernHtml, AVeryLongBlockOfHardLinesGoesOnAsProse) {
    std::string doc = wordstar4;
    for (int i = 0; i < 20000; ++i) doc += "word\r\n";
    doc += "a    b\r\n";
    const std::string page = body(convert(doc, ModernTarget::html));
    EXPECT_EQ(page.find("<pre"), std::string::npos);
    EXPECT_TRUE(page.ends_with("word<br>\na &nbsp;&nbsp;&nbsp;b</p>\n"))
        << page.substr(page.size() - 100);
    EXPECT_EQ(modern_property_failure(page, ModernTarget::html), "");
}

std::string title_of_page(const std::string& page) {
    const auto start = page.find("<title>");
    const auto end = page.find("</title>");
    if (start == std::string::npos || end == std::string::npos) return "(no title) " + page;
    return page.substr(start + 7, end - start - 7);
}

// The page's title is the file's name as text: its UTF-8 as it is, every
// other byte as its code page 437 character, a control character as U+FFFD.
TEST(ModernHtml, TheTitleIsTheFileNameAsValidText) {
    const std::string replaced = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        std::string file_name;
        std::string title;
    } cases[] = {
        {"a line feed", "two\nlines.ws", "two" + replaced + "lines.ws"},
        {"an escape sequence", "red\x1B[31m.ws", "red" + replaced + "[31m.ws"},
        {"a tab, a carriage return and 127", "a\tb\rc\x7F.ws",
         "a" + replaced + "b" + replaced + "c" + replaced + ".ws"},
        {"a C1 control", "next\xC2\x85line.ws", "next" + replaced + "line.ws"},
        {"byte 255 is no UTF-8", "name\xFF.ws", "name\xC2\xA0.ws"},
        {"code page 437 letters", "caf\x82 cr\x8Ame.ws", "caf\xC3\xA9 cr\xC3\xA8me.ws"},
        {"a UTF-8 character cut short", "caf\xC3.ws", "caf\xE2\x94\x9C.ws"},
        {"an overlong form", "\xC0\xAF.ws", "\xE2\x94\x94\xC2\xBB.ws"},
        {"HTML characters", "<&\">.ws", "&lt;&amp;&quot;&gt;.ws"},
        {"valid UTF-8 goes through", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84.ws",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84.ws"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModernOptions options;
        options.target = ModernTarget::html;
        options.title = c.file_name;
        PieceSource source("x\r\n", 4096);
        StringSink sink;
        convert_to_modern(source, sink, options);
        EXPECT_EQ(title_of_page(sink.text), c.title);
        EXPECT_EQ(modern_property_failure(sink.text, ModernTarget::html), "");
    }
}

// U+0080 to U+009F are control characters like bytes 1 to 31: plain text
// loses them in every target, as it loses those, and keeps U+00A0.
TEST(ModernConversion, C1ControlsOfPlainTextAreLeftOutLikeTheOthers) {
    std::string c1;
    for (int c = 0x80; c <= 0x9F; ++c) c1 += "\xC2" + byte(c);
    const std::string input = "caf\xC3\xA9 " + c1 + "a\xC2\x85 \x01" + "b\xC2\xA0" + "c\n" +
                              "\xC2\x9B" + "1m\n\xC2\x85\n\nd\n";
    const struct {
        ModernTarget target;
        std::string output;
    } cases[] = {
        {ModernTarget::text,
         "caf\xC3\xA9 a b\xC2\xA0"
         "c\n1m\n\n\nd\n"},
        {ModernTarget::markdown,
         "caf\xC3\xA9 a b\xC2\xA0"
         "c\\\n1m\n\nd\n"},
        {ModernTarget::html,
         "<p>caf\xC3\xA9 a b\xC2\xA0"
         "c<br>\n1m</p>\n<p>d</p>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.target));
        std::string out = convert(input, c.target);
        EXPECT_EQ(modern_property_failure(out, c.target), "");
        if (c.target == ModernTarget::html) out = body(out);
        EXPECT_EQ(out, c.output);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> documents() {
    std::vector<std::string> docs;
    for (const char* name : {"PROJECT.WS", "SAMPLE.WS", "NEST.WS", "BOLD.WS", "UNDERLN.WS",
                             "CENTER.WS", "WORDSTAR.WS", "PROJ-ASC.TXT"}) {
        docs.push_back(read_file(std::string(KORVANE_CORPUS) + "/" + name));
    }
    docs.push_back(read_file(std::string(KORVANE_FIXTURES) + "/modern/SAMPLE7.WS"));
    return docs;
}

TEST(ModernConversion, TheSameOutputWhateverThePiecesTheInputComesIn) {
    for (const std::string& doc : documents()) {
        for (const ModernTarget target :
             {ModernTarget::text, ModernTarget::markdown, ModernTarget::html}) {
            const std::string whole = convert_modern_bytes(doc, target, true).output;
            // The reader's own joining of lines gives what the writers' gives.
            EXPECT_EQ(convert_modern_bytes(doc, target, true, 4096, true).output, whole);
            for (const std::size_t piece : {1, 3, 127, 4096}) {
                SCOPED_TRACE(std::to_string(piece) + " " + doc.substr(0, 20));
                EXPECT_EQ(convert_modern_bytes(doc, target, true, piece).output, whole);
            }
        }
    }
}

TEST(ModernConversion, PropertiesHoldOnDocumentsAndDamagedCopies) {
    std::mt19937 random(12);
    for (const std::string& doc : documents()) {
        std::vector<std::string> inputs{doc};
        for (int k = 0; k < 20; ++k) {
            std::string damaged = doc;
            for (int flips = 0; flips < 8 && !damaged.empty(); ++flips) {
                damaged[random() % damaged.size()] = static_cast<char>(random() % 256);
            }
            inputs.push_back(damaged);
            inputs.push_back(doc.substr(0, random() % (doc.size() + 1)));
        }
        for (const std::string& input : inputs) {
            for (const ModernTarget target :
                 {ModernTarget::text, ModernTarget::markdown, ModernTarget::html}) {
                for (const bool keep : {false, true}) {
                    const std::string out = convert_modern_bytes(input, target, keep).output;
                    EXPECT_EQ(modern_property_failure(out, target), "");
                }
            }
        }
    }
}

TEST(ModernConversion, ManyNotesGoThroughTheStore) {
    std::string doc = header();
    for (int i = 0; i < 3000; ++i) doc += "w" + note(3, std::string(1000, 'n')) + " ";
    doc += "\r\n";
    const std::string out = convert(doc, ModernTarget::text);
    const auto first = out.find("\n[1] " + std::string(1000, 'n') + "\n");
    const auto last = out.find("\n[3000] " + std::string(1000, 'n') + "\n");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(first, last);
    EXPECT_TRUE(out.ends_with(std::string(1000, 'n') + "\n"));
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (const char c : text + " ") {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

// PROJ-ASC.TXT is the same report as PROJECT.WS, saved by its author as
// plain text: every line ended hard, bit 7 cleared, the control bytes and
// dot-command lines left in. Without those, and with the words that its
// line ends broke after a hyphen joined again, its words are the words
// that WordStar shows, and the text output must hold them all, in order.
TEST(ModernConversion, TheWordsOfAWordStar4ReportAreThoseOfItsOwnTextCopy) {
    const std::string copy = read_file(std::string(KORVANE_CORPUS) + "/PROJ-ASC.TXT");
    std::string shown;
    std::size_t start = 0;
    while (start < copy.size()) {
        auto end = copy.find("\r\n", start);
        if (end == std::string::npos) end = copy.size();
        std::string line = copy.substr(start, end - start);
        start = end + 2;
        if (line.starts_with('.')) continue;
        std::erase_if(line, [](char c) { return static_cast<unsigned char>(c) < 32; });
        shown += line;
        if (!line.ends_with('-')) shown += '\n';
    }
    const std::string text =
        convert_modern_bytes(read_file(std::string(KORVANE_CORPUS) + "/PROJECT.WS"),
                             ModernTarget::text)
            .output;
    // The one place where the two files differ: the copy overprints QF
    // (twice) with three underscores, the document with two.
    std::vector<std::string> expected = words(shown);
    for (auto& word : expected) {
        if (word == "QF___") word = "QF__";
    }
    EXPECT_EQ(words(text), expected);
    EXPECT_GT(words(text).size(), 8000u);
}

TEST(ModernConversion, GoldenOutputsOfTheCorpus) {
    const std::string fixtures = std::string(KORVANE_FIXTURES) + "/modern/";
    const struct {
        const char* input;
        const char* stem;
    } documents[] = {{"corpus/PROJECT.WS", "PROJECT"},
                     {"corpus/SAMPLE.WS", "SAMPLE"},
                     {"corpus/NEST.WS", "NEST"},
                     {"corpus/CENTER.WS", "CENTER"},
                     {"modern/SAMPLE7.WS", "SAMPLE7"}};
    for (const auto& d : documents) {
        const std::string input = read_file(std::string(KORVANE_FIXTURES) + "/" + d.input);
        const struct {
            ModernTarget target;
            const char* suffix;
        } targets[] = {{ModernTarget::text, ".txt"},
                       {ModernTarget::markdown, ".md"},
                       {ModernTarget::html, ".html"}};
        for (const auto& t : targets) {
            SCOPED_TRACE(std::string(d.stem) + t.suffix);
            ModernOptions options;
            options.target = t.target;
            options.title = std::string(d.stem) + ".WS";
            PieceSource source(input, 1 << 20);
            StringSink sink;
            convert_to_modern(source, sink, options);
            EXPECT_EQ(sink.text, read_file(fixtures + d.stem + t.suffix));
        }
    }
}

}  // namespace
}  // namespace korvane

namespace korvane::batch {
namespace {

// A document of many blocks gives through the batch tool what the reader
// gives in memory, its blocks read and written on threads of their own or
// not.
TEST(ModernBatch, ABigDocumentReadInTheBackgroundGivesTheSameText) {
    TempDir dir;
    std::string body = read_file(std::string(KORVANE_CORPUS) + "/PROJECT.WS");
    body.resize(body.find('\x1A'));
    std::string document;
    while (document.size() < (std::size_t{12} << 20)) document += body;
    { std::ofstream(dir.file("big.ws"), std::ios::binary) << document; }
    const std::string expected = convert_modern_bytes(document, ModernTarget::text).output;
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background);
        const Job job{dir.file("big.ws"), dir.file("big.txt")};
        const int in = ::open(job.input.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(job.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        std::atomic<std::uint64_t> counted{0};
        const ModernJob modern{job, in, out, nullptr, &counted, document.size(), background};
        const Outcome outcome = convert_modern(modern, Target::text, {});
        EXPECT_TRUE(outcome.converted) << outcome.message;
        EXPECT_EQ(counted.load(), document.size());
        EXPECT_EQ(read_file(job.output), expected);
    }
}

// The batch tool names the page after the input file, without its folder;
// what the name holds that is no text does not reach the page.
TEST(ModernBatch, ThePageTitleIsTheInputFileNameAsValidText) {
    TempDir dir;
    const std::string name = "new\nline \x1B[1m\xFF<&\".ws";
    { std::ofstream(dir.file(name), std::ios::binary) << "x\r\n"; }
    const Job job{dir.file(name), dir.file("page.html")};
    const int in = ::open(job.input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(job.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    const ModernJob modern{job, in, out, nullptr, nullptr, 3, false};
    const Outcome outcome = convert_modern(modern, Target::html, {});
    EXPECT_TRUE(outcome.converted) << outcome.message;
    const std::string page = read_file(job.output);
    EXPECT_EQ(title_of_page(page), "new\xEF\xBF\xBDline \xEF\xBF\xBD[1m\xC2\xA0&lt;&amp;&quot;.ws");
    EXPECT_EQ(modern_property_failure(page, ModernTarget::html), "");
}

}  // namespace
}  // namespace korvane::batch
