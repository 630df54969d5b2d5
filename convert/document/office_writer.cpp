// What DOCX and ODT share: paragraphs and the blocks of lines aligned in
// columns, page breaks, the places that text goes to (body, note,
// comment), and the package around them.
//
// The body's markup is written into `scratch_` and handed to put() at the
// end of every hook (commit), or, while a block of hard lines is held,
// into `held_`. A paragraph is opened only when it is known what it holds:
// a held block's lines are written into held_ before any paragraph is
// opened for them, and go into a prose or a columns paragraph when the
// block is known (the lines of both kinds are written alike: only the
// paragraph around them differs).
#include "convert/document/office_writer.h"

#include <algorithm>
#include <utility>

namespace korvane {

namespace {

ZipOptions office_zip_options() {
    ZipOptions options;
    // No time stored: the same document gives the same bytes.
    options.modified.reset();
    return options;
}

}  // namespace

OfficePackage::OfficePackage(ByteSink& sink) : package(sink, office_zip_options()) {}

OfficeWriter::OfficeWriter(ByteSink& sink, const ModernOptions& options)
    : OfficePackage(sink), ModernWriter(package, options) {}

OfficeWriter::Place OfficeWriter::place() const {
    if (in_comment_) return Place::comment;
    return in_note_ ? Place::note : Place::body;
}

std::string& OfficeWriter::out_for(Place at) {
    if (at != Place::body) {
        if (NoteStore* store = place_store(at, note_kind())) return store->buffer();
    }
    return line_out();
}

std::string& OfficeWriter::line_out() {
    know_section();
    if (block_.holding()) return held_;
    if (box_ == Box::none) open_box(Box::prose);
    return scratch_;
}

void OfficeWriter::commit() {
    if (block_.holding()) hold_no_longer_if_long();
    put_in_pieces(scratch_);
    scratch_.clear();
}

// In pieces no larger than the common part's slack, so that its buffer
// is handed on before it would grow.
void OfficeWriter::put_in_pieces(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), piece_size);
        put(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
}

// ---- the page commands

void OfficeWriter::text(std::string_view run) {
    if (reading_command()) commands_.text(run);
    ModernWriter::text(run);
}

void OfficeWriter::tab() {
    if (reading_command()) commands_.tab();
    ModernWriter::tab();
}

void OfficeWriter::page_number() {
    if (reading_command()) commands_.page_number();
}

void OfficeWriter::line_end(LineEnd end) {
    if (reading_command()) commands_.line_end();
    ModernWriter::line_end(end);
}

void OfficeWriter::dot_line(DotLine kind, std::string_view command) {
    if (note_depth_ == 0) commands_.dot_line(kind, command);
    ModernWriter::dot_line(kind, command);
}

void OfficeWriter::note_begin(NoteKind kind) {
    ++note_depth_;
    ModernWriter::note_begin(kind);
}

void OfficeWriter::note_end() {
    if (note_depth_ > 0) --note_depth_;
    ModernWriter::note_end();
}

void OfficeWriter::know_section() {
    if (section_known_) return;
    section_ = office_section(commands_.take());
    section_known_ = true;
    section_begins(scratch_);
}

// ---- the package

void OfficeWriter::begin_document() {
    begin_package(scratch_);
    commit();
}

void OfficeWriter::end_document() {
    // A page break that nothing follows would only add an empty page.
    page_break_ = false;
    know_section();
    scratch_ += body_tail();
    commit();
    flush();
    DocumentProperties properties;
    if (!options().title.empty()) properties.title = name_as_text(options().title);
    properties.generator = options().generator;
    end_package(properties);
    package.finish();
}

// ---- paragraphs, lines and blocks

void OfficeWriter::begin_paragraph() {
    know_section();
    start_line();
    commit();
}

void OfficeWriter::end_paragraph() {
    end_line();
    release_as_prose();
    close_box();
    block_.end_paragraph();
    commit();
}

void OfficeWriter::paragraph_gap(int blank_lines) {
    know_section();
    for (int i = 0; i < std::max(blank_lines, 1); ++i) empty_paragraph(scratch_, take_page_break());
    commit();
}

void OfficeWriter::line_break() {
    end_line();
    start_line();
    commit();
}

void OfficeWriter::line_joined() {
    if (block_.wrapped()) release_as_prose();
    commit();
}

void OfficeWriter::write_page_break() {
    // Nothing written yet: the first page is the new page.
    if (!started_) return;
    if (page_break_) empty_paragraph(scratch_, true);
    page_break_ = true;
    commit();
}

void OfficeWriter::start_line() {
    const bool held = block_.start_line();
    line_start();
    if (!held) {
        open_line(Box::prose);
        return;
    }
    if (!held_.empty()) line_break_markup(held_);
}

// A hard line has ended: its block is columns from the first column line on.
void OfficeWriter::end_line() {
    line_close(block_.holding() ? held_ : scratch_);
    if (!block_.ends_in_columns(box_ == Box::columns)) return;
    open_line(Box::columns);
    write_held();
}

// Opens `box` for a line, closing the other one, or breaks the line in
// the one open.
void OfficeWriter::open_line(Box box) {
    if (box_ == box) {
        line_break_markup(scratch_);
        return;
    }
    close_box();
    open_box(box);
}

void OfficeWriter::open_box(Box box) {
    paragraph_start(scratch_, box == Box::columns ? ParagraphKind::columns : ParagraphKind::prose,
                    take_page_break());
    box_ = box;
}

void OfficeWriter::close_box() {
    if (box_ == Box::none) return;
    paragraph_end(scratch_);
    box_ = Box::none;
}

void OfficeWriter::release_as_prose() {
    if (held_.empty()) return;
    open_line(Box::prose);
    write_held();
}

void OfficeWriter::write_held() {
    put_in_pieces(scratch_);
    scratch_.clear();
    put_in_pieces(held_);
    held_.clear();
}

void OfficeWriter::hold_no_longer_if_long() {
    if (block_.too_long(held_.size())) release_as_prose();
}

bool OfficeWriter::take_page_break() {
    started_ = true;
    return std::exchange(page_break_, false);
}

// ---- text, styles, notes and comments

void OfficeWriter::write_text(std::string_view text) {
    const Place at = place();
    if (at == Place::body) block_.text(text);
    // A long run goes in pieces of whole characters, so that no buffer
    // grows with it.
    while (!text.empty()) {
        std::size_t n = std::min(text.size(), piece_size);
        while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
            --n;
        }
        if (n == 0) n = text.size();
        run_text(out_for(at), at, text.substr(0, n));
        text.remove_prefix(n);
        commit();
    }
}

void OfficeWriter::write_tab() {
    const Place at = place();
    if (at == Place::body) block_.tab();
    run_tab(out_for(at), at);
    commit();
}

void OfficeWriter::open_style(Style style) {
    const Place at = place();
    style_on(out_for(at), at, style);
    commit();
}

void OfficeWriter::close_style(Style style) {
    const Place at = place();
    style_off(out_for(at), at, style);
    commit();
}

void OfficeWriter::write_note_reference(int) {
    const Place at = place();
    note_reference(out_for(at), at, note_kind());
    commit();
}

void OfficeWriter::note_text_begin(int) {
    in_note_ = true;
    note_start(out_for(Place::note), note_kind());
    commit();
}

void OfficeWriter::note_text_end(int) {
    note_finish(out_for(Place::note), note_kind());
    if (NoteStore* store = place_store(Place::note, note_kind())) store->spill_if_large();
    in_note_ = false;
    commit();
}

void OfficeWriter::comment_begin() {
    const Place at = place();
    comment_reference(out_for(at), at);
    in_comment_ = true;
    comment_start(out_for(Place::comment));
    commit();
}

void OfficeWriter::comment_end() {
    comment_finish(out_for(Place::comment));
    if (NoteStore* store = place_store(Place::comment, note_kind())) store->spill_if_large();
    in_comment_ = false;
    commit();
}

}  // namespace korvane
