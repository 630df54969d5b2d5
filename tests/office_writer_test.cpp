// The DOCX and ODT targets as packages and markup: the body's paragraphs,
// line breaks and empty lines, the character styles, the blocks of lines
// aligned in columns, page breaks, notes and comments in their parts, the
// title, and that every package is whole and the same whatever the pieces
// the input comes in. What LibreOffice makes of them is in
// office_readback_test.cpp.
#include "convert/document/office_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/modern_rig.h"
#include "tests/support/office_properties.h"
#include "tests/support/office_rig.h"

namespace korvane {
namespace {

constexpr ModernTarget office_targets[] = {ModernTarget::docx, ModernTarget::odt};

OfficeKind kind_of(ModernTarget target) {
    return target == ModernTarget::docx ? OfficeKind::docx : OfficeKind::odt;
}

const char* name_of(ModernTarget target) {
    return target == ModernTarget::docx ? "docx" : "odt";
}

std::string part(const std::string& package, std::string_view name) {
    for (const ReadEntry& entry : read_zip(package)) {
        if (entry.name == name) return entry.bytes;
    }
    ADD_FAILURE() << "no part " << name;
    return "";
}

std::string between(const std::string& xml, std::string_view open, std::string_view close) {
    const auto start = xml.find(open);
    const auto end = xml.rfind(close);
    if (start == std::string::npos || end == std::string::npos || end < start) return "";
    return xml.substr(start + open.size(), end - start - open.size());
}

// The body's markup: what stands between <w:body> and its <w:sectPr>, or
// <office:text> and </office:text>.
std::string body(const std::string& package, ModernTarget target) {
    if (target == ModernTarget::docx) {
        // The paragraphs: the section's page that ends the body is not theirs.
        return between(part(package, "word/document.xml"), "<w:body>", "<w:sectPr>");
    }
    return between(part(package, "content.xml"), "<office:text>", "</office:text>");
}

std::string package_of(std::string_view document, ModernTarget target, bool comments = false,
                       std::size_t piece = std::size_t{1} << 20) {
    return convert_modern_bytes(document, target, comments, piece).output;
}

// DOCX markup: a paragraph, a run of text, a line break.
std::string p(const std::string& inner) {
    return "<w:p>" + inner + "</w:p>";
}
std::string r(const std::string& text) {
    return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
const std::string br = "<w:r><w:br/></w:r>";
// ODT markup: a paragraph of the prose style.
std::string tp(const std::string& inner) {
    return "<text:p text:style-name=\"Standard\">" + inner + "</text:p>";
}

struct BodyCase {
    const char* name;
    std::string document;
    std::string docx;
    std::string odt;
};

void check_bodies(const std::vector<BodyCase>& cases) {
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(package_of(c.document, ModernTarget::docx), ModernTarget::docx), c.docx);
        EXPECT_EQ(body(package_of(c.document, ModernTarget::odt), ModernTarget::odt), c.odt);
    }
}

TEST(OfficeWriter, ParagraphsLineBreaksAndEmptyLinesAreTheTextTargets) {
    check_bodies({
        {"hard returns are line breaks", "One\r\ntwo\r\n", p(r("One") + br + r("two")),
         tp("One<text:line-break/>two")},
        {"soft returns join the lines", "one\x8D\ntwo\x8D\nthree\r\n", p(r("one two three")),
         tp("one two three")},
        {"each empty line an empty paragraph", "a\r\n\r\n\r\nb\r\n",
         p(r("a")) + "<w:p></w:p><w:p></w:p>" + p(r("b")),
         tp("a") + "<text:p text:style-name=\"Standard\"/><text:p text:style-name=\"Standard\"/>" +
             tp("b")},
        {"leading blanks kept", "   x  y\r\n", p(r("   x  y")),
         tp("<text:s text:c=\"3\"/>x <text:s/>y")},
        {"markup characters escaped", "a<b & \"c\"\r\n", p(r("a&lt;b &amp; \"c\"")),
         tp("a&lt;b &amp; \"c\"")},
        {"no empty paragraph at the end", "last\r\n\r\n\r\n", p(r("last")), tp("last")},
    });
}

TEST(OfficeWriter, PrintControlsAreCharacterStyles) {
    // Bold, underline, italics, strikeout, double strike, superscript,
    // subscript: ^B ^S ^Y ^X ^D ^T ^V.
    const std::string document =
        "\x02"
        "B\x02 \x13U\x13 \x19I\x19 \x18S\x18 \x04"
        "D\x04 x\x14P\x14 "
        "H\x16"
        "B\x16\r\n";
    const auto run = [](const std::string& properties, const std::string& text) {
        return "<w:r><w:rPr>" + properties + "</w:rPr><w:t xml:space=\"preserve\">" + text +
               "</w:t></w:r>";
    };
    const auto span = [](const std::string& style, const std::string& text) {
        return "<text:span text:style-name=\"" + style + "\">" + text + "</text:span>";
    };
    check_bodies({{"each print control", document,
                   p(run("<w:b/><w:bCs/>", "B") + r(" ") + run("<w:u w:val=\"single\"/>", "U") +
                     r(" ") + run("<w:i/><w:iCs/>", "I") + r(" ") + run("<w:strike/>", "S") +
                     r(" ") + run("<w:b/><w:bCs/>", "D") + r(" x") +
                     run("<w:vertAlign w:val=\"superscript\"/>", "P") + r(" H") +
                     run("<w:vertAlign w:val=\"subscript\"/>", "B")),
                   tp(span("Bold", "B") + " " + span("Underline", "U") + " " + span("Italic", "I") +
                      " " + span("Strikeout", "S") + " " + span("Double_20_Strike", "D") + " x" +
                      span("Superscript", "P") + " H" + span("Subscript", "B"))},
                  {"nested styles",
                   "\x02"
                   "a \x19"
                   "b\x19\x02\r\n",
                   p(run("<w:b/><w:bCs/>", "a ") + run("<w:b/><w:bCs/><w:i/><w:iCs/>", "b")),
                   tp(span("Bold", "a " + span("Italic", "b")))}});
}

TEST(OfficeWriter, LinesAlignedInColumnsAreSetInTheFixedPitchStyle) {
    // Prose that WordStar wrapped, then a table ended by hand, then prose.
    const std::string document =
        "Prose that wraps\x8D\nhere.\r\nName\tQty\r\nApples\t3\r\n\r\n  Indented prose.\r\n";
    const std::string docx_columns =
        "<w:p><w:pPr><w:pStyle w:val=\"Columns\"/></w:pPr><w:r><w:t xml:space=\"preserve\">Name"
        "</w:t><w:tab/><w:t xml:space=\"preserve\">Qty</w:t></w:r>" +
        br +
        "<w:r><w:t xml:space=\"preserve\">Apples</w:t><w:tab/><w:t xml:space=\"preserve\">3</w:t>"
        "</w:r></w:p>";
    const std::string odt_columns =
        "<text:p text:style-name=\"Columns\">Name<text:tab/>Qty<text:line-break/>Apples<text:tab/>"
        "3</text:p>";
    check_bodies(
        {{"a table between prose", document,
          p(r("Prose that wraps here.")) + docx_columns + "<w:p></w:p>" + p(r("  Indented prose.")),
          tp("Prose that wraps here.") + odt_columns + "<text:p text:style-name=\"Standard\"/>" +
              tp("<text:s text:c=\"2\"/>Indented prose.")},
         {"a heading stays with its rows", "Fruit\r\nApples    3\r\n",
          "<w:p><w:pPr><w:pStyle w:val=\"Columns\"/></w:pPr>" + r("Fruit").substr(0) + br +
              r("Apples    3").substr(0) + "</w:p>",
          "<text:p text:style-name=\"Columns\">Fruit<text:line-break/>Apples <text:s "
          "text:c=\"3\"/>3</text:p>"}});
}

TEST(OfficeWriter, PageBreaksBeginTheNextParagraphOnANewPage) {
    const std::string docx_break = "<w:p><w:pPr><w:pageBreakBefore/></w:pPr>";
    const std::string odt_break = "<text:p text:style-name=\"Standard_break\">";
    check_bodies({
        {"two page breaks, and one before a blank page",
         "One\r\n.pa\r\nTwo\r\n.pa\r\n.pa\r\nThree\r\n",
         p(r("One")) + docx_break + r("Two") + "</w:p>" + docx_break + "</w:p>" + docx_break +
             r("Three") + "</w:p>",
         tp("One") + odt_break + "Two</text:p><text:p text:style-name=\"Standard_break\"/>" +
             odt_break + "Three</text:p>"},
        {"none before the first page, none after the last", ".pa\r\nOnly\r\n.pa\r\n", p(r("Only")),
         tp("Only")},
        {"WordStar's page-break byte",
         "One\r\n\x0C"
         "Two\r\n",
         p(r("One")) + docx_break + r("Two") + "</w:p>", tp("One") + odt_break + "Two</text:p>"},
    });
}

// A WordStar 7 document with a footnote, an endnote and a comment.
std::string noted_document() {
    return ws::header() + "Text" +
           ws::note(3,
                    "The \x02"
                    "foot\x02 note.") +
           " and" + ws::note(4, "The end note.", 2) + " more" + ws::note(6, "A remark.") + ".\r\n";
}

TEST(OfficeWriter, DocxNotesAndCommentsAreInTheirParts) {
    const std::string package = package_of(noted_document(), ModernTarget::docx, true);
    EXPECT_EQ(office_package_failure(package, OfficeKind::docx), "");
    const std::string text = body(package, ModernTarget::docx);
    EXPECT_NE(text.find("<w:footnoteReference w:id=\"1\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<w:endnoteReference w:id=\"1\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<w:commentReference w:id=\"0\"/>"), std::string::npos) << text;
    EXPECT_EQ(text.find("note."), std::string::npos) << "a note's text is in the body";
    const std::string footnotes = part(package, "word/footnotes.xml");
    EXPECT_NE(
        footnotes.find("<w:footnote w:id=\"1\"><w:p><w:pPr><w:pStyle w:val=\"FootnoteText\"/>"),
        std::string::npos)
        << footnotes;
    EXPECT_NE(footnotes.find("<w:t xml:space=\"preserve\">The </w:t></w:r><w:r><w:rPr><w:b/>"
                             "<w:bCs/></w:rPr><w:t xml:space=\"preserve\">foot</w:t>"),
              std::string::npos)
        << footnotes;
    EXPECT_NE(part(package, "word/endnotes.xml").find("The end note."), std::string::npos);
    const std::string comments = part(package, "word/comments.xml");
    EXPECT_NE(comments.find("<w:comment w:id=\"0\" w:author=\"\">"), std::string::npos) << comments;
    EXPECT_NE(comments.find("A remark."), std::string::npos) << comments;

    // Without --comments the comment is left out, its part empty.
    const std::string plain = package_of(noted_document(), ModernTarget::docx, false);
    EXPECT_EQ(body(plain, ModernTarget::docx).find("comment"), std::string::npos);
    EXPECT_EQ(part(plain, "word/comments.xml").find("<w:comment "), std::string::npos);
}

TEST(OfficeWriter, OdtNotesAndCommentsStandWhereTheirReferenceIs) {
    const std::string package = package_of(noted_document(), ModernTarget::odt, true);
    EXPECT_EQ(office_package_failure(package, OfficeKind::odt), "");
    EXPECT_EQ(
        body(package, ModernTarget::odt),
        tp("Text<text:note text:id=\"ftn1\" text:note-class=\"footnote\"><text:note-citation>"
           "1</text:note-citation><text:note-body><text:p text:style-name=\"Footnote\">The "
           "<text:span text:style-name=\"Bold\">foot</text:span> note.</text:p></text:note-body>"
           "</text:note> and<text:note text:id=\"edn1\" text:note-class=\"endnote\">"
           "<text:note-citation>1</text:note-citation><text:note-body><text:p "
           "text:style-name=\"Endnote\">The end note.</text:p></text:note-body></text:note> "
           "more<office:annotation><text:p>A remark.</text:p></office:annotation>."));
}

TEST(OfficeWriter, ManyNotesWaitInTheStoreAndAllArrive) {
    // Far more note text than a store's buffer holds: it spills to a
    // temporary file and comes back whole, in order.
    const int count = 20000;
    std::string document = ws::header();
    for (int i = 0; i < count; ++i) {
        document += "w" + ws::note(3, "Note number " + std::to_string(i) + std::string(80, 'x'));
    }
    document += "\r\n";
    const std::string package = package_of(document, ModernTarget::docx);
    ASSERT_EQ(office_package_failure(package, OfficeKind::docx), "");
    const std::string footnotes = part(package, "word/footnotes.xml");
    std::size_t found = 0;
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        at = footnotes.find("<w:footnote w:id=\"" + std::to_string(i + 1) + "\">", at);
        if (at == std::string::npos) break;
        ++found;
    }
    EXPECT_EQ(found, static_cast<std::size_t>(count));
    EXPECT_NE(footnotes.find("Note number 19999"), std::string::npos);
}

TEST(OfficeWriter, TheTitleIsTheFileNameAsValidText) {
    for (const ModernTarget target : office_targets) {
        SCOPED_TRACE(name_of(target));
        PieceSource source("x\r\n", 1 << 20);
        StringSink sink;
        ModernOptions options;
        options.target = target;
        options.title = "Caf\x82 <&>\n.WS";  // code page 437 e acute, markup, a control
        options.generator = "korvane-convert 9.9";
        convert_to_modern(source, sink, options);
        const std::string properties =
            part(sink.text, target == ModernTarget::docx ? "docProps/core.xml" : "meta.xml");
        EXPECT_NE(properties.find("<dc:title>Caf\xC3\xA9 &lt;&amp;&gt;\xEF\xBF\xBD.WS</dc:title>"),
                  std::string::npos)
            << properties;
        const std::string generator =
            part(sink.text, target == ModernTarget::docx ? "docProps/app.xml" : "meta.xml");
        EXPECT_NE(generator.find("korvane-convert 9.9"), std::string::npos) << generator;
    }
}

std::vector<std::filesystem::path> documents() {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(KORVANE_CORPUS)) {
        if (entry.path().filename() != "README.md") found.push_back(entry.path());
    }
    for (const char* name : {"SAMPLE7.WS", "COLUMNS.WS", "LISTING.WS"}) {
        found.push_back(std::filesystem::path(KORVANE_FIXTURES) / "modern" / name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(OfficeWriter, EveryPackageIsWholeAndTheSameWhateverThePieces) {
    std::vector<std::string> inputs = {"", "\r\n", noted_document(), "\x1A"};
    for (const auto& path : documents()) inputs.push_back(read_file(path));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (const ModernTarget target : office_targets) {
            SCOPED_TRACE(std::to_string(i) + " " + name_of(target));
            for (const bool comments : {false, true}) {
                const Converted whole = convert_modern_bytes(inputs[i], target, comments);
                EXPECT_EQ(office_package_failure(whole.output, kind_of(target)), "");
                // The same bytes read in small pieces, every event sent,
                // and on another run: no time, nothing of the machine.
                EXPECT_EQ(convert_modern_bytes(inputs[i], target, comments, 7).output,
                          whole.output);
                EXPECT_EQ(convert_modern_bytes(inputs[i], target, comments, 1 << 20, true).output,
                          whole.output);
            }
        }
    }
}

TEST(OfficeWriter, EveryPartParsesWithXmllint) {
    if (const std::string missing = missing_programs({"xmllint"}); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    for (const ModernTarget target : office_targets) {
        SCOPED_TRACE(name_of(target));
        const std::string package =
            package_of(noted_document() + "a\tb\r\n.pa\r\nc\r\n", target, true);
        for (const ReadEntry& entry : read_zip(package)) {
            if (entry.name == "mimetype") continue;
            SCOPED_TRACE(entry.name);
            EXPECT_EQ(xml_problems(entry.bytes), "");
        }
    }
}

}  // namespace
}  // namespace korvane
