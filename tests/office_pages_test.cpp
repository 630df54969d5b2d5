// The page of DOCX and ODT: the paper and margins of the document's page
// commands, its header and footer lines with the page's number, and the
// number its pages start from; read in the package, and as LibreOffice
// sets the pages (exported to PDF, read with pdfinfo and pdftotext).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/modern_rig.h"
#include "tests/support/office_properties.h"
#include "tests/support/office_rig.h"
#include "tests/support/zip_reader.h"

namespace korvane {
namespace {

std::string part(const std::string& package, std::string_view name) {
    for (const ReadEntry& entry : read_zip(package)) {
        if (entry.name == name) return entry.bytes;
    }
    ADD_FAILURE() << "no part " << name;
    return "";
}

std::string lines(int count, std::string_view what = "Line") {
    std::string out;
    for (int i = 1; i <= count; ++i) out += std::string(what) + " " + std::to_string(i) + ".\r\n";
    return out;
}

std::string without_blanks(std::string text) {
    std::erase(text, ' ');
    return text;
}

bool has(const std::string& text, std::string_view piece) {
    return text.find(piece) != std::string::npos;
}

TEST(OfficePages, ThePackagesDeclareThePageOfThePageCommands) {
    const struct {
        const char* label;
        std::string document;
        std::vector<std::string> docx;  // in word/document.xml's w:sectPr
        std::vector<std::string> odt;   // in styles.xml
    } cases[] = {
        {"WordStar's page without commands",
         "Text.\r\n",
         {"<w:pgSz w:w=\"12240\" w:h=\"15840\"/>",
          "<w:pgMar w:top=\"720\" w:right=\"1728\" w:bottom=\"1920\" w:left=\"1152\" "
          "w:header=\"240\" w:footer=\"1200\" w:gutter=\"0\"/>"},
         {"fo:page-width=\"612.00pt\" fo:page-height=\"792.00pt\"",
          "fo:margin-left=\"57.60pt\" fo:margin-right=\"86.40pt\""}},
        {"a short page, wider margins",
         ".pl 33\r\n.mt 6\r\n.po 10\r\nText.\r\n",
         {"w:h=\"7920\"", "w:top=\"1440\"", "w:left=\"1440\""},
         {"fo:page-height=\"396.00pt\"", "fo:margin-left=\"72.00pt\""}},
        {"page numbers from 7",
         ".pn 7\r\nText.\r\n",
         {"<w:pgNumType w:start=\"7\"/>"},
         {"style:page-number=\"7\"", "<text:p text:style-name=\"Standard_first\">"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string docx = convert_modern_bytes(c.document, ModernTarget::docx).output;
        EXPECT_EQ(office_package_failure(docx, OfficeKind::docx), "");
        const std::string body = part(docx, "word/document.xml");
        const std::string section = body.substr(body.find("<w:sectPr>"));
        for (const std::string& piece : c.docx) EXPECT_TRUE(has(section, piece)) << section;
        EXPECT_TRUE(section.ends_with("</w:sectPr></w:body></w:document>")) << section;
        EXPECT_EQ(has(section, "w:pgNumType"), c.document.starts_with(".pn")) << section;

        const std::string odt = convert_modern_bytes(c.document, ModernTarget::odt).output;
        EXPECT_EQ(office_package_failure(odt, OfficeKind::odt), "");
        const std::string styles = part(odt, "styles.xml") + part(odt, "content.xml");
        for (const std::string& piece : c.odt) EXPECT_TRUE(has(styles, piece)) << styles;
        EXPECT_EQ(has(styles, "style:page-number="), c.document.starts_with(".pn")) << styles;
    }
}

TEST(OfficePages, HeaderAndFooterLinesAreTheParts) {
    const struct {
        const char* label;
        std::string document;
        const char* header;  // its text, or nothing where there is none
        const char* footer;
        bool footer_number;  // the footer holds the page's number
    } cases[] = {
        {"the page number alone by default", "Text.\r\n", "", "", true},
        {"no page numbers", ".op\r\nText.\r\n", "", "", false},
        {"header and footer", ".he The Report\r\n.fo Page #\r\nText.\r\n", "The Report", "Page ",
         true},
        {"a footer without a number", ".fo The end\r\nText.\r\n", "", "The end", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string docx = convert_modern_bytes(c.document, ModernTarget::docx).output;
        const std::string header = part(docx, "word/header1.xml");
        const std::string footer = part(docx, "word/footer1.xml");
        EXPECT_TRUE(has(header, c.header)) << header;
        EXPECT_EQ(has(header, "<w:t"), *c.header != '\0') << header;
        EXPECT_TRUE(has(footer, c.footer)) << footer;
        EXPECT_EQ(has(footer, "<w:fldSimple w:instr=\" PAGE \">"), c.footer_number) << footer;
        // The body refers to both parts, which the relationships name.
        const std::string relationships = part(docx, "word/_rels/document.xml.rels");
        EXPECT_TRUE(has(relationships, "Id=\"rId5\"") && has(relationships, "header1.xml"));
        EXPECT_TRUE(has(relationships, "Id=\"rId6\"") && has(relationships, "footer1.xml"));
        EXPECT_TRUE(has(part(docx, "[Content_Types].xml"), "/word/footer1.xml"));

        const std::string styles =
            part(convert_modern_bytes(c.document, ModernTarget::odt).output, "styles.xml");
        // A page without footer lines has no footer.
        const std::size_t footer_at = styles.find("<style:footer>");
        EXPECT_EQ(footer_at == std::string::npos, *c.footer == '\0' && !c.footer_number);
        const std::string odt_footer =
            footer_at == std::string::npos ? "" : styles.substr(footer_at);
        EXPECT_TRUE(has(odt_footer, c.footer)) << styles;
        EXPECT_EQ(has(odt_footer, "<text:page-number"), c.footer_number) << styles;
        EXPECT_EQ(has(styles, "<style:header>"), *c.header != '\0') << styles;
        EXPECT_TRUE(has(styles, c.header)) << styles;
    }
}

// LibreOffice sets the pages: the header and footer of each page with its
// number, as many pages as the RTF target's of the same document, the
// paper's size.
class OfficePagesInLibreOffice : public testing::Test {
protected:
    struct Document {
        std::string name;
        std::string input;
    };

    static const std::vector<Document>& documents() {
        static const std::vector<Document> all = {
            {"report", ".pl 22\r\n.he The Report\r\n.fo Page #\r\n" + lines(40)},
            {"numbered", ".pn 7\r\n.fo - # -\r\nOne.\r\n.pa\r\nTwo.\r\n.pa\r\nThree.\r\n"},
            {"unnumbered", ".op\r\nOne.\r\n.pa\r\nTwo.\r\n"},
            {"plain", lines(3) + ".pa\r\n" + lines(3)},
        };
        return all;
    }

    static constexpr const char* targets[] = {"docx", "odt", "rtf"};

    static void SetUpTestSuite() {
        if (!missing().empty()) return;
        rig_ = new OfficeRig();
        std::vector<std::string> files;
        for (const Document& d : documents()) {
            for (const char* target : targets) {
                const ModernTarget t = std::string(target) == "docx"  ? ModernTarget::docx
                                       : std::string(target) == "odt" ? ModernTarget::odt
                                                                      : ModernTarget::rtf;
                files.push_back(rig_->folder() + "/" + d.name + "-" + target + "." + target);
                std::ofstream(files.back(), std::ios::binary)
                    << convert_modern_bytes(d.input, t).output;
            }
        }
        std::string log;
        pdfs_ = new std::vector<std::string>(rig_->convert(files, "pdf", "pdf", &log));
        log_ = log;
    }
    static void TearDownTestSuite() {
        delete pdfs_;
        pdfs_ = nullptr;
        delete rig_;
        rig_ = nullptr;
    }
    static std::string missing() {
        std::string missing = OfficeRig::missing();
        if (missing.empty()) missing = missing_programs({"pdfinfo", "pdftotext"});
        return missing;
    }
    void SetUp() override {
        if (const std::string m = missing(); !m.empty()) GTEST_SKIP() << m;
    }

    static std::string pdf(std::size_t document, std::size_t target) {
        std::string path = pdfs_->at(document * std::size(targets) + target);
        if (path.empty()) ADD_FAILURE() << "no PDF\n" << log_;
        return path;
    }
    static std::string info(const std::string& path) {
        return run_program({"pdfinfo", path}, std::chrono::seconds(60)).output;
    }
    static int pages(const std::string& path) {
        const std::string text = info(path);
        const std::size_t at = text.find("\nPages:");
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + 7));
    }
    static std::string page_text(const std::string& path, int page) {
        const std::string n = std::to_string(page);
        return run_program({"pdftotext", "-layout", "-f", n, "-l", n, path, "-"},
                           std::chrono::seconds(60))
            .output;
    }

    static OfficeRig* rig_;
    static std::vector<std::string>* pdfs_;
    static std::string log_;
};

OfficeRig* OfficePagesInLibreOffice::rig_ = nullptr;
std::vector<std::string>* OfficePagesInLibreOffice::pdfs_ = nullptr;
std::string OfficePagesInLibreOffice::log_;

TEST_F(OfficePagesInLibreOffice, EachPageShowsItsHeaderAndFooterWithItsNumber) {
    const struct {
        std::size_t document;
        int first;           // the first page's number
        const char* header;  // on every page, or nothing
        const char* footer;  // before the number (none: no number)
        const char* after;   // after the number
    } cases[] = {
        {0, 1, "The Report", "Page ", ""},
        {1, 7, "", "- ", " -"},
        {2, 0, "", nullptr, ""},
        {3, 1, "", "", ""},
    };
    for (const auto& c : cases) {
        for (std::size_t target = 0; target < 2; ++target) {
            SCOPED_TRACE(documents()[c.document].name + " " + targets[target]);
            const std::string path = pdf(c.document, target);
            const int count = pages(path);
            ASSERT_GE(count, 2);
            for (int page = 1; page <= count; ++page) {
                SCOPED_TRACE("page " + std::to_string(page));
                const std::string text = page_text(path, page);
                EXPECT_TRUE(has(text, c.header)) << text;
                const std::string number = std::to_string(c.first + page - 1);
                if (c.footer == nullptr) {
                    EXPECT_EQ(text.find_first_of("0123456789"), std::string::npos) << text;
                    continue;
                }
                // The footer is the page's last line (its blanks aside,
                // which pdftotext does not always see).
                std::string last = text.substr(0, text.find_last_not_of("\n\f ") + 1);
                last = without_blanks(last.substr(last.find_last_of('\n') + 1));
                EXPECT_EQ(last, without_blanks(std::string(c.footer) + number + c.after)) << text;
            }
        }
    }
}

TEST_F(OfficePagesInLibreOffice, PagesAreAsManyAsRtfsOnTheDocumentsPaper) {
    for (std::size_t document = 0; document < documents().size(); ++document) {
        const int rtf_pages = pages(pdf(document, 2));
        ASSERT_GE(rtf_pages, 2);
        for (std::size_t target = 0; target < 2; ++target) {
            SCOPED_TRACE(documents()[document].name + " " + targets[target]);
            const std::string path = pdf(document, target);
            EXPECT_EQ(pages(path), rtf_pages);
            // Letter width; .pl 22 is 22 lines of a sixth of an inch.
            const std::string text = info(path);
            const std::size_t at = text.find("Page size:");
            ASSERT_NE(at, std::string::npos) << text;
            double width = 0;
            double height = 0;
            ASSERT_EQ(std::sscanf(text.c_str() + at, "Page size: %lf x %lf", &width, &height), 2);
            EXPECT_NEAR(width, 612, 0.5);
            EXPECT_NEAR(height, document == 0 ? 264 : 792, 0.5);
        }
    }
    // A short page holds fewer lines: the report runs over several.
    EXPECT_GE(pages(pdf(0, 0)), 4);
}

}  // namespace
}  // namespace korvane
