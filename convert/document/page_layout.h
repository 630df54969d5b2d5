// The page layout stage: from the reader's events, the pages of a WordStar
// document as WordStar prints them (printed_page.h), one at a time, for
// the printed targets. Lines are printed as the document stores them
// (a soft return ends a line like a hard one; the margins and the
// justification are already in the line's blanks); the page commands are
// page_setup.h's, with WordStar's defaults.
//
// Down the page, in lines of the page's 6 to the inch:
//   the top margin (.mt), its last header line .hm lines above the text;
//   the text, as many lines as the page length leaves, footnotes at its
//   foot under a short rule;
//   the bottom margin (.mb), its first footer line .fm lines below the
//   text (the page number at .pc where no footer is set).
// Across it, in columns: the page offset (.po) as blanks, then the line;
// a tab goes to the next column that is a multiple of 8.
//
// A page is handed on once the next line does not fit on it, or at a
// page break that has text before it on the page: a break right after a
// full page makes no empty page. A page command set before the first line
// of a page holds for that page, else from the next one on. Memory: one
// page and its notes; the endnotes, printed after the text, are kept in a
// note store that goes to a temporary file once it is large.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "convert/document/page_setup.h"
#include "convert/document/printed_page.h"
#include "convert/document/wordstar_reader.h"

namespace korvane {

class PageLayout final : public DocumentEvents {
public:
    explicit PageLayout(PrintedPages& pages);
    ~PageLayout() override;
    PageLayout(const PageLayout&) = delete;
    PageLayout& operator=(const PageLayout&) = delete;

    // What the layout asks of the reader: every event, lines as stored.
    static constexpr WantedEvents wanted() {
        return WantedEvents{
            .soft_line_ends = true, .styles = true, .running_lines = true, .stored_blanks = true};
    }

    void text(std::string_view utf8) override;
    void tab() override;
    void line_end(LineEnd end) override;
    void page_break() override;
    void style(Style style, bool on) override;
    void dot_line(DotLine kind, std::string_view command) override;
    void note_begin(NoteKind kind) override;
    void note_end() override;
    void page_number() override;

    // After the reader's last event: the endnotes, the last page, and
    // PrintedPages::finish.
    void finish();

private:
    struct Builder;
    struct Endnotes;
    struct Spares;
    enum class In : std::uint8_t { body, dot, footnote, endnote, dropped_note };

    Builder& builder();
    void note_reference(int number);
    void end_body_line(bool soft_hyphen);
    // A line read with `lead` blanks before it.
    void place(PrintedLine& line, int height, int lead);
    bool has_text() const { return page_.lines.size() > text_start_; }
    void place_notes(std::vector<PrintedLine>& notes);
    void open_page();
    void emit_page();
    void replay_endnotes();
    int body_room() const;  // in 1/48 inch
    void running_lines(const std::vector<RunningLine>& lines, std::size_t first, bool footers);

    PrintedPages& pages_;
    PageCommands commands_;
    std::unique_ptr<Spares> spares_;  // handed-on lines and run texts, for reuse
    In in_ = In::body;
    int nested_notes_ = 0;        // notes begun inside a note or a dot line
    In outside_note_ = In::body;  // where the first of them began
    std::unique_ptr<Builder> body_;
    std::unique_ptr<Builder> note_;
    std::unique_ptr<Endnotes> endnotes_;
    int footnotes_ = 0;
    int endnote_count_ = 0;

    // The page being filled (its top margin and text lines so far), and
    // what it was opened with.
    PrintedPage page_;
    PageSection section_;
    bool page_open_ = false;
    int room_ = 0;    // the page's text and notes, in 1/48 inch
    int offset_ = 0;  // its page offset
    bool any_page_ = false;
    int next_number_ = 1;
    std::size_t text_start_ = 0;              // the page's lines before are its top margin
    std::vector<PrintedLine> notes_;          // its footnotes' lines
    std::vector<PrintedLine> carried_notes_;  // footnote lines that did not fit on the last page
    std::vector<PrintedLine> line_notes_;     // the footnotes of the line being read
    int used_ = 0;                            // 1/48 inch of text and notes on the page
};

}  // namespace korvane
