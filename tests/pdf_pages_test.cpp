// The PDF of printed pages, read back by poppler's programs as a user's
// reader would: pdfinfo (pages, paper, title, date), pdftotext -layout
// (each page's lines), pdftotext -bbox (where the words stand), pdffonts
// (the fonts embedded) and pdftoppm (what is drawn).
#include "convert/document/pdf_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/document_files.h"
#include "tests/support/modern_rig.h"
#include "tests/support/office_rig.h"
#include "tests/support/temp_dir.h"

// fontconfig keeps a few bytes of its configuration unreachable once it
// has read it (the first time pango asks for a font), which the leak
// checker of the sanitizer runs would report at exit: not ours to free.
// The checker asks for its suppressions under this name.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions();
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace korvane {
namespace {

constexpr std::chrono::seconds limit{60};

class StringSink final : public ByteSink {
public:
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

PrintedRun run(std::string text, std::initializer_list<Style> styles = {}) {
    PrintedRun r{std::move(text), 0};
    for (Style s : styles) r.styles = static_cast<std::uint8_t>(r.styles | style_bit(s));
    return r;
}

PrintedLine line(std::vector<PrintedRun> runs, int height = 8) {
    return PrintedLine{std::move(runs), height};
}

// A page of `length` lines, the given ones at the top and the rest empty.
PrintedPage page(int number, std::vector<PrintedLine> lines, std::size_t length = 66) {
    lines.resize(std::max(length, lines.size()));
    return PrintedPage{number, std::move(lines)};
}

std::string render(const std::vector<PrintedPage>& pages, const PdfSettings& settings = {}) {
    StringSink sink;
    const std::unique_ptr<PrintedPages> pdf = make_pdf_pages(sink, settings);
    for (const PrintedPage& p : pages) pdf->page(p);
    pdf->finish();
    return sink.text;
}

// A line's text, its trailing blanks aside.
std::string line_text(const PrintedLine& l) {
    std::string text;
    for (const PrintedRun& r : l.runs) text += r.text;
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

class PdfPagesRead : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = missing_programs({"pdfinfo", "pdftotext", "pdffonts"});
            !missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }

    std::string save(const std::string& pdf) {
        const std::string name = "pages" + std::to_string(++saved_) + ".pdf";
        dir_.write(name, pdf);
        return dir_.file(name);
    }

    static std::string output(const std::vector<std::string>& argv) {
        const ProgramRun ran = run_program(argv, limit);
        EXPECT_EQ(ran.exit_status, 0) << argv[0] << ": " << ran.output;
        return ran.output;
    }

    // pdfinfo's value of `field`.
    static std::string info(const std::string& path, const std::string& field) {
        std::istringstream lines(output({"pdfinfo", path}));
        for (std::string l; std::getline(lines, l);) {
            if (l.rfind(field + ":", 0) != 0) continue;
            const std::size_t value = l.find_first_not_of(' ', field.size() + 1);
            return value == std::string::npos ? "" : l.substr(value);
        }
        return "";
    }

    static std::string page_text(const std::string& path, int n) {
        const std::string number = std::to_string(n);
        return output({"pdftotext", "-layout", "-f", number, "-l", number, path, "-"});
    }

    TempDir dir_;
    int saved_ = 0;
};

// What pdftotext -layout gives for a page of these lines: the lines
// without their trailing blanks, less the blanks before the leftmost
// character on the page (poppler counts columns from there), without the
// empty lines above the first line and below the last.
std::string expected_text(const PrintedPage& p) {
    std::vector<std::string> lines;
    std::size_t indent = std::string::npos;
    for (const PrintedLine& l : p.lines) {
        lines.push_back(line_text(l));
        if (!lines.back().empty()) indent = std::min(indent, lines.back().find_first_not_of(' '));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string text;
    bool started = false;
    for (const std::string& l : lines) {
        started = started || !l.empty();
        if (started) text += (l.empty() ? l : l.substr(indent)) + "\n";
    }
    return text;
}

// pdftotext's page, its trailing blanks and empty lines at either end aside.
std::string tidy_page(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\f') l.pop_back();
        lines.push_back(l.substr(0, l.find_last_not_of(' ') + 1));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string tidy;
    bool started = false;
    for (const std::string& l : lines) {
        started = started || !l.empty();
        if (started) tidy += l + "\n";
    }
    return tidy;
}

// Three pages as the layout makes them: blank top margin, page offset,
// every style, characters beyond ASCII (code page 437's and others), a
// footer with the page number.
std::vector<PrintedPage> sample_pages(std::size_t length) {
    std::vector<PrintedPage> pages;
    for (int n = 1; n <= 3; ++n) {
        const std::string number = std::to_string(n + 4);
        pages.push_back(
            page(n + 4,
                 {line({}), line({}), line({}),
                  line({run("        Chapter " + number + ": the "), run("bold", {Style::bold}),
                        run(" and the "), run("underlined", {Style::underline}), run(" words")}),
                  line({}),
                  line({run("        "), run("italic", {Style::italic}), run(", "),
                        run("struck", {Style::strikeout}), run(", "),
                        run("double", {Style::double_strike}), run(", x"),
                        run("2", {Style::superscript}), run(" and H"), run("2", {Style::subscript}),
                        run("O")}),
                  line({run("          Caf\xC3\xA9 \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 \xC2\xBD "
                            "\xE4\xB8\xAD\xE6\x96\x87 \xCE\xB1\xCE\xB2 end of line   ")}),
                  line({}), line({}), line({run("        " + std::string(64, 'x'))}),
                  line({run("                                    - " + number + " -")})},
                 length));
    }
    return pages;
}

TEST_F(PdfPagesRead, EachPageGivesBackItsLinesOnItsPaper) {
    const struct {
        Paper paper;
        std::size_t length;
        const char* size;
    } cases[] = {
        {Paper::letter, 66, "612 x 792 pts (letter)"},
        {Paper::a4, 70, "595.276 x 841.89 pts (A4)"},
        {Paper::letter, 12, "612 x 792 pts (letter)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size + std::string(", ") + std::to_string(c.length) + " lines");
        const std::vector<PrintedPage> pages = sample_pages(c.length);
        const std::string path = save(render(pages, {c.paper, "PAGES.WS"}));
        EXPECT_EQ(info(path, "Pages"), "3");
        EXPECT_EQ(info(path, "Page size"), c.size);
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE("page " + std::to_string(n));
            EXPECT_EQ(tidy_page(page_text(path, n)), expected_text(pages[n - 1]));
        }
    }
}

// A word of pdftotext -bbox: where its glyphs stand, in points from the
// page's top-left corner.
struct Word {
    double x_min, y_min, x_max, y_max;
    std::string text;
};

// pdftotext -bbox writes one word a line: <word xMin="..." yMin="..."
// xMax="..." yMax="...">text</word>.
std::vector<Word> words_of(const std::string& bbox) {
    std::vector<Word> words;
    std::istringstream lines(bbox);
    for (std::string l; std::getline(lines, l);) {
        Word w{};
        int text_at = 0;
        if (std::sscanf(l.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%n",
                        &w.x_min, &w.y_min, &w.x_max, &w.y_max, &text_at) != 4 ||
            text_at == 0) {
            continue;
        }
        const std::size_t end = l.find("</word>", static_cast<std::size_t>(text_at));
        if (end == std::string::npos) continue;
        w.text =
            l.substr(static_cast<std::size_t>(text_at), end - static_cast<std::size_t>(text_at));
        words.push_back(std::move(w));
    }
    return words;
}

const Word* find_word(const std::vector<Word>& words, const std::string& text) {
    for (const Word& w : words) {
        if (w.text == text) return &w;
    }
    return nullptr;
}

TEST_F(PdfPagesRead, CharactersStandInTheirColumnsAndLinesAtTheSumOfTheHeightsAbove) {
    // Each word at a column of its own on a line of its own height (in
    // 1/48 inch): 8 is six lines to the inch, 4 half a line, 16 two.
    const struct {
        const char* word;
        int column;
        int height;
    } cases[] = {
        {"offset", 8, 8},
        {"half", 8, 4},
        {"next", 12, 4},
        {"Umlaut\xC3\xA4x", 30, 16},
        {"far", 70, 8},
        {"edge", 0, 8},
        {"\xE4\xB8\xAD\xE6\x96\x87z", 3, 8},
        {"last", 20, 8},
    };
    std::vector<PrintedLine> lines;
    for (const auto& c : cases) {
        lines.push_back(line({run(std::string(c.column, ' ') + c.word + "  ")}, c.height));
    }
    const std::string path = save(render({page(1, lines)}, {Paper::a4, "AT.WS"}));
    const std::vector<Word> words = words_of(output({"pdftotext", "-bbox", path, "-"}));
    const Word* first = find_word(words, cases[0].word);
    ASSERT_NE(first, nullptr);
    double top = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const Word* w = find_word(words, c.word);
        ASSERT_NE(w, nullptr);
        EXPECT_NEAR(w->x_min, c.column * 7.2, 0.25);
        // The font's glyphs reach the same height above each line's top.
        EXPECT_NEAR(w->y_min - top, first->y_min, 0.25);
        top += c.height * 1.5;
    }
    // After characters of other fonts (or of none) a word ends in its
    // column: one cell a character.
    const struct {
        const char* word;
        int end_column;
    } ends[] = {{"offset", 14}, {"Umlaut\xC3\xA4x", 38}, {"\xE4\xB8\xAD\xE6\x96\x87z", 6}};
    for (const auto& e : ends) {
        SCOPED_TRACE(e.word);
        const Word* w = find_word(words, e.word);
        ASSERT_NE(w, nullptr);
        EXPECT_NEAR(w->x_max, e.end_column * 7.2, 0.25);
    }
}

TEST_F(PdfPagesRead, EveryFontIsEmbeddedAndEachStyleHasItsFace) {
    const std::string path = save(render(sample_pages(66)));
    const std::string fonts = output({"pdffonts", path});
    std::istringstream rows(fonts);
    std::string row;
    std::getline(rows, row);
    std::getline(rows, row);  // the heading and its rule
    int count = 0;
    for (; std::getline(rows, row); ++count) {
        SCOPED_TRACE(row);
        // name, type (one word or two), encoding, then emb sub uni.
        std::istringstream fields(row);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        ASSERT_GE(f.size(), 7U);
        EXPECT_EQ(f[f.size() - 5], "yes") << "not embedded";
        EXPECT_EQ(f[f.size() - 3], "yes") << "no map to the text";
    }
    EXPECT_GE(count, 3) << fonts;
    // Bold (and double strike), italics: faces of the monospaced family.
    for (const char* face : {"Mono+", "Mono-Bold", "Mono-Oblique"}) {
        SCOPED_TRACE(face);
        std::string name = face;
        if (name.back() == '+') name.pop_back();
        EXPECT_NE(fonts.find(name), std::string::npos) << fonts;
    }
}

// The page drawn by pdftoppm in grey at 72 dots to the inch: a dot a point.
struct Picture {
    int width = 0;
    int height = 0;
    std::string dots;
    // Dots darker than half-grey in the box of columns [from, to) of
    // cells and rows [top, bottom) of points.
    int dark(int from, int to, int top, int bottom) const {
        int n = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = static_cast<int>(from * 7.2); x < static_cast<int>(to * 7.2); ++x) {
                n += static_cast<unsigned char>(
                         dots[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(x)]) < 128;
            }
        }
        return n;
    }
};

TEST_F(PdfPagesRead, UnderlineAndStrikeoutAreDrawnAndScriptsRaisedOrLowered) {
    if (const std::string missing = missing_programs({"pdftoppm"}); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    // Blanks in each style, so that only the lines are drawn there, and
    // underscores struck out (they have no ink where the stroke goes).
    const std::string blanks(10, ' ');
    const std::vector<PrintedLine> lines = {
        line({run("A"), run(blanks), run(blanks, {Style::underline}),
              run("__ __ __ _", {Style::strikeout}), run(blanks, {Style::bold}), run("Z")}),
        line({}),
        line({run("plain "), run("up", {Style::superscript}), run(" "),
              run("down", {Style::subscript})}),
    };
    const std::string path = save(render({page(1, lines, 4)}));
    const std::string pgm = path + "-page";
    output({"pdftoppm", "-gray", "-r", "72", "-singlefile", path, pgm});
    Picture picture;
    {
        std::istringstream in(file_bytes(pgm + ".pgm"));
        std::string magic;
        int most = 0;
        in >> magic >> picture.width >> picture.height >> most;
        in.get();
        ASSERT_EQ(magic, "P5");
        picture.dots.assign(std::istreambuf_iterator<char>(in), {});
        ASSERT_EQ(picture.dots.size(), static_cast<std::size_t>(picture.width * picture.height));
    }
    // The first line is 12 points high: underline near its foot,
    // strikeout through its middle, nothing drawn on plain or bold blanks.
    // (The cells beside the letters are left out: their glyphs may reach
    // into them.)
    EXPECT_EQ(picture.dark(2, 10, 0, 12), 0);
    EXPECT_EQ(picture.dark(32, 40, 0, 12), 0);
    EXPECT_GT(picture.dark(12, 20, 9, 12), 40);
    EXPECT_EQ(picture.dark(12, 20, 0, 9), 0);
    EXPECT_GT(picture.dark(22, 30, 4, 8), 40);
    EXPECT_EQ(picture.dark(22, 30, 0, 4), 0);

    const std::vector<Word> words = words_of(output({"pdftotext", "-bbox", path, "-"}));
    const Word* plain = find_word(words, "plain");
    const Word* up = find_word(words, "up");
    const Word* down = find_word(words, "down");
    ASSERT_TRUE(plain != nullptr && up != nullptr && down != nullptr);
    EXPECT_NEAR(up->y_max, plain->y_max - 4.5, 0.25);
    EXPECT_NEAR(down->y_max, plain->y_max + 2.25, 0.25);
    EXPECT_NEAR(up->x_min, 6 * 7.2, 0.25);
    EXPECT_NEAR(down->x_min, 9 * 7.2, 0.25);
}

TEST_F(PdfPagesRead, TheTitleIsTheFileNameMadeText) {
    const struct {
        const char* name;
        const char* title;
    } cases[] = {
        {"REPORT.WS", "REPORT.WS"},
        // Code page 437's e acute, as an old name has it.
        {"R\x82SUM\x82.WS", "R\xC3\xA9SUM\xC3\xA9.WS"},
        {"caf\xC3\xA9 (draft) \\ 2.ws", "caf\xC3\xA9 (draft) \\ 2.ws"},
        {"TAB\tNAME.WS", "TAB\xEF\xBF\xBDNAME.WS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            save(render({page(1, {line({run("x")})}, 3)}, {Paper::a4, c.name}));
        EXPECT_EQ(info(path, "Title"), c.title);
    }
}

// Sets an environment variable for a test's time, and puts it back.
class Environment {
public:
    Environment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~Environment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(PdfPagesRead, TheSamePagesGiveTheSameBytesDatedBySourceDateEpoch) {
    const std::vector<PrintedPage> pages = sample_pages(66);
    {
        const Environment unset("SOURCE_DATE_EPOCH", nullptr);
        const std::string first = render(pages, {Paper::letter, "SAME.WS"});
        EXPECT_EQ(render(pages, {Paper::letter, "SAME.WS"}), first);
        EXPECT_EQ(info(save(first), "CreationDate"), "");
    }
    const struct {
        const char* epoch;
        const char* date;
    } dates[] = {{"1700000000", "Tue Nov 14 22:13:20 2023 UTC"}, {"", ""}, {"soon", ""}};
    for (const auto& d : dates) {
        SCOPED_TRACE(d.epoch);
        const Environment set("SOURCE_DATE_EPOCH", d.epoch);
        const std::string dated = render(pages, {Paper::letter, "SAME.WS"});
        EXPECT_EQ(render(pages, {Paper::letter, "SAME.WS"}), dated);
        EXPECT_EQ(info(save(dated), "CreationDate"), d.date);
    }
}

// A sink that keeps what it is given and fails from the k-th byte on, as
// a full disk would.
class FailingSink final : public ByteSink {
public:
    explicit FailingSink(std::size_t fail_at) : fail_at_(fail_at) {}
    void write(std::string_view bytes) override {
        ++calls;
        if (text.size() + bytes.size() > fail_at_) throw std::runtime_error("disk full");
        text.append(bytes);
    }
    std::string text;
    int calls = 0;

private:
    std::size_t fail_at_;
};

TEST(PdfPages, ASinkThatFailsFailsTheConversionAndNothingIsWrittenAfter) {
    const std::vector<PrintedPage> pages = sample_pages(66);
    StringSink whole;
    {
        const std::unique_ptr<PrintedPages> pdf = make_pdf_pages(whole, {});
        for (const PrintedPage& p : pages) pdf->page(p);
        pdf->finish();
    }
    for (const std::size_t fail_at :
         {std::size_t{0}, std::size_t{100}, whole.text.size() / 2, whole.text.size() - 1}) {
        SCOPED_TRACE(fail_at);
        FailingSink sink(fail_at);
        std::string thrown;
        int calls_then = 0;
        {
            const std::unique_ptr<PrintedPages> pdf = make_pdf_pages(sink, {});
            try {
                for (const PrintedPage& p : pages) pdf->page(p);
                pdf->finish();
            } catch (const std::runtime_error& e) {
                thrown = e.what();
                calls_then = sink.calls;
            }
        }
        EXPECT_EQ(thrown, "disk full");
        // Nothing more was tried, not even when the writer was destroyed.
        EXPECT_EQ(sink.calls, calls_then);
        EXPECT_EQ(sink.text, whole.text.substr(0, sink.text.size()));
    }
}

TEST(PdfPages, EachPageGoesToTheSinkWhenItIsDrawn) {
    StringSink sink;
    const std::unique_ptr<PrintedPages> pdf = make_pdf_pages(sink, {});
    std::size_t before = sink.text.size();
    for (const PrintedPage& p : sample_pages(66)) {
        pdf->page(p);
        EXPECT_GT(sink.text.size(), before + 500) << "page " << p.number;
        before = sink.text.size();
    }
    pdf->finish();
    EXPECT_EQ(sink.text.substr(sink.text.size() - 6), "%%EOF\n");
}

// The batch tool converts files side by side on threads of their own:
// each writer's fonts are its own, and the PDFs are those of one at a time.
TEST(PdfPages, WritersOnThreadsSideBySideWriteWhatOneAloneWrites) {
    const std::vector<PrintedPage> pages = sample_pages(66);
    const std::string alone = render(pages, {Paper::a4, "ALONE.WS"});
    std::vector<std::string> side_by_side(4);
    std::vector<std::thread> threads;
    threads.reserve(side_by_side.size());
    for (std::string& pdf : side_by_side) {
        threads.emplace_back([&pages, &pdf] { pdf = render(pages, {Paper::a4, "ALONE.WS"}); });
    }
    for (std::thread& t : threads) t.join();
    for (const std::string& pdf : side_by_side) EXPECT_TRUE(pdf == alone);
}

// A page's text as lines of words: pdftotext -layout rounds columns and
// closes up runs of empty lines, which the tests of the positions above
// check on their own.
std::vector<std::string> lines_of_words(const std::string& page) {
    std::istringstream in(page);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        std::istringstream words(l);
        std::string joined;
        for (std::string w; words >> w;) joined += (joined.empty() ? "" : " ") + w;
        if (!joined.empty()) lines.push_back(joined);
    }
    return lines;
}

// The characters of a text page that fall on paper `columns` wide: a
// line longer than that runs off the sheet, as off a printer's.
std::string on_paper(const std::string& page, std::size_t columns) {
    std::istringstream in(page);
    std::string kept;
    for (std::string l; std::getline(in, l);) {
        std::size_t characters = 0;
        std::size_t end = 0;
        while (end < l.size() && characters <= columns) {
            if ((static_cast<unsigned char>(l[end]) & 0xC0) != 0x80) ++characters;
            if (characters <= columns) ++end;
        }
        kept += l.substr(0, end) + "\n";
    }
    return kept;
}

// What a page shows, for comparing with pdftotext's reading of it: its
// first and last lines (the running lines, their page numbers among them)
// as they stand, and every character of the page, blanks aside, sorted.
// pdftotext joins or splits the words of a line here and there where
// characters are overprinted or closely set, and that is all it may do.
std::string page_shown(const std::string& page) {
    const std::vector<std::string> lines = lines_of_words(page);
    if (lines.empty()) return "";
    std::string characters;
    for (const std::string& l : lines) {
        for (char c : l) {
            if (c != ' ') characters += c;
        }
    }
    std::sort(characters.begin(), characters.end());
    return lines.front() + "\n" + lines.back() + "\n" + characters;
}

// The documents as korvane-convert converts them: the PDF has the pages of
// --to printed, each with the same running lines and the same text, on the
// paper asked for.
TEST_F(PdfPagesRead, ADocumentsPdfPagesAreItsPrintedPages) {
    std::vector<std::filesystem::path> docs =
        documents_in(std::filesystem::path(KORVANE_FIXTURES) / "corpus");
    for (const auto& shared : shared_documents()) docs.push_back(shared);
    const std::string numbered =
        ".pl 12\r\n.mt 2\r\n.mb 3\r\n.pn 5\r\n.he page # of the book\r\n.fo - # -\r\n";
    std::vector<std::pair<std::string, std::string>> inputs = {
        {"numbered pages", numbered + "one\r\ntwo\r\n.pa\r\nthree\r\n.op\r\nfour\r\n"}};
    for (const auto& doc : docs)
        inputs.emplace_back(doc.filename().string(), read_document_file(doc));
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        const std::string printed = convert_modern_bytes(bytes, ModernTarget::printed).output;
        ModernOptions options;
        options.target = ModernTarget::pdf;
        // A4 is narrower than letter: the documents' longest lines would
        // run off it, so only the short one is set on it.
        const bool a4 = name == "numbered pages";
        options.paper = a4 ? Paper::a4 : Paper::letter;
        const std::string path = save(convert_modern_with(bytes, options).output);
        std::vector<std::string> pages;
        for (std::size_t at = 0;;) {
            const std::size_t feed = printed.find('\f', at);
            pages.push_back(printed.substr(at, feed == std::string::npos ? feed : feed - at));
            if (feed == std::string::npos) break;
            at = feed + 1;
        }
        ASSERT_EQ(info(path, "Pages"), std::to_string(pages.size()));
        EXPECT_NE(info(path, "Page size").find(a4 ? "595.276 x 841.89" : "612 x 792"),
                  std::string::npos);
        for (std::size_t n = 0; n < pages.size(); ++n) {
            SCOPED_TRACE("page " + std::to_string(n + 1));
            EXPECT_EQ(page_shown(page_text(path, static_cast<int>(n + 1))),
                      page_shown(on_paper(pages[n], a4 ? 82 : 85)));
        }
    }
}

}  // namespace
}  // namespace korvane
