// The DOCX and ODT targets read as a user's office program reads them:
// LibreOffice opens the package of every document of the corpus, of the
// documents beside the project (../shared/corpus, its ws7/ too, where that
// folder is) and of small fixtures, and its exports show what the writers
// meant: the text target's text (txt), the character styles, the fixed
// pitch of columns, real footnotes, endnotes and comments, the title
// (html), the pages that page breaks begin (pdf, counted by pdfinfo).
// unzip tests every package and xmllint parses every part. All packages
// go through one LibreOffice run for each export.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/document_files.h"
#include "tests/support/modern_rig.h"
#include "tests/support/office_rig.h"
#include "tests/support/zip_reader.h"

namespace korvane {
namespace {

// A document and its two packages in the rig's folder.
struct Document {
    std::string label;  // for the trace
    std::string bytes;
    std::string docx;  // paths
    std::string odt;
};

// Print controls, a table, and two page breaks: three pages.
const std::string styled_document =
    "\x02"
    "Bold\x02 \x13under\x13 \x19italic\x19 \x18struck\x18 \x04"
    "double\x04 x\x14sup\x14 H\x16sub\x16O\r\n"
    "\r\n"
    "Name\tQty\tPrice\r\nApples\t3\t1.20\r\nPears\t12\t0.80\r\n"
    "\r\n"
    "Page one ends.\r\n.pa\r\nPage two ends.\r\n.pa\r\nPage three.\r\n";

std::string converted(const std::string& bytes, ModernTarget target, const std::string& title) {
    PieceSource source(bytes, std::size_t{1} << 20);
    StringSink sink;
    ModernOptions options;
    options.target = target;
    options.keep_comments = true;
    options.title = title;
    convert_to_modern(source, sink, options);
    return sink.text;
}

// What the text target writes, as LibreOffice's text export shows it:
// without the form feeds of page breaks and the comments' marks.
std::string text_target(const std::string& bytes) {
    std::string text = convert_modern_bytes(bytes, ModernTarget::text).output;
    text.erase(std::remove(text.begin(), text.end(), '\f'), text.end());
    return text;
}

std::string without_bom(std::string text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return text;
}

class OfficeReadback : public testing::Test {
protected:
    static void SetUpTestSuite() {
        rig_ = new OfficeRig();
        std::vector<std::pair<std::string, std::filesystem::path>> sources;
        for (const auto& path : documents_in(KORVANE_CORPUS)) sources.emplace_back("corpus", path);
        const std::filesystem::path shared(KORVANE_SHARED_CORPUS);
        for (const auto& path : documents_in(shared)) sources.emplace_back("shared", path);
        for (const auto& path : documents_in(shared / "ws7")) sources.emplace_back("ws7", path);
        shared_found_ = std::any_of(sources.begin(), sources.end(),
                                    [](const auto& s) { return s.first != "corpus"; });
        for (const char* name : {"COLUMNS.WS", "LISTING.WS", "SAMPLE7.WS"}) {
            sources.emplace_back("fixture",
                                 std::filesystem::path(KORVANE_FIXTURES) / "modern" / name);
        }
        for (const auto& [where, path] : sources) {
            add(where + "-" + path.filename().string(), read_document_file(path),
                path.filename().string());
        }
        add("styled", styled_document, "STYLED.WS");
    }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
        documents_.clear();
    }

    static void add(const std::string& label, const std::string& bytes, const std::string& title) {
        Document document{label, bytes, "", ""};
        // Each output is named after its package's stem, which must differ.
        const std::string stem = rig_->folder() + "/" + std::to_string(documents_.size());
        document.docx = stem + "-docx.docx";
        document.odt = stem + "-odt.odt";
        std::ofstream(document.docx, std::ios::binary)
            << converted(bytes, ModernTarget::docx, title);
        std::ofstream(document.odt, std::ios::binary) << converted(bytes, ModernTarget::odt, title);
        documents_.push_back(document);
    }

    static std::vector<std::string> packages() {
        std::vector<std::string> files;
        for (const Document& document : documents_) {
            files.push_back(document.docx);
            files.push_back(document.odt);
        }
        return files;
    }

    // Every package exported into `format` by one LibreOffice run, in the
    // order of packages().
    static std::vector<std::string> exported(const std::string& format,
                                             const std::string& extension) {
        std::string log;
        std::vector<std::string> outputs = rig_->convert(packages(), format, extension, &log);
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            if (outputs[i].empty()) ADD_FAILURE() << packages()[i] << ": no export\n" << log;
        }
        return outputs;
    }

    static const Document& document(std::string_view label) {
        for (const Document& document : documents_) {
            if (document.label == label) return document;
        }
        throw std::runtime_error("no document " + std::string(label));
    }

    static OfficeRig* rig_;
    static std::vector<Document> documents_;
    static bool shared_found_;
};

OfficeRig* OfficeReadback::rig_ = nullptr;
std::vector<Document> OfficeReadback::documents_;
bool OfficeReadback::shared_found_ = false;

TEST_F(OfficeReadback, EveryPackageTestsWellAndEveryPartParses) {
    if (const std::string missing = missing_programs({"unzip", "xmllint"}); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    // Every XML part into a file of its own, for one run of xmllint.
    const std::string parts = rig_->folder() + "/parts";
    std::filesystem::create_directories(parts);
    std::vector<std::string> argv = {"xmllint", "--noout"};
    for (const std::string& package : packages()) {
        SCOPED_TRACE(package);
        EXPECT_EQ(unzip_test(package), "");
        for (const ReadEntry& entry : read_zip(file_bytes(package))) {
            if (entry.name == "mimetype") continue;
            argv.push_back(parts + "/" + std::to_string(argv.size()) + ".xml");
            std::ofstream(argv.back(), std::ios::binary) << entry.bytes;
        }
    }
    const ProgramRun lint = run_program(argv, std::chrono::seconds(120));
    EXPECT_EQ(lint.exit_status, 0) << lint.output;
    EXPECT_EQ(lint.output, "");
    if (!shared_found_)
        std::cout << "note: " KORVANE_SHARED_CORPUS " is missing: its documents are left out\n";
}

TEST_F(OfficeReadback, LibreOfficeShowsTheTextTargetsText) {
    if (const std::string missing = OfficeRig::missing(); !missing.empty()) GTEST_SKIP() << missing;
    if (!shared_found_)
        std::cout << "note: " KORVANE_SHARED_CORPUS " is missing: its documents are left out\n";
    const std::vector<std::string> texts = exported("txt:Text (encoded):UTF8", "txt");
    ASSERT_EQ(texts.size(), 2 * documents_.size());
    for (std::size_t i = 0; i < documents_.size(); ++i) {
        const Document& document = documents_[i];
        // LibreOffice's text export leaves out the notes' texts (checked
        // in the HTML export below).
        if (document.label == "fixture-SAMPLE7.WS") continue;
        SCOPED_TRACE(document.label);
        const std::string expected = text_target(document.bytes);
        EXPECT_EQ(without_bom(file_bytes(texts[2 * i])), expected) << "docx";
        EXPECT_EQ(without_bom(file_bytes(texts[2 * i + 1])), expected) << "odt";
    }
}

// The HTML exports of the styled document and of the one with notes.
class OfficeReadbackHtml : public OfficeReadback {
protected:
    static void SetUpTestSuite() {
        rig_ = new OfficeRig();
        add("styled", styled_document, "STYLED.WS");
        add("notes",
            read_document_file(std::filesystem::path(KORVANE_FIXTURES) / "modern" / "SAMPLE7.WS"),
            "SAMPLE7.WS");
    }
};

TEST_F(OfficeReadbackHtml, CharacterStylesNotesCommentsAndTheTitleAreLibreOffices) {
    if (const std::string missing = OfficeRig::missing(); !missing.empty()) GTEST_SKIP() << missing;
    const std::vector<std::string> pages = exported("html", "html");
    ASSERT_EQ(pages.size(), 4u);
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "docx" : "odt");
        const std::string styled = file_bytes(pages[kind]);
        for (const char* shown :
             {"<b>Bold</b>", "<u>under</u>", "<i>italic</i>", "<strike>struck</strike>",
              "<b>double</b>", "x<sup>sup</sup>", "H<sub>sub</sub>O", "<title>STYLED.WS</title>"}) {
            EXPECT_NE(styled.find(shown), std::string::npos) << shown << "\n" << styled;
        }
        // The table in the fixed-pitch font, its tabs kept; the prose not.
        const auto table = styled.find("Name\tQty\tPrice");
        ASSERT_NE(table, std::string::npos) << styled;
        const auto font = styled.rfind("<font face=\"Courier New", table);
        EXPECT_NE(font, std::string::npos) << styled;
        EXPECT_GT(font, styled.find("<b>Bold</b>")) << styled;

        const std::string notes = file_bytes(pages[2 + kind]);
        // A footnote and an endnote, each linked with its text.
        EXPECT_NE(notes.find("<a class=\"sdfootnoteanc\" name=\"sdfootnote1anc\""),
                  std::string::npos)
            << notes;
        EXPECT_NE(notes.find("<div id=\"sdfootnote1\">"), std::string::npos) << notes;
        EXPECT_NE(notes.find("<a class=\"sdendnoteanc\" name=\"sdendnote1anc\""), std::string::npos)
            << notes;
        const auto footnote = notes.find("<div id=\"sdfootnote1\">");
        EXPECT_NE(notes.find("<b>foot</b> note.", footnote), std::string::npos) << notes;
        // The comments, which LibreOffice's HTML keeps as HTML comments.
        EXPECT_NE(notes.find("<!-- a comment -->"), std::string::npos) << notes;
        EXPECT_NE(notes.find("<!-- a comment line -->"), std::string::npos) << notes;
        EXPECT_NE(notes.find("<title>SAMPLE7.WS</title>"), std::string::npos) << notes;
    }
}

TEST_F(OfficeReadbackHtml, TwoPageBreaksMakeThreePages) {
    if (const std::string missing = OfficeRig::missing(); !missing.empty()) GTEST_SKIP() << missing;
    if (const std::string missing = missing_programs({"pdfinfo"}); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const std::vector<std::string> pdfs = exported("pdf", "pdf");
    ASSERT_EQ(pdfs.size(), 4u);
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "docx" : "odt");
        const ProgramRun info = run_program({"pdfinfo", pdfs[kind]}, std::chrono::seconds(60));
        EXPECT_NE(info.output.find("\nPages:           3\n"), std::string::npos) << info.output;
    }
}

}  // namespace
}  // namespace korvane
