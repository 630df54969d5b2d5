// The word-processor targets, DOCX (word/document.xml of a WordprocessingML
// package) and ODT (content.xml of an OpenDocument text package): writers
// of the reader's events over the modern writers' common part, which
// decides where paragraphs, line breaks and empty lines fall, which styles
// are on and where notes and comments are. What the two share is decided
// here, in OfficeWriter:
//
// - each paragraph of the common part is a paragraph of the word
//   processor, each line break in it a line break; each empty line
//   between two paragraphs an empty paragraph, as the text target writes
//   empty lines;
// - lines aligned in columns (ColumnShape, as the HTML target tells them)
//   are paragraphs of their own in the fixed-pitch "Columns" style, held
//   until it is known which they are, as HTML holds them;
// - a page break begins the next paragraph on a new page (none follows
//   the last one);
// - footnotes and endnotes are the word processor's own, numbered by it,
//   and comments (with --comments) its comments, each at its reference;
// - the package is written as the body is read: nothing of the body is
//   held beyond a line block, notes and comments that go into parts of
//   their own wait in note stores (a temporary file past a buffer).
//
// The renderers (DocxWriter in docx_writer.cpp, OdtWriter in
// odt_writer.cpp) only say how each of these looks.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "convert/document/column_lines.h"
#include "convert/document/modern_writer.h"
#include "convert/document/office_parts.h"
#include "convert/document/page_setup.h"
#include "convert/document/zip_package.h"

namespace korvane {

std::unique_ptr<ModernWriter> make_docx_writer(ByteSink& sink, const ModernOptions& options);
std::unique_ptr<ModernWriter> make_odt_writer(ByteSink& sink, const ModernOptions& options);

// The package the writer writes into, made before the common part that
// writes into it.
struct OfficePackage {
    explicit OfficePackage(ByteSink& sink);
    ZipPackage package;
};

class OfficeWriter : protected OfficePackage, public ModernWriter {
public:
    OfficeWriter(ByteSink& sink, const ModernOptions& options);

    // ---- the reader's events, for the page commands first (a dot line
    // inside a note sets nothing on the page)
    void text(std::string_view run) override;
    void tab() override;
    void page_number() override;
    void line_end(LineEnd end) override;
    void dot_line(DotLine kind, std::string_view command) override;
    void note_begin(NoteKind kind) override;
    void note_end() override;

protected:
    // Where text is being written: the body, a footnote's or an endnote's
    // text, or a comment's (which may stand in a note).
    enum class Place : std::uint8_t { body, note, comment };
    static constexpr int places = 3;

    // ---- what each renderer says. `out` is where the markup goes: the
    // body's line (or the note's or comment's part, see place_buffer).

    // The package's first parts, then the body's part begun and its head
    // into `out`.
    virtual void begin_package(std::string& out) = 0;
    // The section is known (section()), before anything of the body's
    // paragraphs is written.
    virtual void section_begins(std::string&) {}
    // The body's part has been written and handed on: the other parts.
    virtual void end_package(const DocumentProperties& properties) = 0;
    virtual std::string body_tail() = 0;

    // The page the document is set on: what its page commands say before
    // its first paragraph (or, with none, at its end). The first setting
    // holds for the whole document: a page, header or footer that changes
    // later on changes nothing.
    const OfficeSection& section() const { return section_; }
    bool section_known() const { return section_known_; }

    virtual void paragraph_start(std::string& out, ParagraphKind kind, bool page_break) = 0;
    virtual void paragraph_end(std::string& out) = 0;
    virtual void empty_paragraph(std::string& out, bool page_break) = 0;
    // A line of the body begins (the paragraph's first too).
    virtual void line_start() {}
    // The body's line has ended: what is open in it closes.
    virtual void line_close(std::string& out) = 0;
    // Between two lines of one paragraph.
    virtual void line_break_markup(std::string& out) = 0;

    virtual void run_text(std::string& out, Place place, std::string_view text) = 0;
    virtual void run_tab(std::string& out, Place place) = 0;
    virtual void style_on(std::string& out, Place place, Style style) = 0;
    virtual void style_off(std::string& out, Place place, Style style) = 0;

    // A numbered note: its reference where it stands (out is the place
    // around it), then its text (out is the note's place).
    virtual void note_reference(std::string& out, Place around, NoteKind kind) = 0;
    virtual void note_start(std::string& out, NoteKind kind) = 0;
    virtual void note_finish(std::string& out, NoteKind kind) = 0;
    virtual void comment_reference(std::string& out, Place around) = 0;
    virtual void comment_start(std::string& out) = 0;
    virtual void comment_finish(std::string& out) = 0;
    // A part of the package that a note's or a comment's text goes into
    // instead of the body (DOCX's footnotes, endnotes, comments); null
    // where it goes into the body.
    virtual NoteStore* place_store(Place place, NoteKind kind) = 0;

private:
    enum class Box : std::uint8_t { none, prose, columns };
    static constexpr std::size_t piece_size = 4096;

    // ---- the common part's hooks
    void begin_document() final;
    void end_document() final;
    void begin_paragraph() final;
    void end_paragraph() final;
    void paragraph_gap(int blank_lines) final;
    void line_break() final;
    void line_joined() final;
    void write_page_break() final;
    void write_text(std::string_view text) final;
    void write_tab() final;
    StyleSet shown(StyleSet wanted) const final { return wanted; }
    void open_style(Style style) final;
    void close_style(Style style) final;
    void write_note_reference(int number) final;
    void note_text_begin(int number) final;
    void note_text_end(int number) final;
    void comment_begin() final;
    void comment_end() final;
    bool notes_in_place() const final { return true; }

    Place place() const;
    // Where the markup of `at` goes: its store's buffer, or the body's line.
    std::string& out_for(Place at);
    std::string& line_out();
    void commit();  // what was written for the body goes on to the package
    void put_in_pieces(std::string_view bytes);
    void write_held();

    void start_line();
    void end_line();
    void open_line(Box box);
    void open_box(Box box);
    void close_box();
    void release_as_prose();
    void hold_no_longer_if_long();
    bool take_page_break();
    bool reading_command() const { return commands_.in_line() && note_depth_ == 0; }
    void know_section();

    Box box_ = Box::none;
    std::string held_;     // the block's lines not yet written
    std::string scratch_;  // the body's markup on its way to put()
    ColumnBlock block_;
    bool page_break_ = false;  // the next paragraph begins a new page
    bool started_ = false;     // a paragraph has been written
    bool in_note_ = false;
    bool in_comment_ = false;

    PageCommands commands_;
    int note_depth_ = 0;
    OfficeSection section_;
    bool section_known_ = false;
};

}  // namespace korvane
