// The RTF target: what each structure of a document becomes (paragraphs,
// line breaks, columns, styles, notes, comments, the page and its
// sections), that every output is well-formed 7-bit RTF whatever the input
// and the pieces it comes in; and what LibreOffice makes of it: the text
// target's words in its text export, the styles and notes in its HTML,
// headers, footers, page numbers and pages in its PDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "convert/document/modern_writer.h"
#include "tests/support/document_files.h"
#include "tests/support/document_pieces.h"
#include "tests/support/modern_properties.h"
#include "tests/support/modern_rig.h"
#include "tests/support/office_rig.h"

namespace korvane {
namespace {

using ws::extended;
using ws::header;
using ws::note;

std::string rtf_of(const std::string& input, bool comments = false,
                   std::size_t piece = std::size_t{1} << 20) {
    return convert_modern_bytes(input, ModernTarget::rtf, comments, piece).output;
}

// Where the fragments are in `rtf`, each after the one before; "" when all
// are there.
std::string missing_in_order(const std::string& rtf, const std::vector<std::string>& fragments) {
    std::size_t at = 0;
    for (const std::string& fragment : fragments) {
        const std::size_t found = rtf.find(fragment, at);
        if (found == std::string::npos) return "missing (in order): " + fragment;
        at = found + fragment.size();
    }
    return "";
}

TEST(RtfWriter, WritesEachStructure) {
    const struct {
        const char* name;
        std::string input;
        bool comments;
        std::vector<std::string> present;  // fragments in order
        std::vector<std::string> absent;   // nowhere in the whole output
    } cases[] = {
        {"paragraphs from wrapped lines, hand-ended lines, empty lines",
         ".op\r\none two\x8D\nthree\r\nfour\r\n\r\nfive\r\n",
         false,
         {"\\pard\\plain one two three\\line four\\par\n", "\\pard\\plain\\par\n",
          "\\pard\\plain five\\par\n}"},
         {}},
        {"a tab and leading blanks",
         ".op\r\n\tx\r\n   lead\r\n",
         false,
         {"\\pard\\plain \\tab x\\line  \\'20\\'20lead\\par"},
         {}},
        {"lines aligned in columns in Courier New, prose after them",
         ".op\r\nName    Age\r\nBob\t42\r\n\r\nProse\r\n",
         false,
         {"\\pard\\plain\\f1 Name \\'20\\'20\\'20Age\\line Bob\\tab 42\\par",
          "\\pard\\plain Prose\\par"},
         {"\\f1 Prose"}},
        {"a table's heading stays with its rows",
         ".op\r\nTable 1\r\nA    B\r\nwrapped\x8D\nx\r\n",
         false,
         {"\\pard\\plain\\f1 Table 1\\line A \\'20\\'20\\'20B\\par",
          "\\pard\\plain wrapped x\\par"},
         {}},
        {"each style, double strike as bold, superscript over subscript",
         ".op\r\n\x02"
         "b\x02 \x13u\x13 \x19i\x19 \x18s\x18 \x04"
         "d\x04 x\x14^\x14 y\x16v\x16 \x14\x16w\x16\x14\r\n",
         false,
         {"{\\b b}", "{\\ul u}", "{\\i i}", "{\\strike s}", "{\\b d}", "x{\\super^}", "y{\\sub v}",
          "{\\super w}\\par"},
         {"\\sub w"}},
        {"a style open at a line's end opens again on the next",
         ".op\r\n\x02one\r\ntwo\x02\r\n",
         false,
         {"{\\b one}\\line {\\b two}"},
         {}},
        {"markup characters and text beyond ASCII",
         ".op\r\n{a\\b}" + extended(0x82) + "\x0F" + "x\r\n",
         false,
         {"\\{a\\\\b\\}\\u233?\\u160?x"},
         {}},
        {"a footnote and an endnote at their references",
         header() + "See" + note(3, "the note") + " and" + note(4, "the end") + ".\r\n",
         false,
         {"See{\\super\\chftn}{\\footnote\\pard\\plain\\fs20{\\super\\chftn} the note}",
          " and{\\super\\chftn}{\\footnote\\ftnalt\\pard\\plain\\fs20{\\super\\chftn} the end}."},
         {"the end}\\par\n\\pard"}},
        {"comments as annotations, with --comments",
         ".op\r\nText\r\n..a remark\r\n",
         true,
         {"Text\\line {\\*\\atnid C}{\\*\\atnauthor Comment}\\chatn{\\*\\annotation\\pard\\plain "
          "a remark}"},
         {}},
        {"comments left out without",
         ".op\r\nText\r\n..a remark\r\n",
         false,
         {"Text\\par"},
         {"remark", "annotation"}},
        {"a page break ends a page that holds something",
         ".op\r\n.pa\r\nOne\r\n.pa\r\n\x0C\r\nTwo\r\n.pa\r\n",
         false,
         {"\\pard\\plain One\\par", "\\pard\\plain\\pagebb Two\\par\n}"},
         {"\\pagebb One", "\\pagebb\\par", "\\page "}},
        {"a header and a footer with its page number",
         ".he Report\r\n.fo Page #\r\nText\r\n",
         false,
         {"{\\header\\pard\\plain Report\\par}",
          "{\\footer\\pard\\plain Page {\\field{\\*\\fldinst PAGE}{\\fldrslt}}\\par}",
          "\\pard\\plain Text"},
         {}},
        {"the page number alone by default, centred",
         "Text\r\n",
         false,
         {"{\\footer\\pard\\plain\\qc{\\field{\\*\\fldinst PAGE}{\\fldrslt}}\\par}"},
         {"{\\header"}},
        {"no page number with .op", ".op\r\nText\r\n", false, {"Text"}, {"{\\footer", "\\field"}},
        {"a header changed at a page's start: a section that begins the page",
         ".op\r\n.he One\r\nA\r\n.pa\r\n.he Two\r\nB\r\n",
         false,
         {"{\\header\\pard\\plain One\\par}", "A\\par",
          "\\sect\\sectd\\pgwsxn12240\\pghsxn15840\\marglsxn1152\\margrsxn1728\\margtsxn720"
          "\\margbsxn1920\\headery0\\footery1440\n{\\header\\pard\\plain Two\\par}",
          "\\pard\\plain B\\par"},
         {"\\sbknone", "\\pagebb"}},
        {"a header changed in a page: from the next page on",
         ".op\r\n.he One\r\nA\r\n.he Two\r\nB\r\n",
         false,
         {"A\\par", "\\sect\\sectd\\sbknone", "{\\header\\pard\\plain Two\\par}", "B\\par"},
         {}},
        {"a header taken away",
         ".op\r\n.he One\r\nA\r\n.pa\r\n.he\r\nB\r\n",
         false,
         {"{\\header\\pard\\plain One\\par}", "\\sect\\sectd", "{\\header\\pard\\plain\\par}", "B"},
         {}},
        {"page numbers from 5, then from 9",
         ".pn 5\r\nText\r\nMore\r\n.pa\r\n.pn 9\r\nNine\r\n",
         false,
         {"\\pgnrestart\\pgnstarts5\n", "More\\par", "\\sect\\sectd\\pgwsxn",
          "\\pgnrestart\\pgnstarts9\n", "Nine"},
         {}},
        {"text margins within the page as indents",
         ".op\r\nA\r\n.lm 6\r\n.rm 60\r\nB\r\n",
         false,
         {"\\pard\\plain A", "\\pard\\plain\\li720\\ri720 B"},
         {}},
        {"lines centred by .oc, without what centred them",
         ".op\r\n.oc on\r\n\tTitle\r\n   Sub\r\n\t\r\n.oc off\r\n\tLeft\r\n",
         false,
         {"\\pard\\plain\\qc Title\\line Sub\\par", "\\tab Left"},
         {"\\qc \\tab", "Sub\\line"}},
        {"newspaper columns",
         ".op\r\n.rm 3.13\"\r\n.co 2, .25\"\r\nText\r\n",
         false,
         {"\\cols2\\colsx360"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rtf = rtf_of(c.input, c.comments);
        EXPECT_EQ(rtf_failure(rtf), "") << rtf;
        EXPECT_EQ(missing_in_order(rtf, c.present), "") << rtf;
        for (const std::string& fragment : c.absent) {
            EXPECT_EQ(rtf.find(fragment), std::string::npos) << fragment << "\n" << rtf;
        }
    }
}

TEST(RtfWriter, TheDocumentHeadHasTheTitleTheFontsAndThePage) {
    const std::string rtf = rtf_of(".pl 72\r\n.po 10\r\n.mt 6\r\nText\r\n");
    EXPECT_EQ(
        missing_in_order(
            rtf,
            {"{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1",
             "{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fmodern\\fcharset0 Courier New;}",
             "{\\info{\\title TEST.WS}}", "\\deftab1152",
             "\\paperw12240\\paperh17280\\margl1440\\margr1440\\margt1440\\margb1920",
             // One string, broken for its length.
             // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
             "\\sectd\\pgwsxn12240\\pghsxn17280\\marglsxn1440\\margrsxn1440\\margtsxn1440"
             "\\margbsxn1920\\headery960\\footery1200\n"}),
        "")
        << rtf;
    // A title that is no valid text shows where it is not.
    PieceSource source("x", 1);
    StringSink sink;
    ModernOptions options;
    options.target = ModernTarget::rtf;
    options.title = "caf\xE9\x01.WS";
    convert_to_modern(source, sink, options);
    EXPECT_NE(sink.text.find("{\\title caf\\u920?\\u-3?.WS}"), std::string::npos) << sink.text;
}

TEST(RtfWriter, AnEmptyDocumentIsAPage) {
    for (const std::string input : {"", "\x1A", ".op\r\n", ".pa\r\n.pa\r\n"}) {
        SCOPED_TRACE(input);
        const std::string rtf = rtf_of(input);
        EXPECT_EQ(rtf_failure(rtf), "") << rtf;
        EXPECT_NE(rtf.find("\\sectd"), std::string::npos) << rtf;
        // No paragraph but the footer's page number, where there is one.
        std::string body = rtf;
        if (const std::size_t footer = body.find("{\\footer"); footer != std::string::npos) {
            body.erase(footer, body.find('\n', footer) - footer);
        }
        EXPECT_EQ(body.find("\\pard"), std::string::npos) << rtf;
    }
}

// A block held for its columns beyond ColumnShape::most_held goes on as
// prose: nothing is held without bound.
TEST(RtfWriter, ABlockHeldTooLongGoesOnAsProse) {
    std::string input = ".op\r\n";
    while (input.size() < 3 * ColumnShape::most_held) input += "a hard line of prose\r\n";
    input += "Name    Age\r\n";
    const std::string rtf = rtf_of(input);
    EXPECT_EQ(rtf_failure(rtf), "");
    EXPECT_EQ(rtf.find("\\f1"), rtf.rfind("\\f1")) << "one use, in the font table";
    EXPECT_NE(rtf.find("\\line Name \\'20\\'20\\'20Age\\par"), std::string::npos);
}

// Any document, in any pieces: well-formed RTF, the same whatever the
// pieces.
TEST(RtfWriter, EveryOutputIsWellFormedSevenBitRtf) {
    std::vector<std::string> docs;
    for (const auto& path : documents_in(KORVANE_CORPUS)) docs.push_back(read_document_file(path));
    for (const auto& path : shared_documents()) docs.push_back(read_document_file(path));
    docs.push_back(
        read_document_file(std::filesystem::path(KORVANE_FIXTURES) / "modern" / "SAMPLE7.WS"));
    docs.push_back("plain UTF-8: caf\xC3\xA9 \xF0\x9F\x98\x80 {}\\\n");
    std::mt19937 random(2027);
    for (int k = 0; k < 300; ++k) docs.push_back(random_document(random, 60));
    for (std::size_t i = 0; i < docs.size(); ++i) {
        SCOPED_TRACE(i);
        for (const bool comments : {false, true}) {
            const std::string whole = rtf_of(docs[i], comments);
            ASSERT_EQ(rtf_failure(whole), "") << whole;
            EXPECT_EQ(rtf_of(docs[i], comments, 7), whole);
        }
    }
}

// ---- LibreOffice

std::string words_of(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::string words;
    bool blank = true;
    for (const char c : text) {
        const bool is_blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        if (is_blank && !blank) words += '\n';
        if (!is_blank) words += c;
        blank = is_blank;
    }
    if (!words.empty() && words.back() != '\n') words += '\n';
    return words;
}

// The small documents of the checks.
const std::string styles_document =
    ".op\r\nPlain \x02"
    "bold\x02 \x13under\x13 \x19italic\x19 \x18struck\x18 and \x04"
    "double\x04.\r\n";
const std::string pages_document =
    ".he The Report\r\n.fo Page #\r\nThe first page.\r\n.pa\r\nThe second page.\r\n.pa\r\n"
    "The third page.\r\n";
const std::string notes_document = header() + ".op\r\nA claim" + note(3, "The footnote's text.") +
                                   " and a remark" + note(5, "An annotation.") + ".\r\n";

class RtfInLibreOffice : public testing::Test {
protected:
    struct Document {
        std::string name;  // the RTF file's stem
        std::string input;
        bool words = true;  // its words are the text target's (no notes)
    };

    static void SetUpTestSuite() {
        if (!OfficeRig::missing().empty()) return;
        rig_ = new OfficeRig();
        documents_ = new std::vector<Document>;
        for (const auto& path : documents_in(KORVANE_CORPUS)) {
            documents_->push_back({"corpus-" + path.stem().string(), read_document_file(path)});
        }
        shared_count_ = 0;
        for (const auto& path : shared_documents()) {
            const std::string folder = path.parent_path().filename().string();
            documents_->push_back(
                {"shared-" + folder + "-" + path.stem().string(), read_document_file(path)});
            ++shared_count_;
        }
        documents_->push_back({"styles", styles_document});
        documents_->push_back({"pages", pages_document});
        documents_->push_back({"notes", notes_document, false});
        std::mt19937 random(48);
        for (int k = 0; k < 12; ++k) {
            std::string doc = random_document(random, 60);
            // Notes aside: LibreOffice's text export leaves their text out.
            // (Byte 29 begins and ends each block: the header's, a note's.)
            if (std::count(doc.begin(), doc.end(), '\x1D') > 2) doc = header();
            documents_->push_back({"random-" + std::to_string(k), doc});
        }
        for (const Document& d : *documents_) {
            files_.push_back(rig_->folder() + "/" + d.name + ".rtf");
            std::ofstream(files_.back(), std::ios::binary) << rtf_of(d.input, true);
        }
    }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
        delete documents_;
        documents_ = nullptr;
        files_.clear();
    }

    void SetUp() override {
        if (const std::string missing = OfficeRig::missing(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }

    // Every document exported once into `format`, in one LibreOffice run.
    static const std::vector<std::string>& exported(const std::string& format,
                                                    const std::string& extension) {
        static std::vector<std::pair<std::string, std::vector<std::string>>> done;
        for (const auto& [name, outputs] : done) {
            if (name == format) return outputs;
        }
        std::string log;
        std::vector<std::string> outputs = rig_->convert(files_, format, extension, &log);
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            if (outputs[i].empty()) ADD_FAILURE() << files_[i] << ": no " << format << ":\n" << log;
        }
        done.emplace_back(format, std::move(outputs));
        return done.back().second;
    }

    // The export of the document named `name`.
    static std::string output_path(const std::vector<std::string>& outputs,
                                   const std::string& name) {
        for (std::size_t i = 0; i < documents_->size(); ++i) {
            if ((*documents_)[i].name == name) return outputs.at(i);
        }
        return "";
    }
    static std::string output_of(const std::vector<std::string>& outputs, const std::string& name) {
        return file_bytes(output_path(outputs, name));
    }

    // pdftotext of one page of a PDF.
    static std::string page_text(const std::string& pdf, int page) {
        const std::string n = std::to_string(page);
        const ProgramRun run = run_program({"pdftotext", "-layout", "-f", n, "-l", n, pdf, "-"},
                                           std::chrono::seconds(60));
        return run.output;
    }

    static OfficeRig* rig_;
    static std::vector<Document>* documents_;
    static std::vector<std::string> files_;
    static int shared_count_;
};

OfficeRig* RtfInLibreOffice::rig_ = nullptr;
std::vector<RtfInLibreOffice::Document>* RtfInLibreOffice::documents_ = nullptr;
std::vector<std::string> RtfInLibreOffice::files_;
int RtfInLibreOffice::shared_count_ = 0;

TEST_F(RtfInLibreOffice, ItsTextHasTheTextTargetsWords) {
    if (shared_count_ == 0) {
        std::cerr << "note: " << KORVANE_SHARED_CORPUS
                  << " is missing: only the project's own documents are read\n";
    }
    const std::vector<std::string>& texts = exported("txt:Text (encoded):UTF8", "txt");
    ASSERT_EQ(texts.size(), documents_->size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Document& d = (*documents_)[i];
        if (!d.words) continue;
        SCOPED_TRACE(d.name);
        // Comments are annotations, which the text export leaves out.
        const std::string expected = convert_modern_bytes(d.input, ModernTarget::text).output;
        EXPECT_EQ(words_of(file_bytes(texts[i])), words_of(expected));
    }
}

// Whether `text` stands inside an element `tag` of the HTML (other
// elements, such as LibreOffice's <font>, may be between).
bool inside(const std::string& html, const std::string& tag, const std::string& text) {
    const std::size_t at = html.find(text);
    if (at == std::string::npos) return false;
    const std::size_t opened = html.rfind("<" + tag + ">", at);
    const std::size_t closed = html.rfind("</" + tag + ">", at);
    return opened != std::string::npos && (closed == std::string::npos || closed < opened) &&
           html.find("</" + tag + ">", at) != std::string::npos;
}

TEST_F(RtfInLibreOffice, ItsHtmlShowsTheStylesAndTheNotes) {
    const std::vector<std::string>& pages = exported("html", "html");
    const std::string styles = output_of(pages, "styles");
    const struct {
        const char* tag;
        const char* text;
    } shown[] = {{"b", "bold"},        {"u", "under"},  {"i", "italic"},
                 {"strike", "struck"}, {"b", "double"}, {"b", "Plain"}};
    for (const auto& s : shown) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(inside(styles, s.tag, s.text), std::string(s.text) != "Plain") << styles;
    }
    const std::string notes = output_of(pages, "notes");
    // A footnote: its anchor in the text, its text in the notes at the end.
    EXPECT_EQ(missing_in_order(notes, {"A claim", "sdfootnote1sym", "and a remark",
                                       "sdfootnote1anc", "The footnote's text."}),
              "")
        << notes;
    EXPECT_NE(notes.find("An annotation."), std::string::npos) << notes;
}

TEST_F(RtfInLibreOffice, ItsPdfHasThePagesTheHeadersAndThePageNumbers) {
    if (const std::string missing = missing_programs({"pdftotext", "pdfinfo"}); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const std::vector<std::string>& pdfs = exported("pdf", "pdf");
    const std::string pdf = output_path(pdfs, "pages");
    ASSERT_NE(pdf, "");
    const ProgramRun info = run_program({"pdfinfo", pdf}, std::chrono::seconds(60));
    EXPECT_NE(info.output.find("Pages:           3\n"), std::string::npos) << info.output;
    const char* const bodies[] = {"The first page.", "The second page.", "The third page."};
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        const std::string text = page_text(pdf, page);
        EXPECT_EQ(missing_in_order(
                      text, {"The Report", bodies[page - 1], "Page " + std::to_string(page)}),
                  "")
            << text;
    }
    // Every document prints, with WordStar's page number at the foot where
    // it keeps it.
    const std::string project = page_text(output_path(pdfs, "corpus-PROJECT"), 2);
    EXPECT_EQ(missing_in_order(project, {"I.D.CHAPMAN", "E1 PROJECT - THE IEEE-488 BUS", "2\n"}),
              "")
        << project;
}

}  // namespace
}  // namespace korvane
