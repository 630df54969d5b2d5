// The pieces of the word-processor targets put together into the smallest
// documents, one of each kind (DOCX, ODT, RTF): one paragraph with a bold
// word, spaces that a reader would collapse (two at the start, two in a
// row, one after a tab), a tab, an é and an emoji beyond U+FFFF, and
// markup characters.
// What a user's tools make of them: unzip tests the packages, xmllint
// parses every XML part, and LibreOffice opens each document and exports
// its text and its HTML with the characters right, as root and as an
// ordinary user. These documents test the pieces and the rig, not the
// targets' writers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "convert/document/office_parts.h"
#include "convert/document/rtf_text.h"
#include "convert/document/xml_text.h"
#include "convert/document/zip_package.h"
#include "tests/support/office_rig.h"
#include "tests/support/zip_reader.h"

namespace korvane {
namespace {

// The paragraph: its runs, each with its styles; "\t" is a tab.
struct Run {
    StyleFlags styles;
    std::string text;
};

StyleFlags bold() {
    return StyleFlags().set(static_cast<std::size_t>(Style::bold));
}

const std::vector<Run> paragraph = {
    {{}, "  "},
    {bold(), "Bold"},
    {{}, " and  plain,"},
    {{}, "\t"},
    {{}, " caf\xC3\xA9 \xF0\x9F\x98\x80 & <done>"},
};
// Its text as LibreOffice exports it: every space kept.
const std::string paragraph_text = "  Bold and  plain,\t caf\xC3\xA9 \xF0\x9F\x98\x80 & <done>";

class StringSink : public ByteSink {
public:
    void write(std::string_view bytes) override { data += bytes; }
    std::string data;
};

std::string tiny_docx() {
    StringSink sink;
    ZipPackage package(sink);
    begin_docx_package(package);
    package.begin_deflated(docx_document_part);
    std::string xml(docx_document_head());
    xml += "<w:p>";
    for (const Run& run : paragraph) {
        xml += "<w:r>";
        append_docx_run_properties(xml, run.styles);
        append_docx_run_text(xml, run.text);
        xml += "</w:r>";
    }
    xml += "</w:p>";
    xml += docx_document_tail();
    package.write(xml);
    end_docx_package(package, {});
    package.finish();
    return sink.data;
}

std::string tiny_odt() {
    StringSink sink;
    ZipPackage package(sink);
    begin_odt_package(package);
    package.begin_deflated(odt_content_part);
    std::string xml(odt_content_head());
    xml += "<text:p text:style-name=\"Standard\">";
    OdtText text;
    text.begin_paragraph();
    for (const Run& run : paragraph) {
        if (run.styles.test(static_cast<std::size_t>(Style::bold))) {
            xml += "<text:span text:style-name=\"";
            xml += odt_text_style(Style::bold);
            xml += "\">";
            text.append(xml, run.text);
            xml += "</text:span>";
        } else {
            text.append(xml, run.text);
        }
    }
    xml += "</text:p>";
    xml += odt_content_tail();
    package.write(xml);
    end_odt_package(package, {});
    package.finish();
    return sink.data;
}

std::string tiny_rtf() {
    std::string rtf(rtf_document_head());
    rtf += "\\pard\\plain\\f0\\fs24 ";
    RtfText text;
    for (const Run& run : paragraph) {
        const bool is_bold = run.styles.test(static_cast<std::size_t>(Style::bold));
        if (is_bold) {
            const RtfControl on = rtf_style_control(Style::bold, true);
            text.control(rtf, on.word, on.parameter);
        }
        text.text(rtf, run.text);
        if (is_bold) {
            const RtfControl off = rtf_style_control(Style::bold, false);
            text.control(rtf, off.word, off.parameter);
        }
    }
    text.control(rtf, "par");
    rtf += rtf_document_tail();
    return rtf;
}

// The three documents, written once into one rig's folder and exported
// once for each format by one LibreOffice run each.
class OfficeDocuments : public testing::Test {
protected:
    static void SetUpTestSuite() {
        rig_ = new OfficeRig();
        files_ = {rig_->folder() + "/tiny-docx.docx", rig_->folder() + "/tiny-odt.odt",
                  rig_->folder() + "/tiny-rtf.rtf"};
        const std::string documents[] = {tiny_docx(), tiny_odt(), tiny_rtf()};
        for (std::size_t i = 0; i < files_.size(); ++i) {
            std::ofstream(files_[i], std::ios::binary) << documents[i];
        }
    }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
    }

    // The export of every document into `format`, made on first use.
    static const std::vector<std::string>& exported(const std::string& format,
                                                    const std::string& extension) {
        static std::vector<std::pair<std::string, std::vector<std::string>>> done;
        for (const auto& [name, outputs] : done) {
            if (name == format) return outputs;
        }
        std::string log;
        std::vector<std::string> outputs = rig_->convert(files_, format, extension, &log);
        for (std::string& output : outputs) {
            if (output.empty()) ADD_FAILURE() << "soffice --convert-to " << format << ":\n" << log;
        }
        done.emplace_back(format, std::move(outputs));
        return done.back().second;
    }

    static OfficeRig* rig_;
    static std::vector<std::string> files_;
};

OfficeRig* OfficeDocuments::rig_ = nullptr;
std::vector<std::string> OfficeDocuments::files_;

const char* const kinds[] = {"DOCX", "ODT", "RTF"};

// LibreOffice's text export starts with a byte-order mark and ends the
// paragraph with a line end.
std::string without_bom(std::string text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

TEST_F(OfficeDocuments, EveryPackageTestsWellAndEveryPartParses) {
    if (const std::string missing = missing_programs({"unzip", "xmllint"}); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(kinds[i]);
        EXPECT_EQ(unzip_test(files_[i]), "");
        for (const ReadEntry& entry : read_zip(file_bytes(files_[i]))) {
            if (entry.name == "mimetype") continue;
            SCOPED_TRACE(entry.name);
            EXPECT_EQ(xml_problems(entry.bytes), "");
        }
    }
}

TEST_F(OfficeDocuments, LibreOfficeReadsTheText) {
    if (const std::string missing = OfficeRig::missing(); !missing.empty()) GTEST_SKIP() << missing;
    const std::vector<std::string>& texts = exported("txt:Text (encoded):UTF8", "txt");
    ASSERT_EQ(texts.size(), 3u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(kinds[i]);
        EXPECT_EQ(without_bom(file_bytes(texts[i])), paragraph_text);
    }
}

TEST_F(OfficeDocuments, LibreOfficeSeesTheBoldWordAndTheCharacters) {
    if (const std::string missing = OfficeRig::missing(); !missing.empty()) GTEST_SKIP() << missing;
    const std::vector<std::string>& pages = exported("html", "html");
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(kinds[i]);
        const std::string html = file_bytes(pages[i]);
        EXPECT_NE(html.find("<b>Bold</b>"), std::string::npos) << html;
        EXPECT_NE(html.find("caf\xC3\xA9 \xF0\x9F\x98\x80 &amp; &lt;done&gt;"), std::string::npos)
            << html;
    }
}

TEST_F(OfficeDocuments, LibreOfficePrintsThemAsPdf) {
    if (const std::string missing = OfficeRig::missing(); !missing.empty()) GTEST_SKIP() << missing;
    const std::vector<std::string>& pdfs = exported("pdf", "pdf");
    ASSERT_EQ(pdfs.size(), 3u);
    for (std::size_t i = 0; i < pdfs.size(); ++i) {
        SCOPED_TRACE(kinds[i]);
        EXPECT_EQ(file_bytes(pdfs[i]).substr(0, 5), "%PDF-");
    }
}

TEST_F(OfficeDocuments, LibreOfficeNeedsNoRoot) {
    if (const std::string missing = OfficeRig::missing(); !missing.empty()) GTEST_SKIP() << missing;
    if (::geteuid() != 0) GTEST_SKIP() << "not root: every run here is an ordinary user's";
    std::string log;
    const std::vector<std::string> texts =
        rig_->convert(files_, "txt:Text (encoded):UTF8", "txt", &log, true);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(kinds[i]);
        ASSERT_NE(texts[i], "") << log;
        EXPECT_EQ(without_bom(file_bytes(texts[i])), paragraph_text);
    }
}

}  // namespace
}  // namespace korvane
