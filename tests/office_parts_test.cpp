// The fixed parts of the word-processor targets: which parts each package
// starts with, that every print control has its look in each target (run
// properties in the order the DOCX schema wants, a text style that ODT's
// styles.xml declares, RTF's words on and off).
#include "convert/document/office_parts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/zip_reader.h"

namespace korvane {
namespace {

class StringSink : public ByteSink {
public:
    void write(std::string_view bytes) override { data += bytes; }
    std::string data;
};

constexpr Style all_styles[] = {Style::bold,      Style::underline,     Style::italic,
                                Style::strikeout, Style::double_strike, Style::superscript,
                                Style::subscript};

StyleFlags flags(std::initializer_list<Style> styles) {
    StyleFlags set;
    for (const Style style : styles) set.set(static_cast<std::size_t>(style));
    return set;
}

std::vector<ReadEntry> package_of(void (*begin)(ZipPackage&),
                                  void (*end)(ZipPackage&, const DocumentProperties&) = nullptr,
                                  const DocumentProperties& properties = {}) {
    StringSink sink;
    ZipPackage package(sink);
    begin(package);
    if (end != nullptr) end(package, properties);
    package.finish();
    return read_zip(sink.data);
}

const ReadEntry* entry_named(const std::vector<ReadEntry>& entries, std::string_view name) {
    for (const ReadEntry& entry : entries) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

std::vector<std::string> names(const std::vector<ReadEntry>& entries) {
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const ReadEntry& entry : entries) out.push_back(entry.name);
    return out;
}

TEST(OfficeParts, EachPackageStartsAndEndsWithItsFixedParts) {
    // DOCX: the content types first, so that a reader knows the package
    // by its first entries.
    EXPECT_EQ(names(package_of(begin_docx_package)),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels"}));
    EXPECT_EQ(names(package_of(begin_docx_package, end_docx_package)),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/header1.xml",
                                        "word/footer1.xml", "word/styles.xml",
                                        "word/_rels/document.xml.rels", "docProps/core.xml",
                                        "docProps/app.xml"}));
    const std::vector<ReadEntry> odt = package_of(begin_odt_package, end_odt_package);
    EXPECT_EQ(names(odt), (std::vector<std::string>{"mimetype", "META-INF/manifest.xml",
                                                    "styles.xml", "meta.xml"}));
    EXPECT_EQ(odt[0].bytes, "application/vnd.oasis.opendocument.text");
    // The manifest names the parts the package holds and the one the
    // writer adds.
    for (const char* part : {"\"content.xml\"", "\"styles.xml\"", "\"meta.xml\""}) {
        EXPECT_NE(odt[1].bytes.find(part), std::string::npos) << part;
    }
}

TEST(OfficeParts, TheDocumentsPropertiesAreEscapedAndLeftOutWhenEmpty) {
    const DocumentProperties named{"Tom & Jerry <1>.WS", "korvane-convert 1.0"};
    const auto docx = package_of(begin_docx_package, end_docx_package, named);
    const auto odt = package_of(begin_odt_package, end_odt_package, named);
    EXPECT_NE(entry_named(docx, "docProps/core.xml")
                  ->bytes.find("<dc:title>Tom &amp; Jerry &lt;1&gt;.WS</dc:title>"),
              std::string::npos);
    EXPECT_NE(entry_named(docx, "docProps/app.xml")
                  ->bytes.find("<Application>korvane-convert 1.0</Application>"),
              std::string::npos);
    const std::string& meta = entry_named(odt, "meta.xml")->bytes;
    EXPECT_NE(meta.find("<dc:title>Tom &amp; Jerry &lt;1&gt;.WS</dc:title>"), std::string::npos);
    EXPECT_NE(meta.find("<meta:generator>korvane-convert 1.0</meta:generator>"), std::string::npos);
    const auto unnamed_docx = package_of(begin_docx_package, end_docx_package);
    const auto unnamed_odt = package_of(begin_odt_package, end_odt_package);
    EXPECT_EQ(entry_named(unnamed_docx, "docProps/core.xml")->bytes.find("dc:title"),
              std::string::npos);
    EXPECT_EQ(entry_named(unnamed_odt, "meta.xml")->bytes.find("dc:title"), std::string::npos);
}

struct PropertiesCase {
    const char* name;
    StyleFlags styles;
    std::string properties;
};

TEST(OfficeParts, DocxRunPropertiesComeInTheSchemasOrder) {
    const std::vector<PropertiesCase> cases = {
        {"none", {}, ""},
        {"bold", flags({Style::bold}), "<w:rPr><w:b/><w:bCs/></w:rPr>"},
        {"double strike is bold", flags({Style::double_strike}), "<w:rPr><w:b/><w:bCs/></w:rPr>"},
        {"all but subscript",
         flags({Style::subscript, Style::superscript, Style::underline, Style::strikeout,
                Style::italic, Style::double_strike, Style::bold}),
         "<w:rPr><w:b/><w:bCs/><w:i/><w:iCs/><w:strike/><w:u w:val=\"single\"/>"
         "<w:vertAlign w:val=\"superscript\"/></w:rPr>"},
        {"subscript", flags({Style::subscript}),
         "<w:rPr><w:vertAlign w:val=\"subscript\"/></w:rPr>"},
    };
    for (const PropertiesCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        append_docx_run_properties(out, c.styles);
        EXPECT_EQ(out, c.properties);
    }
}

TEST(OfficeParts, EveryPrintControlHasAnOdtTextStyle) {
    const std::vector<ReadEntry> odt = package_of(begin_odt_package, end_odt_package);
    const std::string& styles = entry_named(odt, "styles.xml")->bytes;
    std::set<std::string_view> seen;
    for (const Style style : all_styles) {
        const std::string_view name = odt_text_style(style);
        SCOPED_TRACE(std::string(name));
        EXPECT_TRUE(seen.insert(name).second) << "two print controls share a style";
        EXPECT_NE(styles.find("style:name=\"" + std::string(name) + "\" "), std::string::npos);
    }
}

struct RtfCase {
    Style style;
    std::string on;
    std::string off;
};

TEST(OfficeParts, RtfTurnsEachPrintControlOnAndOff) {
    const std::vector<RtfCase> cases = {
        {Style::bold, "b", "b0"},
        {Style::underline, "ul", "ulnone"},
        {Style::italic, "i", "i0"},
        {Style::strikeout, "strike", "strike0"},
        {Style::double_strike, "b", "b0"},
        {Style::superscript, "super", "nosupersub"},
        {Style::subscript, "sub", "nosupersub"},
    };
    const auto written = [](const RtfControl& control) {
        return std::string(control.word) +
               (control.parameter ? std::to_string(*control.parameter) : std::string());
    };
    for (const RtfCase& c : cases) {
        SCOPED_TRACE(c.on);
        EXPECT_EQ(written(rtf_style_control(c.style, true)), c.on);
        EXPECT_EQ(written(rtf_style_control(c.style, false)), c.off);
    }
}

}  // namespace
}  // namespace korvane
