// XML text of the word-processor targets: escaping in text and attribute
// values, every byte sequence made valid UTF-8 and every character one XML
// allows, and the run writers' spaces, tabs and line breaks for DOCX and
// ODT. The UTF-8 decoder under them is tested here too.
#include "convert/document/xml_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/document/unicode_text.h"

namespace korvane {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

struct DecodeCase {
    const char* name;
    std::string bytes;
    char32_t character;
    std::size_t length;
    bool valid;
};

TEST(Utf8Decoder, TakesEachSequenceOrItsLongestValidStart) {
    const std::vector<DecodeCase> cases = {
        {"ASCII", "A", U'A', 1, true},
        {"two bytes", "\xC3\xA9", U'\u00E9', 2, true},
        {"three bytes", "\xE2\x82\xAC", U'\u20AC', 3, true},
        {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
        {"the last character", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
        {"a lone continuation byte", "\x80", 0xFFFD, 1, false},
        {"an overlong lead", "\xC0\xAF", 0xFFFD, 1, false},
        {"an overlong three-byte form", "\xE0\x80\x80", 0xFFFD, 1, false},
        {"an encoded surrogate", "\xED\xA0\x80", 0xFFFD, 1, false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1, false},
        {"a byte no sequence starts with", "\xFF", 0xFFFD, 1, false},
        {"cut after its lead", "\xC3", 0xFFFD, 1, false},
        {"cut after two of four", "\xF0\x9F", 0xFFFD, 2, false},
        {"cut after three of four", "\xF0\x9F\x98", 0xFFFD, 3, false},
        {"broken by ASCII", "\xE2\x82(", 0xFFFD, 2, false},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Utf8Step step = decode_utf8(c.bytes, 0);
        EXPECT_EQ(step.character, c.character);
        EXPECT_EQ(step.length, c.length);
        EXPECT_EQ(step.valid, c.valid);
    }
}

struct EscapeCase {
    const char* name;
    std::string in;
    std::string text;
    std::string attribute;
};

TEST(XmlText, EscapesAndReplacesAsEachPlaceNeeds) {
    const std::vector<EscapeCase> cases = {
        {"plain", "Dear Sir,", "Dear Sir,", "Dear Sir,"},
        {"markup characters", "a&b<c>d]]>", "a&amp;b&lt;c&gt;d]]&gt;", "a&amp;b&lt;c&gt;d]]&gt;"},
        {"quotes", "\"it's\"", "\"it's\"", "&quot;it&apos;s&quot;"},
        {"white space", "a\tb\nc\rd", "a\tb\nc&#13;d", "a&#9;b&#10;c&#13;d"},
        {"characters beyond ASCII", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"C0 controls", std::string("a\0b\x01\x1F", 5), "a" + fffd + "b" + fffd + fffd,
         "a" + fffd + "b" + fffd + fffd},
        {"DEL and C1 controls", "\x7F\xC2\x85\xC2\x9F", fffd + fffd + fffd, fffd + fffd + fffd},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd, fffd + fffd},
        {"U+FFFD itself", fffd, fffd, fffd},
        {"a cut sequence before markup", "\xE2\x82<", fffd + "&lt;", fffd + "&lt;"},
        {"an encoded surrogate", "x\xED\xA0\x80y", "x" + fffd + fffd + fffd + "y",
         "x" + fffd + fffd + fffd + "y"},
        {"a noncharacter beyond the BMP is a character", "\xF0\x9F\xBF\xBF", "\xF0\x9F\xBF\xBF",
         "\xF0\x9F\xBF\xBF"},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "<";
        append_xml_text(text, c.in);
        EXPECT_EQ(text, "<" + c.text) << "(what was there stays)";
        std::string attribute;
        append_xml_attribute(attribute, c.in);
        EXPECT_EQ(attribute, c.attribute);
    }
}

struct RunCase {
    const char* name;
    std::string in;
    std::string out;
};

TEST(XmlText, DocxRunsKeepSpacesAndMakeElementsOfTabsAndBreaks) {
    const std::vector<RunCase> cases = {
        {"plain", "Dear Sir", "<w:t>Dear Sir</w:t>"},
        {"leading space", " Sir", "<w:t xml:space=\"preserve\"> Sir</w:t>"},
        {"trailing space", "Dear ", "<w:t xml:space=\"preserve\">Dear </w:t>"},
        {"two spaces", "a  b", "<w:t xml:space=\"preserve\">a  b</w:t>"},
        {"a tab", "Name:\tvalue", "<w:t>Name:</w:t><w:tab/><w:t>value</w:t>"},
        {"tabs only", "\t\t", "<w:tab/><w:tab/>"},
        {"line breaks", "a\nb\r\nc\rd",
         "<w:t>a</w:t><w:br/><w:t>b</w:t><w:br/><w:t>c</w:t><w:br/><w:t>d</w:t>"},
        {"markup", "R&D <draft>", "<w:t>R&amp;D &lt;draft&gt;</w:t>"},
        {"nothing", "", ""},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        append_docx_run_text(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

TEST(XmlText, OdtSpacesSurviveWhiteSpaceCollapsing) {
    const std::vector<RunCase> cases = {
        {"one space between words", "a b", "a b"},
        {"two spaces", "a  b", "a <text:s/>b"},
        {"five spaces", "a     b", "a <text:s text:c=\"4\"/>b"},
        {"leading spaces", "  a", "<text:s text:c=\"2\"/>a"},
        {"a trailing space", "a ", "a "},
        {"a tab", "a\tb", "a<text:tab/>b"},
        {"a space after a tab", "a\t b", "a<text:tab/><text:s/>b"},
        {"line breaks", "a\nb\r\nc", "a<text:line-break/>b<text:line-break/>c"},
        {"markup", "<R&D>", "&lt;R&amp;D&gt;"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        OdtText paragraph;
        paragraph.begin_paragraph();
        std::string out;
        paragraph.append(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

// The rule holds across the runs of one paragraph (spans between them),
// and a new paragraph starts it again.
TEST(XmlText, OdtSpacesCountAcrossRuns) {
    OdtText paragraph;
    paragraph.begin_paragraph();
    std::string out;
    for (const char* run : {"Dear", " Sir", " ", " and", "\t", " Madam "}) {
        paragraph.append(out, run);
        out += '|';
    }
    EXPECT_EQ(out, "Dear| Sir| |<text:s/>and|<text:tab/>|<text:s/>Madam |");

    paragraph.begin_paragraph();
    out.clear();
    paragraph.append(out, " again");
    EXPECT_EQ(out, "<text:s/>again");
}

}  // namespace
}  // namespace korvane
