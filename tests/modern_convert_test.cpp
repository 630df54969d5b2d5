#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "batch/convert_modern.h"
#include "platform/cp437.h"
#include "runtime/error.h"
#include "tests/support/document_event_log.h"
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

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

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
        EXPECT_EQ(summary.eight_bit_text, c.code_page_437);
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

// WordStar 5-7 writes its extended characters as 27 x 28 and keeps the
// high bit for its line controls: any other byte above 127, as another
// editor of the format writes it, is a character of code page 437.
TEST(ModernText, HighBytesOfWordStar5To7AreCodePage437Characters) {
    const std::string h = header();
    expect_cases(
        {
            {"characters", h + "\x9D 5, \xB7 and \x9C 3\r\n",
             "\xC2\xA5 5, \xE2\x95\x96 and \xC2\xA3 3\n"},
            {"codes that WordStar 3-4 would take for toggles", h + "caf\x82 na\x8Bve \x93\r\n",
             "caf\xC3\xA9 na\xC3\xAFve \xC3\xB4\n"},
            {"after a dot at a line start", h + ".\x82t\x82\r\n", ".\xC3\xA9t\xC3\xA9\n"},
            {"soft returns with their line feeds",
             h + "one \x8D\ntwo \x8D\x8Athree \x8D\x8C"
                 "four\r\n",
             "one two three four\n"},
            {"the line feeds of hard returns",
             h + "one\r\x8Atwo\r\x8C"
                 "three\r\n",
             "one\ntwo\nthree\n"},
            {"141 without a line feed", h + "cos\x8D ok\r\n", "cos\xC3\xAC ok\n"},
            {"141 at the end", h + "cos\x8D", "cos\xC3\xAC\n"},
            {"137 and 138 alone", h + "No\x89l \x8A\r\n", "No\xC3\xABl \xC3\xA8\n"},
            {"soft spaces, not code page 437's 160",
             h + "a\xA0\xA0"
                 "b c\xA0 d\r\n",
             "a  b c  d\n"},
        },
        ModernTarget::text, false, "");
    // WordStar 3 and 4 keep the meanings of their high bits.
    expect_cases(
        {
            {"word ends", "Thi\xF3 i\xF3 \xE1 tes\xF4\r\n", "This is a test\n"},
            {"toggles with the high bit",
             "\x82"
             "bold\x82 \x9C\r\n",
             "bold\n"},
        },
        ModernTarget::text);
}

// A font tag sets the font of the text after it: Symbol gives Greek and
// mathematical signs, Zapf Dingbats its dingbats, every other typestyle
// the text's own characters.
TEST(ModernText, SymbolAndDingbatFontsGiveTheirSigns) {
    using ws::font;
    const std::string h = header();
    expect_cases(
        {
            {"Greek letters in Symbol", h + "x " + font(192) + "abc ABC" + font(3) + " abc\r\n",
             "x \xCE\xB1\xCE\xB2\xCF\x87 \xCE\x91\xCE\x92\xCE\xA7 abc\n"},
            {"mathematical signs of extended characters and high codes",
             h + font(192) + "a " + extended(0xA5) + " \xB1 3\r\n",
             "\xCE\xB1 \xE2\x88\x9E \xC2\xB1 3\n"},
            {"the typestyle's other bits", h + font(0x8000 | 0x400 | 192) + "p\r\n", "\xCF\x80\n"},
            {"Zapf Dingbats", h + font(82) + "34H " + extended(0xAC) + "\r\n",
             "\xE2\x9C\x93\xE2\x9C\x94\xE2\x98\x85 \xE2\x91\xA0\n"},
            {"a code the font has no character for", h + font(192) + extended(0x80) + "\r\n",
             "\xEF\xBF\xBD\n"},
            {"a font tag too short to name its font",
             h + font(192) + "a" + block(2, "\x01\x00") + "a\r\n",
             "\xCE\xB1"
             "a\n"},
            {"a font tag in a note", h + "p" + note(3, font(192) + "p") + "p\r\n",
             "p[1]p\n\n[1] \xCF\x80\n"},
            {"the document's font stays out of its notes",
             h + font(192) + "p" + note(3, "p") + "\r\n", "\xCF\x80[1]\n\n[1] p\n"},
        },
        ModernTarget::text, false, "");
}

// UTF-16 behind its byte-order mark; the mark (and a UTF-8 one) is no text.
TEST(ModernText, PlainTextInUtf16) {
    auto le = [](std::u16string_view text) {
        std::string bytes = "\xFF\xFE";
        for (const char16_t unit : text) bytes += byte(unit & 255) + byte(unit >> 8);
        return bytes;
    };
    auto be = [](std::u16string_view text) {
        std::string bytes = "\xFE\xFF";
        for (const char16_t unit : text) bytes += byte(unit >> 8) + byte(unit & 255);
        return bytes;
    };
    expect_cases(
        {
            {"little-endian", le(u"H\u00e9llo\r\nw\u00f6rld\n"), "H\xC3\xA9llo\nw\xC3\xB6rld\n"},
            {"big-endian", be(u"H\u00e9llo \u20ac\r\n"), "H\xC3\xA9llo \xE2\x82\xAC\n"},
            {"a surrogate pair", le(u"a\U0001F600b\n"),
             "a\xF0\x9F\x98\x80"
             "b\n"},
            {"a high surrogate alone",
             le(u"a\xD83D"
                u"b\n"),
             "a\xEF\xBF\xBD"
             "b\n"},
            {"a low surrogate alone",
             be(u"a\xDE00"
                u"b\n"),
             "a\xEF\xBF\xBD"
             "b\n"},
            {"a high surrogate at the end", le(u"a\xD83D"), "a\xEF\xBF\xBD\n"},
            {"half a code unit at the end", le(u"ab") + "c", "ab\xEF\xBF\xBD\n"},
            {"controls left out, tabs and page breaks kept", le(u"a\u0001\u0085b\tc\f\n"),
             "ab\tc\n\f"},
            {"the end-of-text character",
             le(u"a\r\n\u001a"
                u"b"),
             "a\n"},
            {"bytes 26 inside characters", le(u"\u041a\u1a00\n"), "\xD0\x9A\xE1\xA8\x80\n"},
            {"a UTF-8 mark",
             "\xEF\xBB\xBF"
             "caf\xC3\xA9\n",
             "caf\xC3\xA9\n"},
            {"a UTF-8 mark before broken UTF-8",
             "\xEF\xBB\xBF"
             "caf\x82\n",
             "caf\xC3\xA9\n"},
        },
        ModernTarget::text, false, "");
}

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
        {"UTF-16 characters of plain text, one of two code units",
         "\xFF\xFE" + repeated(std::string("\x3D\xD8\x00\xDE", 4), 6000) + "\n" + byte(0),
         repeated("\xF0\x9F\x98\x80", 6000)},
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

// WordStar 5-7 without its header, as files lose it when they are cut or
// joined: told by a whole block, or by extended characters where the word
// ends of WordStar 3 and 4 are missing; never by a 29 that frames nothing.
TEST(ModernRecognition, AWordStar5To7FileWithoutItsHeader) {
    auto of = [](const std::string& bytes) {
        return recognise({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, true);
    };
    const std::string tab = block(9, "\x84\x03\x08\x07\x20\x05");
    std::string uneven = tab;
    uneven[uneven.size() - 3] = 9;
    std::string unclosed = tab;
    unclosed.back() = 'x';
    const std::string word_ends = "Thi\xF3 i\xF3 \xE1 WordSta\xF2 file\xAE\r\n";
    const struct {
        const char* name;
        std::string bytes;
        Generation generation;
    } cases[] = {
        {"a whole block", "To:" + tab + "Charles\r\n", Generation::wordstar_5_7},
        {"a block after soft returns", "one \x8D\ntwo" + tab + "\r\n", Generation::wordstar_5_7},
        {"a block holding a 26", "a\x1A" + tab, Generation::plain_text},
        {"a 26 inside a block", "a" + block(9, "\x1A\x1A") + "\x8D\n", Generation::wordstar_5_7},
        {"two extended characters", "Gr" + extended(0x81) + "n " + extended(0x9C) + "\r\n",
         Generation::wordstar_5_7},
        {"one extended character", "Gr" + extended(0x81) + "n\r\n", Generation::wordstar_3_4},
        {"extended characters among word ends", extended(0x81) + extended(0x9C) + " " + word_ends,
         Generation::wordstar_3_4},
        {"a block among word ends", tab + word_ends, Generation::wordstar_3_4},
        {"a stray 29 in plain text", "Plain text\x1D with a stray 29\r\n", Generation::plain_text},
        {"a block whose counts disagree", "text" + uneven + "\r\n", Generation::plain_text},
        {"a block without its closing 29", "text" + unclosed + "\r\n", Generation::plain_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(of(c.bytes), c.generation);
    }
    for (const char* name : {"PROJECT.WS", "SAMPLE.WS", "NEST.WS", "BOLD.WS", "UNDERLN.WS",
                             "CENTER.WS", "WORDSTAR.WS"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(of(read_file(std::string(KORVANE_CORPUS) + "/" + name)),
                  Generation::wordstar_3_4);
    }
}

// A page-end block of WordStar 7 (its type 11, the page length of 11
// inches in 1/1200 inch, 13200, and the page's line count), which plain
// text shows as debris.
const std::string page_end =
    block(11, std::string("\x90\x33\x37\x00\x00\x00\x90\x33\x01\x00", 10) + std::string(18, '\0'));

TEST(ModernText, AWordStar5To7FileWithoutItsHeaderLosesNoTextToItsBlocks) {
    expect_cases(
        {
            {"a page-end block", "King Lear" + page_end + ", and Macbeth.\r\n",
             "King Lear, and Macbeth.\n"},
            {"the line feed of a page's last line", "The title\r\x8A" + page_end + "Text\r\n",
             "The title\nText\n"},
            {"a tab block", "To:" + block(9, "\x84\x03\x08\x07\x20\x05") + "Charles\r\n",
             "To:\tCharles\n"},
        },
        ModernTarget::text, false, "");
}

// The first block further on than the first bytes: a file (a source that
// can start over) is looked through for it and read again; a pipe is told
// by its first 64 KiB, and memory stays as it is.
TEST(ModernReader, AFileIsLookedThroughForItsFirstBlockAPipeIsNot) {
    const std::string start = repeated("Plain words at the start of the document.\r\n", 2000);
    ASSERT_GT(start.size(), recognition_bytes);
    const std::string doc = start + "King Lear" + page_end + ", and Macbeth.\r\n";
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        PieceSource source(doc, 4096, pipe);
        TextRuns events;
        const ReadSummary summary = read_document(source, events);
        std::string text;
        for (const std::string& run : events.runs) text += run;
        EXPECT_EQ(summary.generation, pipe ? Generation::plain_text : Generation::wordstar_5_7);
        EXPECT_EQ(text.ends_with("King Lear, and Macbeth."), !pipe);
        EXPECT_EQ(source.bytes_read(), pipe ? doc.size() : 2 * doc.size());
    }
    // Plain text is read through once more, to its end-of-text byte.
    const std::string plain = start + "\x1A" + repeated("after the end ", 10000);
    PieceSource source(plain, 1 << 20);
    TextRuns events;
    EXPECT_EQ(read_document(source, events).generation, Generation::plain_text);
    EXPECT_EQ(source.bytes_read(), 2 * plain.size());
}

std::string ws7_sample(const char* name) {
    return read_file(std::string(KORVANE_SHARED_CORPUS) + "/ws7/" + name);
}

constexpr const char* ws7_samples[] = {"ENVELOPE.LST", "GRAPHICS.DOC", "LIST.DOC",   "MAILLIST.DOT",
                                       "PHONE.LST",    "PLAYBILL.DOC", "REVIEW.DOC", "SHAKE.DOC",
                                       "SPELL.DOC",    "TEST.WS"};

// The characters of UTF-8 text that are not ASCII, each as its bytes.
std::vector<std::string> beyond_ascii(std::string_view text) {
    std::vector<std::string> characters;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 128) continue;
        if (byte >= 0xC0 || characters.empty()) characters.emplace_back();
        characters.back() += c;
    }
    return characters;
}

// The WordStar 7 documents, two with their header and eight without:
// every one is WordStar 5-7, none is damaged, and no byte of its blocks
// and line controls reaches the text: its only characters beyond ASCII
// are those of its extended characters (27 x 28), in their order (those
// of dot-command lines left out).
TEST(ModernConversion, TheWordStar7DocumentsAreReadAsWordStar7) {
    if (ws7_sample("TEST.WS").empty()) {
        GTEST_SKIP() << "the WordStar 7 documents are not in " << KORVANE_SHARED_CORPUS << "/ws7";
    }
    for (const char* name : ws7_samples) {
        SCOPED_TRACE(name);
        const std::string doc = ws7_sample(name);
        const Converted converted = convert_modern_bytes(doc, ModernTarget::text);
        EXPECT_EQ(converted.summary.generation, Generation::wordstar_5_7);
        EXPECT_FALSE(converted.summary.damaged_at);
        std::string extended_characters;
        for (std::size_t i = 0; i + 2 < doc.size(); ++i) {
            if (doc[i] == '\x1B' && doc[i + 2] == '\x1C') {
                append_utf8(extended_characters,
                            cp437_to_unicode(static_cast<std::uint8_t>(doc[i + 1])));
            }
        }
        const std::vector<std::string> extended = beyond_ascii(extended_characters);
        auto next = extended.begin();
        for (const std::string& character : beyond_ascii(converted.output)) {
            SCOPED_TRACE(character);
            next = std::find(next, extended.end(), character);
            ASSERT_NE(next, extended.end());
            ++next;
        }
    }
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

std::vector<std::string> documents() {
    std::vector<std::string> docs;
    for (const char* name : {"PROJECT.WS", "SAMPLE.WS", "NEST.WS", "BOLD.WS", "UNDERLN.WS",
                             "CENTER.WS", "WORDSTAR.WS", "PROJ-ASC.TXT"}) {
        docs.push_back(read_file(std::string(KORVANE_CORPUS) + "/" + name));
    }
    const std::string sample7 = read_file(std::string(KORVANE_FIXTURES) + "/modern/SAMPLE7.WS");
    docs.push_back(sample7);
    docs.push_back(sample7.substr(128));
    // The report as UTF-16, with characters of two code units among it.
    std::string utf16 = "\xFF\xFE";
    for (const char c : docs[7]) {
        utf16 += c == '\x1A' ? std::string("\x3D\xD8\x00\xDE", 4) : c + byte(0);
    }
    docs.push_back(utf16);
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

// Where a conversion stops at its first write.
class RefusingSink final : public ByteSink {
public:
    void write(std::string_view) override { throw std::runtime_error("no room"); }
};

TEST(ModernConversion, MemoryKeptFromOneConversionToTheNextLeavesNothingBehind) {
    // Large and small, with notes, a block held in HTML, one of each kind.
    std::vector<std::string> docs = documents();
    std::string notes = header();
    for (int i = 0; i < 300; ++i) notes += "w" + note(3, std::string(500, 'n')) + " ";
    docs.push_back(notes + "\r\n");
    docs.push_back(wordstar4 + "a\tb\r\ncolumn    one\r\n" + std::string(70000, 'x') + "\r\n");
    // Lines in columns past the first write (which fails with a line held).
    std::string columns = wordstar4;
    while (columns.size() < 300000) columns += "col    umn\r\n";
    docs.push_back(columns);
    docs.push_back("");  // the last: it writes nothing, it cannot fail
    ModernMemory memory;
    for (const ModernTarget target :
         {ModernTarget::text, ModernTarget::markdown, ModernTarget::html}) {
        for (const bool keep : {false, true}) {
            const ModernOptions options = modern_options(target, keep, false, keep);
            for (std::size_t i = 0; i < docs.size(); ++i) {
                SCOPED_TRACE(std::to_string(i) + " " + docs[i].substr(0, 20));
                // A conversion that failed half-way leaves what it had written.
                PieceSource source(docs[(i + 3) % (docs.size() - 1)], 1000);
                RefusingSink refusing;
                EXPECT_ANY_THROW(convert_to_modern(source, refusing, options, &memory));
                const std::string kept = convert_modern_with(docs[i], options, 777, &memory).output;
                EXPECT_EQ(kept, convert_modern_with(docs[i], options, 777).output);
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

// The batch tool reads a regular file again when its first block lies past
// the first 64 KiB (its progress counts the file once), a pipe once: there
// the first 64 KiB decide.
TEST(ModernBatch, ARegularFileIsLookedThroughAPipeIsNot) {
    TempDir dir;
    const std::string doc = repeated("Plain words at the start of the document.\r\n", 2000) +
                            "King Lear" + page_end + ", and Macbeth.\r\n";
    { std::ofstream(dir.file("joined.ws"), std::ios::binary) << doc; }
    const Job job{dir.file("joined.ws"), dir.file("joined.txt")};
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background);
        const int in = ::open(job.input.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(job.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        std::atomic<std::uint64_t> counted{0};
        const OpenedJob modern{job, in, out, nullptr, &counted, doc.size(), background};
        const Outcome outcome = convert_modern(modern, Target::text, {});
        EXPECT_TRUE(outcome.converted) << outcome.message;
        EXPECT_EQ(counted.load(), doc.size());
        EXPECT_TRUE(read_file(job.output).ends_with("\nKing Lear, and Macbeth.\n"));
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < doc.size();) {
            const ssize_t n = ::write(ends[1], doc.data() + at, doc.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(ends[1]);
    });
    const int out = ::open(job.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    const OpenedJob piped{job, ends[0], out, nullptr, nullptr, 0, false};
    const Outcome outcome = convert_modern(piped, Target::text, {});
    writer.join();
    EXPECT_TRUE(outcome.converted) << outcome.message;
    EXPECT_FALSE(read_file(job.output).ends_with("\nKing Lear, and Macbeth.\n"));
}

// A document of many blocks gives through the batch tool what the reader
// gives in memory, its blocks read and written on threads of their own or
// not.
TEST(ModernBatch, ABigDocumentReadInTheBackgroundGivesTheSameText) {
    TempDir dir;
    std::string body_text = read_file(std::string(KORVANE_CORPUS) + "/PROJECT.WS");
    body_text.resize(body_text.find('\x1A'));
    std::string document;
    while (document.size() < (std::size_t{12} << 20)) document += body_text;
    { std::ofstream(dir.file("big.ws"), std::ios::binary) << document; }
    // In the background the Markdown and HTML writers work on a thread of
    // their own.
    for (const auto& [target, modern_target] : {std::pair{Target::text, ModernTarget::text},
                                                std::pair{Target::markdown, ModernTarget::markdown},
                                                std::pair{Target::html, ModernTarget::html}}) {
        std::string expected = convert_modern_bytes(document, modern_target).output;
        if (target == Target::html) expected = body(expected);
        for (const bool background : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(target)) +
                         (background ? " background" : ""));
            const Job job{dir.file("big.ws"), dir.file("big.out")};
            const int in = ::open(job.input.c_str(), O_RDONLY | O_CLOEXEC);
            const int out =
                ::open(job.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(in, 0);
            ASSERT_GE(out, 0);
            std::atomic<std::uint64_t> counted{0};
            const OpenedJob modern{job, in, out, nullptr, &counted, document.size(), background};
            const Outcome outcome = convert_modern(modern, target, {});
            EXPECT_TRUE(outcome.converted) << outcome.message;
            EXPECT_EQ(counted.load(), document.size());
            std::string written = read_file(job.output);
            if (target == Target::html) written = body(written);
            EXPECT_EQ(written, expected);
        }
    }
}

// A failure to write, met on the writer's own thread, ends the conversion
// with the output's name and what the host said.
TEST(ModernBatch, AFullDiskMetInTheBackgroundFailsTheFile) {
    TempDir dir;
    std::string document = wordstar4;
    while (document.size() < (std::size_t{10} << 20)) document += "Words \x02and\x02 words.\x8D\n";
    { std::ofstream(dir.file("big.ws"), std::ios::binary) << document; }
    for (const Target target : {Target::text, Target::markdown, Target::html}) {
        SCOPED_TRACE(static_cast<int>(target));
        const Job job{dir.file("big.ws"), "/dev/full"};
        const int in = ::open(job.input.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (out < 0) GTEST_SKIP() << "no /dev/full here";
        ASSERT_GE(in, 0);
        const OpenedJob modern{job, in, out, nullptr, nullptr, document.size(), true};
        const Outcome outcome = convert_modern(modern, target, {});
        EXPECT_FALSE(outcome.converted);
        EXPECT_NE(outcome.message.find("/dev/full: "), std::string::npos) << outcome.message;
        EXPECT_NE(outcome.message.find(error_message(error::disk_full)), std::string::npos)
            << outcome.message;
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
    const OpenedJob modern{job, in, out, nullptr, nullptr, 3, false};
    const Outcome outcome = convert_modern(modern, Target::html, {});
    EXPECT_TRUE(outcome.converted) << outcome.message;
    const std::string page = read_file(job.output);
    EXPECT_EQ(title_of_page(page), "new\xEF\xBF\xBDline \xEF\xBF\xBD[1m\xC2\xA0&lt;&amp;&quot;.ws");
    EXPECT_EQ(modern_property_failure(page, ModernTarget::html), "");
}

}  // namespace
}  // namespace korvane::batch
