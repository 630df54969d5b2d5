// RTF text: 7-bit escapes of the markup characters and of every character
// beyond ASCII, tabs and line breaks as control words, and a control
// word's delimiting space written exactly where the next character would
// otherwise run into the word.
#include "convert/document/rtf_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvane {
namespace {

struct TextCase {
    const char* name;
    std::string in;
    std::string out;
};

TEST(RtfText, EscapesEverythingBeyondPlainAscii) {
    const std::vector<TextCase> cases = {
        {"plain", "Dear Sir,", "Dear Sir,"},
        {"markup characters", "a\\b{c}d", "a\\\\b\\{c\\}d"},
        {"Latin-1", "caf\xC3\xA9", "caf\\u233?"},
        {"above U+7FFF, negative", "\xEF\xBC\x81", "\\u-255?"},  // U+FF01
        {"the euro sign", "\xE2\x82\xAC", "\\u8364?"},
        {"beyond U+FFFF, two surrogates", "\xF0\x9F\x98\x80", "\\u-10179?\\u-8704?"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\\u-9217?\\u-8193?"},
        {"a tab before a letter", "a\tb", "a\\tab b"},
        {"a tab before a point", "a\t.", "a\\tab."},
        {"a tab before a space", "\t x", "\\tab  x"},
        {"line breaks", "a\nb\r\nc\rd", "a\\line b\\line c\\line d"},
        {"a control character", "a\x01z", "a\\u-3?z"},
        {"invalid UTF-8", "a\xC3(", "a\\u-3?("},
        {"a character after a \\u", "\xC3\xA9t\xC3\xA9", "\\u233?t\\u233?"},
        {"two spaces", "a  b", "a \\'20b"},
        {"leading spaces", "   a", " \\'20\\'20a"},
        {"spaces after a tab", "\t  a", "\\tab  \\'20a"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        RtfText rtf;
        std::string out;
        rtf.text(out, c.in);
        EXPECT_EQ(out, c.out);
        for (const char byte : out) EXPECT_LT(static_cast<unsigned char>(byte), 128);
    }
}

// The text is looked at 16 bytes at a time: each kind of byte that does not
// go out as it is, at every place of a long run and written in pieces of
// every length, comes out as a plain reading of the rule says.
TEST(RtfText, LongRunsAreEscapedWhereverTheBytesFall) {
    const struct {
        const char* name;
        std::string in;
        std::string out;  // after a space of the text: as the first byte goes then
    } specials[] = {
        {"a backslash", "\\", "\\\\"},          {"a brace", "{", "\\{"},
        {"a closing brace", "}", "\\}"},        {"a tab", "\t", "\\tab "},
        {"a character", "\xC3\xA9", "\\u233?"}, {"a byte 127", "\x7F", "\\u-3?"},
        {"two spaces", "  ", " \\'20"},         {"three spaces", "   ", " \\'20\\'20"},
    };
    for (const auto& special : specials) {
        for (std::size_t place = 0; place < 40; ++place) {
            SCOPED_TRACE(std::string(special.name) + " at " + std::to_string(place));
            const std::string in =
                std::string(place, 'a') + special.in + "z" + std::string(37, 'b');
            const std::string expected =
                std::string(place, 'a') + special.out + "z" + std::string(37, 'b');
            for (const std::size_t piece :
                 {std::size_t{1}, std::size_t{5}, std::size_t{17}, std::size_t{1000}}) {
                RtfText rtf;
                std::string out;
                for (std::size_t at = 0; at < in.size();) {
                    // Never a character cut in two.
                    std::size_t end = std::min(in.size(), at + piece);
                    while (end < in.size() && (static_cast<unsigned char>(in[end]) & 0xC0) == 0x80)
                        ++end;
                    rtf.text(out, std::string_view(in).substr(at, end - at));
                    at = end;
                }
                EXPECT_EQ(out, expected) << "pieces of " << piece;
            }
        }
    }
}

struct DelimiterCase {
    const char* name;
    std::function<void(RtfText&, std::string&)> write;
    std::string out;
};

TEST(RtfText, AControlWordGetsASpaceOnlyWhereItWouldRunOn) {
    const std::vector<DelimiterCase> cases = {
        {"a letter", [](RtfText& r, std::string& o) { r.control(o, "b"), r.text(o, "bold"); },
         "\\b bold"},
        {"a digit", [](RtfText& r, std::string& o) { r.control(o, "fs", 24), r.text(o, "9 pt"); },
         "\\fs24 9 pt"},
        {"a space", [](RtfText& r, std::string& o) { r.control(o, "b"), r.text(o, " x"); },
         "\\b  x"},
        {"a hyphen", [](RtfText& r, std::string& o) { r.control(o, "b"), r.text(o, "-1"); },
         "\\b -1"},
        {"a point", [](RtfText& r, std::string& o) { r.control(o, "par"), r.text(o, "."); },
         "\\par."},
        {"an escape", [](RtfText& r, std::string& o) { r.control(o, "b"), r.text(o, "{"); },
         "\\b\\{"},
        {"a \\u", [](RtfText& r, std::string& o) { r.control(o, "b"), r.text(o, "\xC3\xA9"); },
         "\\b\\u233?"},
        {"a group",
         [](RtfText& r, std::string& o) {
             r.open_group(o), r.control(o, "i"), r.text(o, "it"), r.close_group(o), r.text(o, "x");
         },
         "{\\i it}x"},
        {"another control word",
         [](RtfText& r, std::string& o) { r.control(o, "b", 0), r.control(o, "par"); },
         "\\b0\\par"},
        {"nothing after it", [](RtfText& r, std::string& o) { r.control(o, "par"); }, "\\par"},
        {"a tab's own word", [](RtfText& r, std::string& o) { r.text(o, "\t"), r.text(o, "x"); },
         "\\tab x"},
        {"spaces across two runs",
         [](RtfText& r, std::string& o) { r.text(o, "a "), r.text(o, " b"); }, "a \\'20b"},
        {"spaces on both sides of a group",
         [](RtfText& r, std::string& o) {
             r.text(o, "a "), r.open_group(o), r.text(o, " b"), r.close_group(o);
         },
         "a { b}"},
    };
    for (const DelimiterCase& c : cases) {
        SCOPED_TRACE(c.name);
        RtfText rtf;
        std::string out;
        c.write(rtf, out);
        EXPECT_EQ(out, c.out);
    }
}

TEST(RtfText, AControlWordIsLettersOnly) {
    for (const char* word : {"", "b0", "b ", "\\b", "u-"}) {
        SCOPED_TRACE(word);
        RtfText rtf;
        std::string out;
        EXPECT_THROW(rtf.control(out, word), std::invalid_argument);
        EXPECT_EQ(out, "");
    }
}

}  // namespace
}  // namespace korvane
